#!/usr/bin/env bash
# "--silent-install" and a launcher named ...install.exe force a full install and record
# stamp 0, so the next ordinary run installs in full again; a built-in meta text without
# a stamp makes every run a refresh that records 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$1
unstamped=$2
app=$3
kv_init
local_dir=$KV_TMP/local
mkdir -p "$local_dir"
kv_set_local_appdata "$local_dir"
folder=$local_dir/tester
all_skips=$(kv_package_names "$app" | sed 's/^/skip /')

# full_install_check NAME: the last run deleted the folder and wrote every file silently.
full_install_check() {
  kv_expect_eq "$1: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$1: no per-file lines" "" "$(kv_install_lines)"
  kv_check "$1: the unknown file is gone" test ! -e "$folder/extra.txt"
  kv_check "$1: every file installed" kv_same_tree "$app" "$folder"
}

kv_run_launcher "$launcher"
kv_expect_eq "first run: meta.toml" "timestamp = 1001" "$(cat "$folder/meta.toml")"

echo extra >"$folder/extra.txt"
kv_run_launcher "$launcher" --silent-install
full_install_check "--silent-install"
kv_expect_eq "--silent-install: stamp 0 recorded" "timestamp = 0" "$(cat "$folder/meta.toml")"

echo extra >"$folder/extra.txt"
kv_run_launcher "$launcher" first --silent-install last
full_install_check "--silent-install among other arguments"
kv_expect_eq "--silent-install among other arguments: stamp 0" "timestamp = 0" "$(cat "$folder/meta.toml")"

# After a forced run the stamps differ: an ordinary run installs in full again.
echo extra >"$folder/extra.txt"
kv_run_launcher "$launcher"
full_install_check "after a forced run"
kv_expect_eq "after a forced run: the real stamp" "timestamp = 1001" "$(cat "$folder/meta.toml")"

# The same launcher under an install name.
cp "$launcher" "$KV_TMP/tester-setup-install.exe"
echo extra >"$folder/extra.txt"
kv_run_launcher "$KV_TMP/tester-setup-install.exe"
full_install_check "install-named"
kv_expect_eq "install-named: stamp 0" "timestamp = 0" "$(cat "$folder/meta.toml")"

# No stamp in the built-in meta text: refreshes, whatever meta.toml says, recording 0.
printf 'timestamp = 1001\n' >"$folder/meta.toml"
echo extra >"$folder/extra.txt"
kv_run_launcher "$unstamped"
kv_expect_eq "no built-in stamp: a refresh" "$all_skips" "$(kv_install_lines | LC_ALL=C sort)"
kv_check "no built-in stamp: nothing deleted" test -f "$folder/extra.txt"
kv_expect_eq "no built-in stamp: stamp 0 recorded" "timestamp = 0" "$(cat "$folder/meta.toml")"
kv_run_launcher "$unstamped"
kv_expect_eq "no built-in stamp, again: a refresh" "$all_skips" "$(kv_install_lines | LC_ALL=C sort)"
rm -rf "$folder"
kv_run_launcher "$unstamped"
kv_expect_eq "no built-in stamp, no folder: written silently" "" "$(kv_install_lines)"
kv_check "no built-in stamp, no folder: every file installed" kv_same_tree "$app" "$folder"
kv_expect_eq "no built-in stamp, no folder: stamp 0" "timestamp = 0" "$(cat "$folder/meta.toml")"
kv_finish
