#!/usr/bin/env bash
# A refresh on a disk too full for the new files: Local AppData is a tmpfs of 8 MiB. After
# version 1 is installed, a filler file leaves 512 KiB free, then version 2 (same stamp, so
# a refresh) needs 2 MiB for its changed program file and 1 MiB for a new file. The run
# ends with status 0 and one "failed to write" line for each; the program file still holds
# version 1 byte for byte, the new file is not there at all, no temporary file is left,
# and the small changed file is written. Once the filler is gone, the next run brings
# every file of version 2. Exits 77 (a skip) where a tmpfs cannot be mounted.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
launcher_v1=$(realpath "$1")
launcher_v2=$(realpath "$2")
app1=$(realpath "$3")
app2=$(realpath "$4")
kv_init

local_dir=$KV_TMP/top/local
mkdir -p "$local_dir"
if ! mount -t tmpfs -o size=8m,mode=0755 tmpfs "$local_dir" 2>"$KV_TMP/mount-err"; then
  echo "SKIPPED: cannot mount a tmpfs as Local AppData: $(cat "$KV_TMP/mount-err")"
  exit 77
fi
# The server goes first, so nothing of Wine holds a file on the tmpfs when it is unmounted.
trap '"$WINESERVER" -k >/dev/null 2>&1 || true; umount "$local_dir" || umount -l "$local_dir"; kv_cleanup' EXIT
fault_init app

expected1=$KV_TMP/expected1
expected2=$KV_TMP/expected2
fault_expected_tree "$app1" "$expected1" 'timestamp = 7101\n'
fault_expected_tree "$app2" "$expected2" 'timestamp = 7101\n'
filler=$local_dir/filler

# An argument keeps the splash of a full install away (this test draws nothing).
kv_run_launcher "$launcher_v1" first-run
kv_expect_eq "version 1: exit status" 0 "$KV_STATUS"
kv_check "version 1: installed" fault_tree_is "$expected1"

# The filler takes every free block, then gives 512 KiB back.
dd if=/dev/zero of="$filler" bs=64K 2>/dev/null || true
truncate -s -512K "$filler"
free_kib=$(($(stat -f -c '%a * %S' "$local_dir") / 1024))
kv_check "the disk has 512 KiB free ($free_kib KiB)" test "$free_kib" -ge 500 -a "$free_kib" -le 600
FAULT_OUTSIDE=$(fault_outside_state)

kv_run_launcher "$launcher_v2"
kv_expect_eq "full disk: exit status" 0 "$KV_STATUS"
kv_check "full disk: a refresh" grep -q '^skip \.\\data\\deep\\more\.txt' "$KV_TMP/out"
kv_check "full disk: the program file holds version 1 byte for byte" cmp "$app1/App.exe" "$FAULT_FOLDER/App.exe"
kv_check "full disk: the new file that did not fit is not there" test ! -e "$FAULT_FOLDER/data/new.bin"
kv_check "full disk: the small changed file is written" cmp "$app2/data/notes.txt" "$FAULT_FOLDER/data/notes.txt"
kv_check "full disk: the unchanged file is as it was" cmp "$app1/data/deep/more.txt" "$FAULT_FOLDER/data/deep/more.txt"
kv_expect_eq "full disk: meta.toml" "timestamp = 7101" "$(cat "$FAULT_FOLDER/meta.toml")"
kv_expect_eq "full disk: no temporary file left" "" "$(cd "$FAULT_FOLDER" && find . -name '~korvalin-partial.tmp')"
kv_expect_eq "full disk: the files of the install folder" \
  "$(printf '%s\n' ./App.exe ./data/deep/more.txt ./data/notes.txt ./korvalin.log ./meta.toml)" \
  "$(cd "$FAULT_FOLDER" && find . -type f | LC_ALL=C sort)"
failed_line='^failed to write %s: .* \(os error [0-9]+\)\r?$'
# shellcheck disable=SC2059
kv_expect_eq "full disk: one failed-write line for the program file" 1 \
  "$(grep -c -E "$(printf "$failed_line" '\.\\App\.exe')" "$KV_TMP/err" || true)"
# shellcheck disable=SC2059
kv_expect_eq "full disk: one failed-write line for the new file" 1 \
  "$(grep -c -E "$(printf "$failed_line" '\.\\data\\new\.bin')" "$KV_TMP/err" || true)"
kv_expect_eq "full disk: no other failed-write line" 2 "$(grep -c '^failed to write ' "$KV_TMP/err" || true)"
kv_expect_eq "full disk: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
echo "standard error of the run on the full disk:"
cat "$KV_TMP/err"

rm "$filler"
FAULT_OUTSIDE=$(fault_outside_state)
fault_repaired "room again" "$expected2" "$launcher_v2"
kv_finish
