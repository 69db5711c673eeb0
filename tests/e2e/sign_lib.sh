# Signing helpers of the end-to-end tests (sourced after lib.sh, after kv_init): osslsigncode
# with a throw-away self-signed certificate made in the test's scratch folder.
KV_SIGN_CERT=$KV_TMP/sign-cert.pem
KV_SIGN_KEY=$KV_TMP/sign-key.pem
KV_SIGN_LOG=$KV_TMP/sign.log
KV_VERIFY_LOG=$KV_TMP/verify.log

# kv_sign_init: makes the certificate and its key.
kv_sign_init() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$KV_SIGN_KEY" -out "$KV_SIGN_CERT" -days 2 \
    -subj "/CN=korvalin test signer" >/dev/null 2>&1
}
# kv_sign IN OUT: signs IN into OUT; osslsigncode's output in $KV_SIGN_LOG.
kv_sign() {
  osslsigncode sign -certs "$KV_SIGN_CERT" -key "$KV_SIGN_KEY" -n "korvalin test" -h sha256 \
    -in "$1" -out "$2" >"$KV_SIGN_LOG" 2>&1
}
# kv_verify_signature FILE: osslsigncode verify against the certificate; its output in $KV_VERIFY_LOG.
kv_verify_signature() { osslsigncode verify -CAfile "$KV_SIGN_CERT" -in "$1" >"$KV_VERIFY_LOG" 2>&1; }
