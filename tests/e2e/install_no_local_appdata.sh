#!/usr/bin/env bash
# A Local AppData folder that does not exist: "not found data local dir", nothing is
# written, nothing started, exit status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
launcher=$1
kv_init
mkdir -p "$KV_TMP/top"
echo keep >"$KV_TMP/top/sentinel.txt"
kv_set_local_appdata "$KV_TMP/top/missing"
before=$(cd "$KV_TMP/top" && find . | sort)

kv_run_launcher "$launcher"
kv_expect_eq "exit status" 0 "$KV_STATUS"
kv_expect_eq "standard error" "not found data local dir" "$(cat "$KV_TMP/err")"
kv_expect_eq "nothing started, no per-file lines" "" "$(cat "$KV_TMP/out")"
kv_expect_eq "nothing written" "$before" "$(cd "$KV_TMP/top" && find . | sort)"

kv_run_launcher "$launcher" --silent-install
kv_expect_eq "forced: standard error" "not found data local dir" "$(cat "$KV_TMP/err")"
kv_expect_eq "forced: nothing written" "$before" "$(cd "$KV_TMP/top" && find . | sort)"
kv_finish
