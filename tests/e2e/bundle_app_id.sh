#!/usr/bin/env bash
# Many products on one machine: two bundles whose programs share the file name app.exe,
# with the app ids "Acme Alpha" and "Bravo Tool", run one after the other (each twice) on
# one Local AppData. Each installs into %LOCALAPPDATA%\<its app id, lower case>, records the
# id in meta.toml right after the stamp line, and never touches the other's files (every
# file of the other folder byte for byte); no folder is named for the program. A folder
# whose meta.toml records another app id, or none, is left byte for byte, with one line,
# nothing started and status 0. A launcher whose settings resource is not valid (an unknown
# version, an app id the rule refuses) ends with status 1 and one Error line, having
# written nothing.
#
#   bundle_app_id.sh <korvalin-stub.exe> <native kvpack> <recorder.exe>
. "$(dirname "$0")/stub_lib.sh"

# snapshot DIR: every file below DIR with its MD5, and every folder, sorted.
snapshot() { (cd "$1" && find . -printf '%y %p\n' -type f -exec md5sum {} + | LC_ALL=C sort); }
# run_product LAUNCHER FOLDER: a run of LAUNCHER from $KV_BIN that installs into FOLDER.
run_product() {
  KV_APP=$2
  launch_run "$1"
  kv_expect_eq "$(basename "$1"): exit status" 0 "$KV_STATUS"
  kv_check "$(basename "$1"): the program ran from $(basename "$2")" launch_wait_record
  kv_check "$(basename "$1"): every run over" kv_wait_runs_over
}

# Two products with one program file name; each has a file the other has too, with other
# content, and one of its own.
for p in alpha bravo; do
  mkdir -p "$T/$p/data"
  cp "$recorder" "$T/$p/app.exe"
  printf 'the settings of %s\n' "$p" >"$T/$p/data/settings.ini"
  printf 'only %s has this\n' "$p" >"$T/$p/$p.txt"
done
"$kvpack" bundle "$T/alpha" --exe app.exe --stub "$stub" -o "$KV_BIN/Alpha.exe" --app-id "Acme Alpha" --quiet
"$kvpack" bundle "$T/bravo" --exe app.exe --stub "$stub" -o "$KV_BIN/Bravo.exe" --app-id "Bravo Tool" --quiet
alpha="$KV_LOCAL/acme alpha" bravo="$KV_LOCAL/bravo tool"

run_product "$KV_BIN/Alpha.exe" "$alpha"
kv_check "alpha: every file installed" kv_same_tree "$T/alpha" "$alpha"
kv_expect_eq "alpha: meta.toml records the app id after the stamp line" "app_id = Acme Alpha" "$(sed -n 2p "$alpha/meta.toml")"
kv_expect_eq "alpha: no folder named for the program" "acme alpha" "$(ls "$KV_LOCAL")"
alpha_files=$(snapshot "$alpha")

run_product "$KV_BIN/Bravo.exe" "$bravo"
kv_check "bravo: every file installed" kv_same_tree "$T/bravo" "$bravo"
kv_expect_eq "bravo: meta.toml records the app id after the stamp line" "app_id = Bravo Tool" "$(sed -n 2p "$bravo/meta.toml")"
kv_expect_eq "bravo: alpha's folder byte for byte" "$alpha_files" "$(snapshot "$alpha")"
kv_expect_eq "two folders, one for each app id" "acme alpha|bravo tool" "$(ls "$KV_LOCAL" | paste -sd '|')"
bravo_files=$(snapshot "$bravo")

# Second runs: each refreshes its own folder and leaves the other's as it was.
run_product "$KV_BIN/Alpha.exe" "$alpha"
kv_expect_eq "alpha again: a refresh, one skip line per file" "$(kv_package_names "$T/alpha" | sed 's/^/skip /')" \
  "$(kv_install_lines | LC_ALL=C sort)"
kv_expect_eq "alpha again: bravo's folder byte for byte" "$bravo_files" "$(snapshot "$bravo")"
alpha_files=$(snapshot "$alpha")
run_product "$KV_BIN/Bravo.exe" "$bravo"
kv_expect_eq "bravo again: a refresh, one skip line per file" "$(kv_package_names "$T/bravo" | sed 's/^/skip /')" \
  "$(kv_install_lines | LC_ALL=C sort)"
