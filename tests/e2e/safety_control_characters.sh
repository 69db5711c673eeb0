#!/usr/bin/env bash
# Names with a control character (U+0000 to U+001F; the tables in safety_packages.py) in a
# package resource, and names Windows cannot hold as written or the launcher keeps for
# itself (< > : " | ? *, white space at either end of a component, a trailing dot,
# meta.toml, the partial files), are skipped with a "skipping unsafe path " line each
# (control characters escaped as \xNN) and never recorded in meta.toml: the name "notes"
# LF "file = userdata.db" used to add a forged record, and the next run without the
# resource deleted the user's userdata.db; a NUL in a name would have written over it, and
# so would "userdata.db." on Windows; "plugins.txt" U+00A0 was recorded and read back as
# the user's plugins.txt. A NUL in the program's file name (".\" NUL ".exe", "..\" NUL
# ".exe") installs into Brindlecastor, starts nothing and ends with status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher=$(realpath "$1")
SAFETY_KVPACK=$2
SAFETY_PACKAGES=$3
kv_init
fault_init ledger
work=$KV_TMP/work
mkdir -p "$work"
cd "$work"
packages() { "$FAULT_PYTHON" "$SAFETY_PACKAGES" "$@"; }

# folder_items: the install folder's files and folders, one a line ($'...' quoting where a
# name holds a control character).
folder_items() { (cd "$FAULT_FOLDER" && find . -mindepth 1 -printf '%P\0' | LC_ALL=C sort -z | xargs -0 -r printf '%q\n'); }

kv_run_launcher "$launcher"
kv_expect_eq "first install: exit status" 0 "$KV_STATUS"
echo "the user's own data" >"$FAULT_FOLDER/userdata.db"
echo "the user's own plugins" >"$FAULT_FOLDER/plugins.txt"
user_md5=$(kv_md5 "$FAULT_FOLDER/userdata.db")
plugins_md5=$(kv_md5 "$FAULT_FOLDER/plugins.txt")
FAULT_OUTSIDE=$(fault_outside_state)

# Each set of names in a resource (safety_packages.py): every name skipped with its line
# (control characters escaped), only the ordinary entry recorded and written, and once the
# resource is gone only that entry removed.
for set in control windows; do
  packages control --set $set -o "$work/$set.kvpkg" --exe '.\Ledger.exe'
  safety_attach "$launcher" "$work/$set.kvpkg" "$work/with-$set.exe"
  packages control-lines --set $set >"$work/$set-lines"
  kv_run_launcher "$work/with-$set.exe"
  kv_expect_eq "$set resource: exit status" 0 "$KV_STATUS"
  kv_check "$set resource: one line per name" cmp "$work/$set-lines" "$KV_TMP/err"
  kv_expect_eq "$set resource: only its ordinary entry recorded" 'timestamp = 9301
file = .\extra.txt' "$(cat -v "$FAULT_FOLDER/meta.toml")"
  kv_expect_eq "$set resource: the user's files untouched" "$user_md5 $plugins_md5" \
    "$(kv_md5 "$FAULT_FOLDER/userdata.db") $(kv_md5 "$FAULT_FOLDER/plugins.txt")"
  kv_expect_eq "$set resource: only the ordinary entry written" "Ledger.exe
extra.txt
korvalin.log
meta.toml
plugins.txt
readme.txt
userdata.db" "$(folder_items)"

  kv_run_launcher "$launcher"
  kv_expect_eq "$set resource gone: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$set resource gone: only its ordinary entry removed" 'removing dropped .\extra.txt' \
    "$(grep -a '^removing dropped ' "$KV_TMP/out" || true)"
  kv_expect_eq "$set resource gone: the user's files stay" "$user_md5 $plugins_md5" \
    "$(kv_md5 "$FAULT_FOLDER/userdata.db" 2>&1) $(kv_md5 "$FAULT_FOLDER/plugins.txt" 2>&1)"
  kv_expect_eq "$set resource gone: meta.toml" "timestamp = 9301" "$(cat "$FAULT_FOLDER/meta.toml")"
  kv_expect_eq "$set resource gone: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
done

# A NUL in the program's file name: the built-in program entry takes that name (and is
# skipped), the rest lands in Brindlecastor.
fallback=$FAULT_LOCAL/Brindlecastor
for exe_case in dot parent; do
  rm -rf "$fallback"
  FAULT_FOLDER=$fallback
  FAULT_OUTSIDE=$(fault_outside_state)
  packages control-exe -o "$work/exe.kvpkg" --exe-case "$exe_case"
  packages control-exe-lines --exe-case "$exe_case" >"$work/exe-lines"
  safety_attach "$launcher" "$work/exe.kvpkg" "$work/with-exe.exe"
  kv_run_launcher "$work/with-exe.exe"
  kv_expect_eq "NUL in the program name ($exe_case): exit status" 0 "$KV_STATUS"
  safety_errors >"$work/err"
  kv_check "NUL in the program name ($exe_case): the lines" cmp "$work/exe-lines" "$work/err"
  kv_expect_eq "NUL in the program name ($exe_case): installed into Brindlecastor" \
    "readme of the launcher's application" "$(cat "$fallback/readme.txt" 2>&1)"
  kv_expect_eq "NUL in the program name ($exe_case): only the readme and meta.toml" "korvalin.log
meta.toml
readme.txt" "$(folder_items)"
  kv_expect_eq "NUL in the program name ($exe_case): nothing outside Brindlecastor changed" \
    "$FAULT_OUTSIDE" "$(fault_outside_state)"
done
kv_finish
