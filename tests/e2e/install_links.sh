#!/usr/bin/env bash
# A full install deletes the install folder without following links out of it: the files
# behind a directory link (a Linux symlink, which Wine shows as a directory reparse
# point) survive. Read-only files inside the folder are deleted. Wine cannot remove the
# link itself, so the checks are about what lies behind it. (A Linux symlink to a file is
# no stand-in for a file link: Wine shows it as a plain file and deleting it removes its
# target.)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$1
app=$2
kv_init
local_dir=$KV_TMP/local
folder=$local_dir/tester
outside=$KV_TMP/outside
mkdir -p "$local_dir" "$outside/keep/deeper"
kv_set_local_appdata "$local_dir"
echo keep >"$outside/top.txt"
echo keep >"$outside/keep/file.txt"
echo keep >"$outside/keep/deeper/file.txt"
outside_listing=$(cd "$outside" && find . | LC_ALL=C sort)

kv_run_launcher "$launcher"
kv_check "installed" kv_same_tree "$app" "$folder"

ln -s "$outside" "$folder/link-to-outside"
ln -s "$outside/keep" "$folder/data/second-link"  # two links into one tree
echo stale >"$folder/data/stale.txt"
chmod a-w "$folder/data/stale.txt" "$folder/readme.txt"

kv_run_launcher "$launcher" --silent-install
kv_expect_eq "forced: exit status" 0 "$KV_STATUS"
kv_expect_eq "forced: no per-file lines" "" "$(kv_install_lines)"
kv_expect_eq "the tree behind the links is whole" "$outside_listing" "$(cd "$outside" && find . | LC_ALL=C sort)"
kv_expect_eq "a file behind the links" keep "$(cat "$outside/keep/deeper/file.txt")"
kv_check "a read-only file not in the package is gone" test ! -e "$folder/data/stale.txt"
kv_check "every file installed" kv_same_tree "$app" "$folder"
kv_expect_eq "meta.toml" "timestamp = 0" "$(cat "$folder/meta.toml")"
kv_finish
