#!/usr/bin/env bash
# First run: a full install without per-file lines; the next run with the same stamp
# refreshes ("skip " per entry); changed, missing and folder-shaped targets on a refresh;
# a launcher with another stamp installs in full again.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$1
launcher_v2=$2
app=$3
kv_init
local_dir=$KV_TMP/local
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"
folder=$local_dir/tester
win_folder=$(kv_winpath "$folder")
all_skips=$(kv_package_names "$app" | sed 's/^/skip /')

# First start: no folder, so a full install that writes everything silently.
kv_run_launcher "$launcher"
kv_expect_eq "first run: exit status" 0 "$KV_STATUS"
kv_expect_eq "first run: no per-file lines" "" "$(kv_install_lines)"
kv_check "first run: every file installed" kv_same_tree "$app" "$folder"
kv_expect_eq "first run: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"
kv_expect_eq "first run: meta.toml ends in a line feed" "0a" "$(tail -c 1 "$folder/meta.toml" | xxd -p)"
kv_expect_eq "first run: the program path keeps its . component" \
  "executing $win_folder\\.\\Tester.exe" "$(grep '^executing ' "$KV_TMP/out")"

# Same launcher again: a refresh with one "skip " line per entry.
kv_run_launcher "$launcher" some argument
kv_expect_eq "second run: one skip line per entry" "$all_skips" "$(kv_install_lines | LC_ALL=C sort)"
kv_expect_eq "second run: entries skipped in package order" "$(kv_install_lines)" \
  "$(kv_install_lines | LC_ALL=C sort)"
kv_expect_eq "second run: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"

# A changed file, a missing file in a missing sub-folder, a folder where a file belongs
# and a file the package does not know.
printf 'changed by the user\n' >"$folder/data/settings.ini"
changed_md5=$(kv_md5 "$folder/data/settings.ini")
rm -rf "$folder/Sub Dir"
rm "$folder/readme.txt"
mkdir "$folder/readme.txt"
printf 'not from the package\n' >"$folder/extra.txt"
kv_run_launcher "$launcher"
expected=$(
  kv_package_names "$app" | while IFS= read -r name; do
    case "$name" in
      '.\data\settings.ini')
        printf 'writing %s\\%s\n%s -> %s\n' "$win_folder" "$name" "$(kv_md5 "$app/data/settings.ini")" "$changed_md5" ;;
      '.\readme.txt')
        printf 'writing %s\\%s\n%s -> %s\n' "$win_folder" "$name" "$(kv_md5 "$app/readme.txt")" \
          d41d8cd98f00b204e9800998ecf8427e ;;
      '.\Sub Dir\'*) ;;
      *) printf 'skip %s\n' "$name" ;;
    esac
  done
)
kv_expect_eq "refresh: lines for the changed, the folder-shaped and the unchanged files" \
  "$expected" "$(kv_install_lines)"
kv_check "refresh: changed file rewritten" cmp -s "$app/data/settings.ini" "$folder/data/settings.ini"
kv_check "refresh: missing file in a missing folder written" \
  cmp -s "$app/Sub Dir/naïve ünïcode.txt" "$folder/Sub Dir/naïve ünïcode.txt"
kv_check "refresh: a folder in the way stays" test -d "$folder/readme.txt"
kv_check "refresh: an unknown file stays" test -f "$folder/extra.txt"
rmdir "$folder/readme.txt"

# Another stamp: the folder is deleted and rewritten, the new stamp recorded.
kv_run_launcher "$launcher_v2"
kv_expect_eq "new stamp: exit status" 0 "$KV_STATUS"
kv_expect_eq "new stamp: no per-file lines" "" "$(kv_install_lines)"
kv_check "new stamp: the unknown file is gone with the old folder" test ! -e "$folder/extra.txt"
kv_check "new stamp: every file installed" kv_same_tree "$app" "$folder"
kv_expect_eq "new stamp: meta.toml" "timestamp = 1002" "$(cat "$folder/meta.toml")"

kv_run_launcher "$launcher_v2"
kv_expect_eq "new stamp, again: a refresh" "$all_skips" "$(kv_install_lines | LC_ALL=C sort)"
kv_finish
