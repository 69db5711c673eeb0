#!/usr/bin/env bash
# An entry of a package resource whose full path is about 300 characters long, in folders
# several levels deep: it installs, a run with the same content skips it, a changed content
# replaces it, and a launcher without the resource removes it. (Wine opens such paths in
# any form, so this shows that the whole way works; the `\\?\` form the installer gives
# them, which Windows needs, is tested on its text: tests/unit/long_path_test.cpp and
# win_tests' LongPath.)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
kvpack=$2
make_package=$3
kv_init
# The installer's failure lines of the last run (Tester.exe itself is no program and fails
# to start, with a line of its own).
failure_lines() { grep -E '^(failed to |damaged entry |skipping unsafe path )' "$KV_TMP/err" || true; }
local_dir=$KV_TMP/local
folder=$local_dir/tester
win_folder=$(kv_winpath "$folder")
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"

# Folders of 40 characters until the full path reaches 300.
name='.'
level=1
while [ $((${#win_folder} + ${#name} + 10)) -lt 300 ]; do
  name+=$(printf '\\level-%02d-' "$level")$(printf 'x%.0s' $(seq 31))
  level=$((level + 1))
done
name+='\deep.txt'
full="$win_folder\\$name"
kv_check "the full path is longer than 260 characters (${#full})" test "${#full}" -gt 260
linux_path=$folder/$(printf '%s' "${name#.\\}" | tr '\\' '/')

python3 "$make_package" -o "$KV_TMP/first.kvpkg" --exe '.\Tester.exe' "$name=deep 1"
python3 "$make_package" -o "$KV_TMP/second.kvpkg" --exe '.\Tester.exe' "$name=deep 2"
"$kvpack" attach "$launcher" "$KV_TMP/first.kvpkg" -o "$KV_TMP/first.exe" >/dev/null
"$kvpack" attach "$launcher" "$KV_TMP/second.kvpkg" -o "$KV_TMP/second.exe" >/dev/null

kv_run_launcher "$KV_TMP/first.exe"
kv_expect_eq "install: no error line" "" "$(failure_lines)"
kv_expect_eq "install: the deep file" "deep 1" "$(cat "$linux_path" 2>&1)"
kv_expect_eq "install: recorded" "timestamp = 1001
file = $name" "$(cat "$folder/meta.toml")"

kv_run_launcher "$KV_TMP/first.exe"
kv_expect_eq "same content: skipped" "skip $name" "$(kv_install_lines | grep -F -x "skip $name")"
kv_expect_eq "same content: nothing written" "" "$(kv_install_lines | grep -v '^skip ')"

kv_run_launcher "$KV_TMP/second.exe"
kv_expect_eq "changed content: lines" "writing $full
$(printf 'deep 2' | md5sum | cut -d' ' -f1) -> $(printf 'deep 1' | md5sum | cut -d' ' -f1)" \
  "$(kv_install_lines | grep -v '^skip ')"
kv_expect_eq "changed content: no error line" "" "$(failure_lines)"
kv_expect_eq "changed content: replaced" "deep 2" "$(cat "$linux_path" 2>&1)"
kv_check "changed content: no partial file left" test ! -e "$(dirname "$linux_path")/~korvalin-partial.tmp"

kv_run_launcher "$launcher"
kv_expect_eq "dropped: removed" "removing dropped $name" "$(kv_install_lines | grep -v '^skip ')"
kv_expect_eq "dropped: no error line" "" "$(failure_lines)"
kv_check "dropped: the deep file is gone" test ! -e "$linux_path"
kv_expect_eq "dropped: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"
kv_finish
