#!/usr/bin/env bash
# A per-customer launcher from a shipped bundle, without CMake: the application bundled
# onto the stub and signed; the customer's files (one that replaces a bundle's file under
# another letter case, one new) packed against the signed bundle with pack --base, merged
# over its resource with attach --merge --strip-signature, and the result signed again.
# Under Wine it installs the bundle's files with the customer's merged in and starts the
# bundle's program.
#
#   merge_customer.sh <korvalin-stub.exe> <native kvpack> <recorder.exe>
. "$(dirname "$0")/stub_lib.sh"
. "$(dirname "$0")/sign_lib.sh"
kv_sign_init

# The application and its signed bundle.
mkdir -p "$T/app/data" "$T/customer/DATA"
cp "$recorder" "$T/app/recorder.exe"
printf 'readme of the application\n' >"$T/app/readme.txt"
printf '[main]\nserver = default\n' >"$T/app/data/settings.ini"
printf 'kept from the bundle\n' >"$T/app/data/kept.txt"
"$kvpack" bundle "$T/app" --exe recorder.exe --stub "$stub" -o "$T/bundle.exe" --product-name "Some Product" \
  --version 3.1.0 >/dev/null
kv_sign "$T/bundle.exe" "$T/signed.exe" || { cat "$KV_SIGN_LOG" >&2; exit 1; }

# The customer's files, made against the signed bundle, merged over its resource.
printf '[main]\nserver = contoso\n' >"$T/customer/DATA/Settings.INI"
printf 'licensed to Contoso\n' >"$T/customer/licence.txt"
"$kvpack" pack "$T/customer" --exe recorder.exe --base "$T/signed.exe" -o "$T/contoso.kvpkg" >/dev/null
"$kvpack" attach --merge "$T/signed.exe" "$T/contoso.kvpkg" -o "$T/contoso.exe" --strip-signature >/dev/null
kv_sign "$T/contoso.exe" "$KV_BIN/contoso.exe" || { cat "$KV_SIGN_LOG" >&2; exit 1; }
kv_check "the customer's launcher is signed" kv_verify_signature "$KV_BIN/contoso.exe"
"$kvpack" verify "$KV_BIN/contoso.exe" >/dev/null
kv_expect_eq "the customer's launcher passes verify" 0 "$?"

# What it must install: the bundle's files, the customer's settings in place of the
# bundle's, and the customer's licence.
mkdir -p "$T/expected/DATA"
cp "$T/app/recorder.exe" "$T/app/readme.txt" "$T/expected/"
cp "$T/app/data/kept.txt" "$T/expected/DATA/kept.txt"
cp "$T/customer/DATA/Settings.INI" "$T/expected/DATA/Settings.INI"
cp "$T/customer/licence.txt" "$T/expected/"

launch_run "$KV_BIN/contoso.exe"
kv_expect_eq "exit status" 0 "$KV_STATUS"
# The customer's launcher keeps the bundle's app id, and with it the bundle's folder.
kv_check "the bundle's program ran" kv_wait_for 60 sh -c 'ls "$1"/*/record.txt >/dev/null 2>&1' sh "$KV_LOCAL"
KV_APP=$(dirname "$(ls "$KV_LOCAL"/*/record.txt | head -n 1)")
kv_expect_eq "installed under the bundle's app id" "some product" "$(basename "$KV_APP")"
kv_expect_eq "the bundle's program was started" "executing $(kv_winpath "$KV_APP")\\.\\recorder.exe" \
  "$(grep '^executing ' "$KV_TMP/out")"
# Letter case aside, as Windows names files.
listing() { (cd "$1" && find . -type f ! -name meta.toml ! -name korvalin.log ! -name record.txt ! -name finished.txt | tr A-Z a-z | LC_ALL=C sort); }
kv_expect_eq "the installed files: the bundle's with the customer's merged in" "$(listing "$T/expected")" "$(listing "$KV_APP")"
kv_md5_ci() { md5sum "$(find "$1" -maxdepth 1 -iname "$2" | head -n 1)" | cut -d' ' -f1; }
kv_expect_eq "the customer's settings replaced the bundle's" "$(kv_md5 "$T/customer/DATA/Settings.INI")" \
  "$(kv_md5_ci "$(find "$KV_APP" -maxdepth 1 -iname data | head -n 1)" settings.ini)"
kv_expect_eq "the customer's licence added" "$(kv_md5 "$T/customer/licence.txt")" "$(kv_md5_ci "$KV_APP" licence.txt)"
kv_expect_eq "the bundle's readme kept" "$(kv_md5 "$T/app/readme.txt")" "$(kv_md5_ci "$KV_APP" readme.txt)"
kv_expect_eq "the bundle's other data file kept" "$(kv_md5 "$T/app/data/kept.txt")" \
  "$(kv_md5_ci "$(find "$KV_APP" -maxdepth 1 -iname data | head -n 1)" kept.txt)"
kv_finish
