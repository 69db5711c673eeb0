#!/usr/bin/env bash
# A branded launcher still does its work: its built-in package verifies, and under Wine it
# installs its application and starts the program (the recorder writes record.txt).
#   brand_run.sh KVPACK LAUNCHER
. "$(dirname "$0")/lib.sh"
kvpack=$1 launcher=$2
kv_init
T=$KV_TMP

python3 "$(dirname "$0")/brand_make_ico.py" "$T/acme.ico" 16 24 32 48 64 256
mkdir -p "$T/run" "$T/local"
set +e
"$kvpack" brand "$launcher" -o "$T/run/acme-portable.exe" --icon "$T/acme.ico" --version 1.0.0.7 \
  --product-name 'Acme Portable' --company 'Acme' --description 'Acme, one file' --copyright '© Acme' \
  --original-filename acme-portable.exe >"$T/brand.out" 2>"$T/brand.err"
status=$?
set -e
kv_expect_eq "brand: status" 0 "$status"
kv_check "kvpack verify accepts the branded launcher" "$kvpack" verify "$T/run/acme-portable.exe" >"$T/verify.out"

kv_set_local_appdata "$T/local"
kv_run "$T/run" /dev/null "$T/run/acme-portable.exe" first-argument
kv_expect_eq "branded launcher: exit status" 0 "$KV_STATUS"
# The recorder writes record.txt whole (it renames it into place).
record_written() { record=$(find "$T/local" -name record.txt | head -n 1) && [ -n "$record" ]; }
record=
kv_check "branded launcher: the installed program ran" kv_wait_for 60 record_written
kv_check "branded launcher: with the user's argument" grep -qx "arg 1 x$(printf first-argument | od -An -tx1 | tr -d ' \n')" "$record"
kv_finish
