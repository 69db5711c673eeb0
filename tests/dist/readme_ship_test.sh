#!/usr/bin/env bash
# README's "Ship your application", run as it stands: every shell block of that section,
# in order, from the top of the repository, must succeed; the launcher it bundles passes
# verify and its signature verifies.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
script=$(mktemp /tmp/readme-ship.XXXXXX)
log=$script.log
trap 'rm -f "$script" "$log"' EXIT
python3 - README.md >"$script" <<'PY'
import re, sys, textwrap
text = open(sys.argv[1], encoding='utf-8').read()
start = text.index('\n## Ship your application\n')
end = text.index('\n## ', start + 1)
blocks = re.findall(r'```sh\n(.*?)```', text[start:end], re.S)
assert blocks, 'no shell block in the section'
print('set -euo pipefail')
for block in blocks:
    print(textwrap.dedent(block))
PY
fails=0 passes=0
check() {  # NAME COMMAND...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else fails=$((fails + 1)); echo "FAILED: $name" >&2; fi
}
rm -f dist/brindlecastor-portable.exe dist/brindlecastor-signed.exe
if ! bash "$script" >"$log" 2>&1; then
  fails=$((fails + 1))
  echo "FAILED: the section's blocks ran; the end of their output:" >&2
  tail -n 20 "$log" >&2
else
  passes=$((passes + 1))
fi
check "the bundled launcher passes verify" build/release/korvalin-*-linux-x86_64/kvpack verify --quiet \
  dist/brindlecastor-portable.exe
check "the signature verifies" grep -q '^Signature verification: ok' "$log"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
