#!/usr/bin/env bash
# The bare stub carries no application: a run (plain or --silent-install) prints one error
# line saying so and how to attach one, ends with status 1 and writes nothing (no install
# folder, Local AppData unchanged).
#
# The stub with an application attached by kvpack attach is the whole application: the
# first run installs every file and starts the program, the same file again refreshes
# (one "skip" per file), and the stub with the next version attached (by kvpack bundle,
# which writes the same bytes) rewrites the changed file and removes the file that version
# no longer has ("removing dropped").
#
#   stub_attached.sh <korvalin-stub.exe> <native kvpack> <recorder.exe>
. "$(dirname "$0")/stub_lib.sh"
win_folder=$(kv_winpath "$KV_APP")

# The application, version 1 and version 2: v2 changes readme.txt, keeps settings.ini and
# no longer has data/old.txt.
mkdir -p "$T/v1/data" "$T/v2/data"
cp "$recorder" "$T/v1/recorder.exe"
printf 'readme of version 1\n' >"$T/v1/readme.txt"
printf '[main]\nvalue = 1\n' >"$T/v1/data/settings.ini"
printf 'only version 1 has this file\n' >"$T/v1/data/old.txt"
cp "$T/v1/recorder.exe" "$T/v2/recorder.exe"
cp "$T/v1/data/settings.ini" "$T/v2/data/settings.ini"
printf 'readme of version 2, longer than before\n' >"$T/v2/readme.txt"
for v in v1 v2; do
  "$kvpack" pack "$T/$v" --exe recorder.exe -o "$T/$v.kvpkg" >/dev/null
  "$kvpack" attach "$stub" "$T/$v.kvpkg" -o "$T/$v.exe" >/dev/null
done
cp "$T/v1.exe" "$KV_BIN/app.exe"
# kvpack bundle writes the same launcher in one step, with its settings resource besides
# (kept when the package is detached and attached again).
"$kvpack" bundle "$T/v2" --exe recorder.exe --stub "$stub" -o "$T/v2-bundled.exe" --app-id recorder >/dev/null
"$kvpack" detach "$T/v2-bundled.exe" -o "$T/v2-settings-stub.exe" >/dev/null
"$kvpack" attach "$T/v2-settings-stub.exe" "$T/v2.kvpkg" -o "$T/v2-settings.exe" >/dev/null
kv_check "bundle writes what pack and attach write" cmp "$T/v2-settings.exe" "$T/v2-bundled.exe"

cp "$stub" "$KV_BIN/bare.exe"
for args in "" --silent-install; do
  before=$(find "$KV_LOCAL" -printf '%y %p\n' | LC_ALL=C sort)
  # shellcheck disable=SC2086
  launch_run "$KV_BIN/bare.exe" $args
  kv_expect_eq "bare stub ${args:-plain}: exit status" 1 "$KV_STATUS"
  kv_expect_eq "bare stub ${args:-plain}: the one line" \
    'Error: "this launcher carries no application: attach a package with kvpack attach <launcher.exe> <package> -o <out.exe>"' \
    "$(cat "$KV_TMP/err")"
  kv_expect_eq "bare stub ${args:-plain}: nothing on standard output" "" "$(cat "$KV_TMP/out")"
  kv_expect_eq "bare stub ${args:-plain}: nothing written under Local AppData" "$before" \
    "$(find "$KV_LOCAL" -printf '%y %p\n' | LC_ALL=C sort)"
done

# kv_install_lines reads $KV_TMP/out; kv_run writes there too.
kv_check "the stub alone carries no file" test "$("$kvpack" list "$stub" | grep -c -E '[0-9a-f]{32}  ')" -eq 0

# First run: a full install of the attached application, which then starts.
launch_run "$KV_BIN/app.exe"
kv_expect_eq "v1 first run: exit status" 0 "$KV_STATUS"
kv_check "v1 first run: the program ran" launch_wait_record
kv_check "v1 first run: every file installed" kv_same_tree "$T/v1" "$KV_APP"
kv_expect_eq "v1 first run: the program started" "executing $win_folder\\.\\recorder.exe" \
  "$(grep '^executing ' "$KV_TMP/out")"

# The same launcher again: a refresh that skips every file.
launch_run "$KV_BIN/app.exe"
kv_expect_eq "v1 again: exit status" 0 "$KV_STATUS"
kv_check "v1 again: the program ran" launch_wait_record
kv_expect_eq "v1 again: one skip line per file" "$(kv_package_names "$T/v1" | sed 's/^/skip /')" \
  "$(kv_install_lines | LC_ALL=C sort)"

# Version 2 on the same stub: the changed file rewritten, the dropped file removed.
cp "$T/v2.exe" "$KV_BIN/app.exe"
launch_run "$KV_BIN/app.exe"
kv_expect_eq "v2: exit status" 0 "$KV_STATUS"
kv_check "v2: the program ran" launch_wait_record
kv_expect_eq "v2: lines" "removing dropped .\\data\\old.txt
skip .\\data\\settings.ini
writing $win_folder\\.\\readme.txt
$(kv_md5 "$T/v2/readme.txt") -> $(kv_md5 "$T/v1/readme.txt")
skip .\\recorder.exe" "$(kv_install_lines)"
kv_check "v2: every file of v2 installed" kv_same_tree "$T/v2" "$KV_APP"
kv_check "v2: the dropped file is gone" test ! -e "$KV_APP/data/old.txt"
kv_expect_eq "v2: meta.toml records v2's files" "$(kv_package_names "$T/v2" | sed 's/^/file = /')" \
  "$(grep '^file = ' "$KV_APP/meta.toml")"
kv_finish
