#!/usr/bin/env bash
# Dropped files with real package resources (attached with kvpack attach): the names a
# resource provides are recorded in meta.toml; a later resource that still provides a
# file under another spelling keeps it and records its own spelling; files it no longer
# provides are removed, a built-in one among them written back; a file that cannot be
# removed is recorded after the resource's names.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
kvpack=$2
holder=$(realpath "$3")
app=$(realpath "$4")
make_package=$5
kv_init
local_dir=$KV_TMP/local
folder=$local_dir/tester
win_folder=$(kv_winpath "$folder")
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"

python3 "$make_package" -o "$KV_TMP/first.kvpkg" --exe '.\Tester.exe' \
  '.\addon\plugin.dll=plugin 1' '.\addon\extra.txt=extra' '.\readme.txt=readme from the resource'
python3 "$make_package" -o "$KV_TMP/second.kvpkg" --exe '.\Tester.exe' 'ADDON/Plugin.DLL=plugin 2'
"$kvpack" attach "$launcher" "$KV_TMP/first.kvpkg" -o "$KV_TMP/first.exe" >/dev/null
"$kvpack" attach "$launcher" "$KV_TMP/second.kvpkg" -o "$KV_TMP/second.exe" >/dev/null

kv_run_launcher "$KV_TMP/first.exe"
kv_expect_eq "first resource: exit status" 0 "$KV_STATUS"
kv_expect_eq "first resource: names recorded in resource order" 'timestamp = 1001
file = .\addon\plugin.dll
file = .\addon\extra.txt
file = .\readme.txt' "$(cat "$folder/meta.toml")"
kv_expect_eq "first resource: its readme replaces the built-in one" "readme from the resource" "$(cat "$folder/readme.txt")"

# The second resource: plugin.dll under another spelling, extra.txt and readme.txt gone;
# extra.txt is held open.
"$KV_ROOT/scripts/wine-run" "$holder" "$(kv_winpath "$folder/addon/extra.txt")" "$(kv_winpath "$KV_TMP/held")" \
  "$(kv_winpath "$KV_TMP/release")" >/dev/null 2>&1 &
holder_job=$!
kv_wait_for 60 test -e "$KV_TMP/held" || true
kv_run_launcher "$KV_TMP/second.exe"
touch "$KV_TMP/release"
wait "$holder_job" || true
plugin_lines="writing $win_folder\\ADDON/Plugin.DLL
$(printf 'plugin 2' | md5sum | cut -d' ' -f1) -> $(printf 'plugin 1' | md5sum | cut -d' ' -f1)"
kv_expect_eq "second resource: lines" "removing dropped .\\addon\\extra.txt
removing dropped .\\readme.txt
$(kv_package_names "$app" | grep -v -x -F '.\readme.txt' | sed 's/^/skip /')
$plugin_lines" "$(kv_install_lines)"
kv_expect_eq "second resource: the held file's failure" 1 \
  "$(grep -c -E '^failed to remove dropped \.\\addon\\extra\.txt: [^ ].* \(os error 32\)$' "$KV_TMP/err")"
kv_expect_eq "second resource: its names, then the retained one" 'timestamp = 1001
file = ADDON/Plugin.DLL
file = .\addon\extra.txt' "$(cat "$folder/meta.toml")"
kv_expect_eq "second resource: plugin replaced in place" "plugin 2" "$(cat "$folder/addon/plugin.dll")"
kv_check "second resource: built-in readme written back" cmp -s "$app/readme.txt" "$folder/readme.txt"

# No resource: everything a resource provided goes.
kv_run_launcher "$launcher"
kv_expect_eq "no resource: removals" "removing dropped ADDON/Plugin.DLL
removing dropped .\\addon\\extra.txt" "$(kv_install_lines | grep -v '^skip ')"
kv_check "no resource: plugin gone" test ! -e "$folder/addon/plugin.dll"
kv_check "no resource: extra gone" test ! -e "$folder/addon/extra.txt"
kv_expect_eq "no resource: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"
kv_finish
