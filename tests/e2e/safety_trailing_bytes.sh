#!/usr/bin/env bash
# An entry with bytes after the end of its Brotli stream is a stream that does not decode:
# a new file is not created, an older file stays as it was, no line on standard error
# names it, and the entries after it are installed.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
content=$(realpath "$2")
kv_init
local_dir=$KV_TMP/local
folder=$local_dir/keeper
win_folder=$(kv_winpath "$folder")
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"
cd "$KV_TMP"
files() { (cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }
named_on_stderr() { grep -a 'tail\.dat' "$KV_TMP/err" || true; }

kv_run_launcher "$launcher"
kv_expect_eq "full install: exit status" 0 "$KV_STATUS"
kv_expect_eq "full install: the entry with bytes after its stream not created" "Keeper.exe after.txt korvalin.log meta.toml" "$(files)"
kv_expect_eq "full install: the entry after it installed" "the entry after the one with bytes after its stream" \
  "$(cat "$folder/after.txt" 2>&1)"
kv_expect_eq "full install: no line names it" "" "$(named_on_stderr)"

# A refresh with an old file where that entry belongs: announced, not replaced.
mkdir -p "$folder/data"
echo "old content" >"$folder/data/tail.dat"
kv_run_launcher "$launcher"
kv_expect_eq "refresh: exit status" 0 "$KV_STATUS"
kv_expect_eq "refresh: lines" "skip .\\Keeper.exe
writing $win_folder\\.\\data\\tail.dat
$(kv_md5 "$content") -> $(kv_md5 "$folder/data/tail.dat")
skip .\\after.txt" "$(kv_install_lines)"
kv_expect_eq "refresh: the old file stays" "old content" "$(cat "$folder/data/tail.dat")"
kv_expect_eq "refresh: no line names it on standard error" "" "$(named_on_stderr)"
kv_finish
