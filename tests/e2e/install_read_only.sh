#!/usr/bin/env bash
# Read-only files of the install folder, with Windows' permission behaviour (Wine run as an
# unprivileged user, see kv_as_test_user; as root, Wine passes over the attribute): a
# refresh replaces a changed file that is read-only, while a stream that fails to decode
# leaves it as it was, attribute included; a dropped file that is read-only is removed.
# Wine 8 refuses to delete a read-only file, as Windows does, but lets even this user
# rename over one (Windows refuses that too), so here the replacement shows its result
# only; that a replacement which fails leaves the attribute is in win_tests' ReadOnlyFiles.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
kvpack=$2
make_package=$3
kv_init
# The installer's failure lines of the last run (Tester.exe itself is no program and fails
# to start, with a line of its own).
failure_lines() { grep -E '^(failed to |damaged entry |skipping unsafe path )' "$KV_TMP/err" || true; }
kv_as_test_user
local_dir=$KV_USER_TMP/local
folder=$local_dir/tester
win_folder=$(kv_winpath "$folder")
install -d -o "$KV_TEST_USER" "$local_dir"
kv_set_local_appdata "$local_dir"
cd "$KV_USER_TMP"

# Package resources: the first brings the files; the second a stream of a new readme.txt
# that fails to decode; the third the new readme.txt, without dropped.txt.
python3 "$make_package" -o "$KV_TMP/first.kvpkg" --exe '.\Tester.exe' \
  '.\readme.txt=readme 1' '.\addon\dropped.txt=dropped later' '.\addon\kept.txt=kept'
python3 "$make_package" -o "$KV_TMP/broken.kvpkg" --exe '.\Tester.exe' \
  '!truncated:.\readme.txt=readme 2' '.\addon\dropped.txt=dropped later' '.\addon\kept.txt=kept'
python3 "$make_package" -o "$KV_TMP/third.kvpkg" --exe '.\Tester.exe' '.\readme.txt=readme 2' '.\addon\kept.txt=kept'
for name in first broken third; do
  "$kvpack" attach "$launcher" "$KV_TMP/$name.kvpkg" -o "$KV_USER_TMP/$name.exe" >/dev/null
done

# read_only FILE: Windows sees FILE as read-only (Wine keeps the attribute as missing write bits).
read_only() { [ -z "$(find "$1" -maxdepth 0 -perm /222)" ]; }

kv_run_launcher "$KV_USER_TMP/first.exe"
kv_expect_eq "first: readme.txt" "readme 1" "$(cat "$folder/readme.txt")"
kv_check "first: written as the test user" test "$(stat -c %U "$folder/readme.txt")" = "$KV_TEST_USER"
kv_wine attrib +r "$(kv_winpath "$folder/readme.txt")" >/dev/null 2>&1
kv_wine attrib +r "$(kv_winpath "$folder/addon/dropped.txt")" >/dev/null 2>&1
kv_check "readme.txt made read-only" read_only "$folder/readme.txt"
kv_check "dropped.txt made read-only" read_only "$folder/addon/dropped.txt"

kv_run_launcher "$KV_USER_TMP/broken.exe"
kv_expect_eq "broken stream: announced" "writing $win_folder\\.\\readme.txt" "$(grep '^writing ' "$KV_TMP/out" || true)"
kv_expect_eq "broken stream: readme.txt as it was" "readme 1" "$(cat "$folder/readme.txt")"
kv_check "broken stream: readme.txt still read-only" read_only "$folder/readme.txt"
kv_check "broken stream: no partial file left" test ! -e "$folder/~korvalin-partial.tmp"
kv_expect_eq "broken stream: no error line" "" "$(failure_lines)"

kv_run_launcher "$KV_USER_TMP/third.exe"
kv_expect_eq "third: exit status" 0 "$KV_STATUS"
kv_expect_eq "third: lines" "removing dropped .\\addon\\dropped.txt
writing $win_folder\\.\\readme.txt
$(printf 'readme 2' | md5sum | cut -d' ' -f1) -> $(printf 'readme 1' | md5sum | cut -d' ' -f1)" \
  "$(kv_install_lines | grep -v '^skip ')"
kv_expect_eq "third: no error line" "" "$(failure_lines)"
kv_expect_eq "third: the read-only readme.txt replaced" "readme 2" "$(cat "$folder/readme.txt")"
kv_check "third: the read-only dropped.txt removed" test ! -e "$folder/addon/dropped.txt"
kv_check "third: no partial file left" test ! -e "$folder/~korvalin-partial.tmp"
kv_expect_eq "third: meta.toml" 'timestamp = 1001
file = .\readme.txt
file = .\addon\kept.txt' "$(cat "$folder/meta.toml")"
kv_finish
