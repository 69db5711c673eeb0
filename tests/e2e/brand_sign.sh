#!/usr/bin/env bash
# Signing after branding: osslsigncode signs a branded launcher and its verify accepts the
# result, which Windows still reads; kvpack refuses to brand a signed launcher unless
# --strip-signature is given, which gives the same bytes as branding the unsigned file.
#   brand_sign.sh KVPACK LAUNCHER SPLASH_PROBE
. "$(dirname "$0")/lib.sh"
kvpack=$1 launcher=$2 splash_probe=$3
kv_init
. "$(dirname "$0")/sign_lib.sh"
T=$KV_TMP

run_kvpack() { kv_capture "$1" "$kvpack" "${@:2}"; }  # OUT_PREFIX ARGS...: the native kvpack
version_lines() { kv_resources_seen "$splash_probe" "$1" | grep -E '^(version|icon) '; }

kv_sign_init
python3 "$(dirname "$0")/brand_make_ico.py" "$T/acme.ico" 16 32 48 256
brand_args=(--icon "$T/acme.ico" --version 3.1.4 --company 'Acme' --product-name 'Acme Portable')

run_kvpack "$T/brand" brand "$launcher" -o "$T/branded.exe" "${brand_args[@]}"
kv_expect_eq "brand: status" 0 "$status"
kv_check "osslsigncode signs the branded launcher" kv_sign "$T/branded.exe" "$T/signed.exe"
kv_check "osslsigncode verify accepts it" kv_verify_signature "$T/signed.exe"
kv_check "verify reports a good signature" grep -q 'Signature verification: ok' "$KV_VERIFY_LOG"
kv_expect_eq "signed: Windows reads the same version record and icons" "$(version_lines "$T/branded.exe")" \
  "$(version_lines "$T/signed.exe")"
kv_check "signed: the version is the branded one" grep -qx 'version fixed 3.1.4.0' <<<"$(version_lines "$T/signed.exe")"

# Refusal: the exact line, status 2, no output.
run_kvpack "$T/refuse" brand "$T/signed.exe" -o "$T/out.exe" --company Other
kv_expect_eq "brand a signed launcher: status" 2 "$status"
kv_expect_eq "brand a signed launcher: message" \
  "kvpack brand: $T/signed.exe is signed; branding would break the signature; use --strip-signature and sign after branding" \
  "$(cat "$T/refuse.err")"
kv_check "brand a signed launcher: no output" test ! -e "$T/out.exe"

# --strip-signature: the same bytes as branding the unsigned file; signed again, it verifies.
run_kvpack "$T/strip" brand "$T/signed.exe" -o "$T/stripped.exe" --strip-signature "${brand_args[@]}"
kv_expect_eq "brand --strip-signature: status" 0 "$status"
kv_check "brand --strip-signature: the unsigned brand's bytes" cmp "$T/branded.exe" "$T/stripped.exe"
kv_check "the stripped file can be signed again" kv_sign "$T/stripped.exe" "$T/resigned.exe"
kv_check "and verifies" kv_verify_signature "$T/resigned.exe"

# A signed launcher that was never branded: stripped, branded, signed, verified.
kv_check "osslsigncode signs the plain launcher" kv_sign "$launcher" "$T/plain-signed.exe"
run_kvpack "$T/plain" brand "$T/plain-signed.exe" -o "$T/plain-branded.exe" --strip-signature "${brand_args[@]}"
kv_expect_eq "plain signed launcher, --strip-signature: status" 0 "$status"
kv_check "plain signed launcher, --strip-signature: the unsigned brand's bytes" cmp "$T/branded.exe" "$T/plain-branded.exe"
kv_finish
