#!/usr/bin/env bash
# Removal of dropped files, driven by meta.toml files written here before a run. Without a
# package resource nothing is provided by one, so every recorded name that names an
# existing file in the install folder is a dropped file.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
holder=$(realpath "$2")
app=$(realpath "$3")
kv_init
local_dir=$KV_TMP/local
folder=$local_dir/tester
drive_c=$WINEPREFIX/drive_c
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"
# The current folder is C:\, so rooted and drive-relative names would point there.
cd "$drive_c"

kv_run_launcher "$launcher"
kv_check "installed" kv_same_tree "$app" "$folder"

# Files the names below could reach: in the folder, beside it and on C:.
echo extra >"$folder/extra.txt"
echo extra >"$folder/Sub Dir/Extra Two.TXT"
echo locked >"$folder/locked.txt"
echo stream >"$folder/stream.txt"
echo sentinel >"$local_dir/outside.txt"
for f in korvalin-absolute.txt korvalin-rooted.txt korvalin-drive-relative.txt; do
  echo sentinel >"$drive_c/$f"
  echo inside >"$folder/$f"
done
cat >"$folder/meta.toml" <<'META'
timestamp = 1001
file = .\extra.txt
file =   ./Sub Dir/Extra Two.TXT	
file = ..\outside.txt
file = .\data\..\..\outside.txt
file = C:\korvalin-absolute.txt
file = \\?\C:\korvalin-absolute.txt
file = \korvalin-rooted.txt
file = C:korvalin-drive-relative.txt
file = stream.txt:alternate
file = data
file = .\data\.
file = .\
file = missing.txt
file = .\readme.txt
file = locked.txt
file = locked.txt
META

# locked.txt is held open without delete sharing while the launcher runs.
"$KV_ROOT/scripts/wine-run" "$holder" "$(kv_winpath "$folder/locked.txt")" "$(kv_winpath "$KV_TMP/held")" \
  "$(kv_winpath "$KV_TMP/release")" >/dev/null 2>&1 &
holder_job=$!
kv_wait_for 60 test -e "$KV_TMP/held" || true
kv_check "the holder holds locked.txt" test -e "$KV_TMP/held"
kv_run_launcher "$launcher"
touch "$KV_TMP/release"
wait "$holder_job" || true

kv_expect_eq "exit status" 0 "$KV_STATUS"
skips=$(kv_package_names "$app" | grep -v -x -F '.\readme.txt' | sed 's/^/skip /')
kv_expect_eq "removed files, then the entries (readme.txt written back silently)" "removing dropped .\\extra.txt
removing dropped ./Sub Dir/Extra Two.TXT
removing dropped .\\readme.txt
removing dropped locked.txt
removing dropped locked.txt
$skips" "$(kv_install_lines)"
kv_expect_eq "two failures for the held file" 2 \
  "$(grep -c -E '^failed to remove dropped locked\.txt: [^ ].* \(os error 32\)$' "$KV_TMP/err")"
kv_expect_eq "no other failure lines" 2 "$(kv_install_errors | wc -l)"
kv_check "dropped file removed" test ! -e "$folder/extra.txt"
kv_check "dropped file in a sub-folder removed" test ! -e "$folder/Sub Dir/Extra Two.TXT"
kv_check "a dropped file the package holds is written back" cmp -s "$app/readme.txt" "$folder/readme.txt"
kv_expect_eq "the held file stays" locked "$(cat "$folder/locked.txt")"
kv_expect_eq "sentinel beside the install folder" sentinel "$(cat "$local_dir/outside.txt")"
for f in korvalin-absolute.txt korvalin-rooted.txt korvalin-drive-relative.txt; do
  kv_expect_eq "rejected name: $f on C: stays" sentinel "$(cat "$drive_c/$f")"
  kv_expect_eq "rejected name: $f in the folder stays" inside "$(cat "$folder/$f")"
done
kv_expect_eq "a name with a stream: the file stays" stream "$(cat "$folder/stream.txt")"
kv_check "a recorded folder stays" kv_same_tree "$app/data" "$folder/data"
kv_expect_eq "meta.toml: the held file retained twice" "timestamp = 1001
file = locked.txt
file = locked.txt" "$(cat "$folder/meta.toml")"

# Released: the next run removes it once and forgets the second recording.
kv_run_launcher "$launcher"
kv_expect_eq "released: removed once" "removing dropped locked.txt" "$(kv_install_lines | grep -v '^skip ')"
kv_expect_eq "released: no failure lines" "" "$(kv_install_errors)"
kv_check "released: gone" test ! -e "$folder/locked.txt"
kv_expect_eq "released: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"

# After a full install there is no meta.toml to read: nothing is dropped.
echo extra >"$folder/extra.txt"
printf 'timestamp = 1\nfile = extra.txt\n' >"$folder/meta.toml"
kv_run_launcher "$launcher"
kv_expect_eq "other stamp: no lines" "" "$(kv_install_lines)$(kv_install_errors)"
kv_check "other stamp: the folder was rewritten" test ! -e "$folder/extra.txt"
kv_finish