kv_expect_eq "bravo again: alpha's folder byte for byte" "$alpha_files" "$(snapshot "$alpha")"
kv_check "bravo again: alpha's own file still alpha's" grep -qx 'the settings of alpha' "$alpha/data/settings.ini"

# Folders that belong to another application: the meta.toml of a launcher with another app
# id, or of one without an app id (an older launcher, or one named for its program).
mkdir -p "$T/charlie"
cp "$recorder" "$T/charlie/app.exe"
"$kvpack" bundle "$T/charlie" --exe app.exe --stub "$stub" -o "$KV_BIN/Charlie.exe" --app-id Charlie --quiet
for case in "Other Product|app id \"Other Product\"" "|no app id"; do
  recorded=${case%%|*} shown=${case#*|}
  rm -rf "$KV_LOCAL/charlie"
  mkdir -p "$KV_LOCAL/charlie"
  { printf 'timestamp = 1\n'; [ -z "$recorded" ] || printf 'app_id = %s\n' "$recorded"; printf 'file = .\\notes.txt\n'; } \
    >"$KV_LOCAL/charlie/meta.toml"
  printf 'notes of the other application\n' >"$KV_LOCAL/charlie/notes.txt"
  touch -d 2001-01-01 "$KV_LOCAL/charlie"/*
  before=$(find "$KV_LOCAL" -printf '%y %p %s %T@\n' | LC_ALL=C sort)
  KV_APP=$KV_LOCAL/charlie
  launch_run "$KV_BIN/Charlie.exe"
  kv_expect_eq "another application's folder ($shown): exit status" 0 "$KV_STATUS"
  kv_expect_eq "another application's folder ($shown): the one line" \
    "not installing into $(kv_winpath "$KV_LOCAL/charlie"): it belongs to another application ($shown)" "$(cat "$KV_TMP/err")"
  kv_check "another application's folder ($shown): every run over" kv_wait_runs_over
  kv_expect_eq "another application's folder ($shown): nothing started, nothing written" "$before" \
    "$(find "$KV_LOCAL" -printf '%y %p %s %T@\n' | LC_ALL=C sort)"
done
# The same app id in another letter case is the same application.
printf 'timestamp = 1\napp_id = CHARLIE\nfile = .\\notes.txt\n' >"$KV_LOCAL/charlie/meta.toml"
run_product "$KV_BIN/Charlie.exe" "$KV_LOCAL/charlie"
kv_expect_eq "the app id in another case: installed, recorded as the launcher has it" "app_id = Charlie" \
  "$(sed -n 2p "$KV_LOCAL/charlie/meta.toml")"
kv_check "the app id in another case: the recorded file removed as dropped" test ! -e "$KV_LOCAL/charlie/notes.txt"

# Settings resources that are not valid, made by changing bytes of a bundle's record:
# nothing is written, nothing started.
"$kvpack" bundle "$T/alpha" --exe app.exe --stub "$stub" -o "$T/delta.exe" --app-id Delta --quiet
for case in "version = 1|version = 2|KVSETTINGS resource is invalid: it does not start with \"version = 1\", the only version this launcher knows" \
            "app_id = Delta|app_id = De/ta|KVSETTINGS resource is invalid: app id \"De/ta\" is not one folder name an app id may be"; do
  IFS='|' read -r from to line <<<"$case"
  python3 - "$T/delta.exe" "$KV_BIN/broken.exe" "$from" "$to" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
record = b'version = 1\napp_id = Delta\nname_modes = off\n'
assert data.count(record) == 1
fixed = record.replace(sys.argv[3].encode(), sys.argv[4].encode())
open(sys.argv[2], 'wb').write(data.replace(record, fixed))
PY
  before=$(find "$KV_LOCAL" -printf '%y %p %s %T@\n' | LC_ALL=C sort)
  KV_APP=$KV_LOCAL/delta
  launch_run "$KV_BIN/broken.exe"
  kv_expect_eq "settings with $to: exit status 1" 1 "$KV_STATUS"
  kv_expect_eq "settings with $to: the one line" "Error: \"$line\"" "$(cat "$KV_TMP/err")"
  kv_expect_eq "settings with $to: nothing on standard output" "" "$(cat "$KV_TMP/out")"
  kv_check "settings with $to: every run over" kv_wait_runs_over
  kv_expect_eq "settings with $to: nothing written" "$before" "$(find "$KV_LOCAL" -printf '%y %p %s %T@\n' | LC_ALL=C sort)"
done
kv_finish
