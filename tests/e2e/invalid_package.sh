#!/usr/bin/env bash
# A launcher whose built-in package is not valid writes the error and exits 1, and
# writes nothing under Local AppData.
. "$(dirname "$0")/lib.sh"
launcher=$1
kv_init
mkdir -p "$KV_TMP/local"
kv_set_local_appdata "$KV_TMP/local"
set +e
kv_wine "$launcher" >"$KV_TMP/out" 2>"$KV_TMP/err"
status=$?
set -e
kv_expect_eq "exit status" 1 "$status"
kv_expect_eq "standard error" 'Error: "bin file is not valid!"' "$(cat "$KV_TMP/err")"
kv_expect_eq "standard output" "" "$(cat "$KV_TMP/out")"
kv_expect_eq "nothing installed" "" "$(ls -A "$KV_TMP/local")"
kv_finish
