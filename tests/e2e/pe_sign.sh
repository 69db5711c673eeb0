#!/usr/bin/env bash
# Signing after attaching: osslsigncode signs an attached launcher with a throw-away
# self-signed certificate and its verify accepts the result; kvpack refuses to attach to or
# detach from a signed launcher unless --strip-signature is given, which gives the same
# bytes as working on the unsigned file.
. "$(dirname "$0")/lib.sh"
kvpack=$1
product=$2
package=$3
probe=$4
kv_init
. "$(dirname "$0")/sign_lib.sh"
T=$KV_TMP

# run_kvpack OUT_PREFIX ARGS...: the native kvpack; status in $status.
run_kvpack() { kv_capture "$1" "$kvpack" "${@:2}"; }
probe() { kv_wine "$probe" "$(kv_winpath "$1")" 2>&1 | tr -d '\r'; }
sign() { kv_sign "$@"; }
verify() { kv_verify_signature "$@"; }

kv_sign_init
package_line="kvpkg $(stat -c %s "$package") $(md5sum "$package" | cut -d' ' -f1)"

run_kvpack "$T/attach" attach "$product" "$package" -o "$T/attached.exe"
kv_expect_eq "attach: status" 0 "$status"
kv_check "osslsigncode signs the attached launcher" sign "$T/attached.exe" "$T/signed.exe"
kv_check "osslsigncode verify accepts it" verify "$T/signed.exe"
kv_check "verify reports a good signature" grep -q 'Signature verification: ok' "$KV_VERIFY_LOG"
probe "$T/signed.exe" >"$T/signed.probe"
kv_expect_eq "signed: FindResourceW still sees the package" "$package_line" "$(grep '^kvpkg ' "$T/signed.probe")"
read -r _ stored computed <<<"$(grep '^checksum ' "$T/signed.probe")"
kv_expect_eq "signed: checksum" "$computed" "$stored"

# Refusals: the exact line, status 2, no output.
run_kvpack "$T/refuse" attach "$T/signed.exe" "$package" -o "$T/out.exe"
kv_expect_eq "attach to a signed launcher: status" 2 "$status"
kv_expect_eq "attach to a signed launcher: message" \
  "kvpack attach: $T/signed.exe is signed; attaching would break the signature; use --strip-signature and sign after attaching" \
  "$(cat "$T/refuse.err")"
kv_check "attach to a signed launcher: no output" test ! -e "$T/out.exe"
run_kvpack "$T/refuse" detach "$T/signed.exe" -o "$T/out.exe"
kv_expect_eq "detach from a signed launcher: status" 2 "$status"
kv_check "detach from a signed launcher: says why" grep -q 'is signed; detaching would break the signature' "$T/refuse.err"
kv_check "detach from a signed launcher: no output" test ! -e "$T/out.exe"

# --strip-signature: the same bytes as attaching to or detaching from the unsigned file.
run_kvpack "$T/strip" attach "$T/signed.exe" "$package" -o "$T/stripped.exe" --strip-signature
kv_expect_eq "attach --strip-signature: status" 0 "$status"
kv_check "attach --strip-signature: the unsigned attach's bytes" cmp "$T/attached.exe" "$T/stripped.exe"
kv_check "the stripped file carries no signature" bash -c "! osslsigncode verify -CAfile '$KV_SIGN_CERT' -in '$T/stripped.exe' >/dev/null 2>&1"
kv_check "the stripped file can be signed again" sign "$T/stripped.exe" "$T/resigned.exe"
kv_check "and verifies" verify "$T/resigned.exe"
run_kvpack "$T/detach" detach "$T/attached.exe" -o "$T/detached.exe"
run_kvpack "$T/strip" detach "$T/signed.exe" -o "$T/detached-stripped.exe" --strip-signature
kv_expect_eq "detach --strip-signature: status" 0 "$status"
kv_check "detach --strip-signature: the unsigned detach's bytes" cmp "$T/detached.exe" "$T/detached-stripped.exe"

# A signed launcher without an overlay: the new section is added after the signature is dropped.
kv_check "osslsigncode signs the plain launcher" sign "$product" "$T/product-signed.exe"
run_kvpack "$T/strip" attach "$T/product-signed.exe" "$package" -o "$T/plain-stripped.exe" --strip-signature
kv_expect_eq "plain signed launcher, --strip-signature: status" 0 "$status"
kv_check "plain signed launcher, --strip-signature: the unsigned attach's bytes" \
  cmp "$T/attached.exe" "$T/plain-stripped.exe"
kv_finish
