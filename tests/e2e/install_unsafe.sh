#!/usr/bin/env bash
# Entries whose names could leave the install folder are not written ("skipping unsafe
# path " on standard error) and nothing outside the folder changes; a stream that fails to
# decode leaves its target as it was, without a line.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$(realpath "$1")
kv_init
top=$KV_TMP/top
local_dir=$top/local
folder=$local_dir/hostile
win_folder=$(kv_winpath "$folder")
drive_c=$WINEPREFIX/drive_c
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"
echo sentinel >"$local_dir/outside.txt"
echo sentinel >"$top/escape.txt"
# The current folder is C:\, so rooted and drive-relative names would land there.
cd "$drive_c"

unsafe_lines='skipping unsafe path ..\outside.txt
skipping unsafe path .\sub\..\..\..\escape.txt
skipping unsafe path \rooted.txt
skipping unsafe path C:\absolute.txt
skipping unsafe path C:drive-relative.txt
skipping unsafe path \\?\C:\verbatim.txt
skipping unsafe path stream.txt:alternate
skipping unsafe path . .\dots.txt
skipping unsafe path ... 
skipping unsafe path .\NUL.txt'

# outside_untouched NAME: no file outside the install folder was written or changed.
outside_untouched() {
  kv_expect_eq "$1: sentinel beside the install folder" sentinel "$(cat "$local_dir/outside.txt")"
  kv_expect_eq "$1: sentinel above Local AppData" sentinel "$(cat "$top/escape.txt")"
  kv_expect_eq "$1: nothing new around the install folder" "escape.txt local local/hostile local/outside.txt" \
    "$(cd "$top" && find . -maxdepth 2 | sed 's|^\./||' | grep -v '^\.$' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
  local f
  for f in rooted.txt absolute.txt drive-relative.txt verbatim.txt; do
    kv_check "$1: no $f on C:" test ! -e "$drive_c/$f"
  done
}

kv_run_launcher "$launcher"
kv_expect_eq "full install: exit status" 0 "$KV_STATUS"
kv_expect_eq "full install: one line per unsafe name" "$unsafe_lines" "$(kv_install_errors)"
kv_expect_eq "full install: no per-file lines" "" "$(kv_install_lines)"
kv_expect_eq "full install: only the safe entries, the truncated one not even begun" \
  "inner inner/ok too.txt korvalin.log last.txt meta.toml ok.txt" \
  "$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
kv_expect_eq "full install: entries after the unsafe ones written" "last" "$(cat "$folder/last.txt")"
outside_untouched "full install"

# A refresh with an old file where the truncated stream belongs: announced, not replaced.
echo "old content" >"$folder/truncated.txt"
old_md5=$(kv_md5 "$folder/truncated.txt")
kv_run_launcher "$launcher"
full_md5=$(printf 'content of a stream that is cut short\n%.0s' $(seq 5000) | md5sum | cut -d' ' -f1)
kv_expect_eq "refresh: lines" "skip .\\ok.txt
skip .\\inner\\ok too.txt
writing $win_folder\\.\\truncated.txt
$full_md5 -> $old_md5
skip .\\last.txt" "$(kv_install_lines)"
kv_expect_eq "refresh: the undecodable entry leaves the old file" "old content" "$(cat "$folder/truncated.txt")"
kv_expect_eq "refresh: unsafe names reported again" "$unsafe_lines" "$(kv_install_errors)"
outside_untouched "refresh"
kv_finish
