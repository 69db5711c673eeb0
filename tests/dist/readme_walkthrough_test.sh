#!/usr/bin/env bash
# README.md as a user follows it: every ```sh block, in order, run as it stands by bash
# (set -euo pipefail) from the top of a fresh copy of this repository, each in a shell of
# its own, with the context that README's prose gives a block made just before it, and
# checks of what the blocks make.
#
# Quick start's `scripts/test` is the test runner itself, so it is the one line not run:
# the check is that .ci/run executes exactly that command. The rest of that block
# (scripts/demo) runs, and its output must show the install and the refresh.
#
# No races, no side effects: the blocks write only into a scratch folder, with HOME inside
# it, never into this repository or its build folders, which scripts/test builds and tests
# at the same time. Where the test may mount (run as root, in a mount namespace of its own),
# the blocks run in this repository itself seen through an overlay whose writes go to the
# scratch folder: README's commands meet build/windows as the suite built it (a build
# command for it then has nothing to do), and every other ignored file (other build folders,
# dist/) is hidden, as in a fresh clone. Elsewhere they run in a copy (the files git lists,
# tracked and untracked but not ignored, as the work tree has them) in the scratch folder,
# which builds the windows preset anew. KORVALIN_CACHE stays the real cache, so setup's
# Brotli sources and the Wine prefix are the ones scripts/setup made. KV_KEEP=1 keeps the
# scratch folder.
#
# Each section starts without dist/ (see below). A failed block is named by its README line
# and first line, with the end of its output; the blocks after it still run.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Into a mount namespace of its own first, where it may make one (its mounts end with it).
if [ -z "${KV_README_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  KV_README_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
export KORVALIN_CACHE=${KORVALIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvalin-portable}
T=$(mktemp -d "${TMPDIR:-/tmp}/kv-readme.XXXXXX")
overlaid=
cleanup() {
  [ -z "$overlaid" ] || umount "$root" 2>/dev/null || true
  if [ -n "${KV_KEEP:-}" ]; then echo "scratch folder kept: $T" >&2; else rm -rf "$T"; fi
}
trap cleanup EXIT
mkdir -p "$T/home" "$T/blocks" "$T/logs" "$T/upper" "$T/work"

# The ignored files a fresh clone does not have, at the top of the work tree or of build/
# (NUL-separated); build/windows, the suite's build, and .deps, setup's sources, stay.
hidden_files() {
  (cd "$root" && git ls-files -z --others --ignored --exclude-standard --directory) |
    while IFS= read -r -d '' f; do
      f=${f%/}
      case $f in
        build) for b in "$root"/build/* "$root"/build/.[!.]*; do
                 if [ -e "$b" ] && [ "$b" != "$root/build/windows" ]; then printf '%s\0' "${b#"$root"/}"; fi
               done ;;
        build/windows | build/windows/* | .deps | .deps/*) ;;
        *) printf '%s\0' "$f" ;;
      esac
    done
}
# whiteouts: each hidden file as the overlay's mark of a removed file (a character device
# 0/0) in the upper layer.
whiteouts() {
  local f
  while IFS= read -r -d '' f; do
    mkdir -p "$T/upper/$(dirname "$f")" && mknod "$T/upper/$f" c 0 0 || return 1
  done
}
if [ -n "${KV_README_NAMESPACE:-}" ] && [ -f "$root/build/windows/CMakeCache.txt" ] &&
  hidden_files >"$T/hidden" && whiteouts <"$T/hidden" &&
  mount -t overlay overlay -o "lowerdir=$root,upperdir=$T/upper,workdir=$T/work" "$root" 2>"$T/mount.err"; then
  overlaid=1
  src=$root
  echo "README's blocks run in the work tree through an overlay (writes in $T/upper), with build/windows as built"
else
  rm -rf "$T/upper" "$T/work"
  src=$T/src
  mkdir -p "$src"
fi

passes=0 fails=0
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { fails=$((fails + 1)); echo "FAILED: $1"; }
# indented_end FILE [LINES]: the last lines of FILE, indented, under a FAILED line.
indented_end() { tail -n "${2:-10}" "$1" | sed 's/^/    /'; }
check() {  # NAME COMMAND...: one line, ok or FAILED (then the end of the command's output)
  local name=$1
  shift
  if "$@" >"$T/check.log" 2>&1; then pass "$name"; else fail "$name"; indented_end "$T/check.log"; fi
}

# Without the overlay, the copy of the sources. A file git still lists but the work tree
# has deleted is left out.
if [ -z "$overlaid" ]; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard) >"$T/files" ||
    { echo "readme_walkthrough: $root is not a git work tree" >&2; exit 1; }
  while IFS= read -r -d '' f; do
    if [ -e "$root/$f" ] || [ -L "$root/$f" ]; then printf '%s\0' "$f"; fi
  done <"$T/files" | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$src" ||
    { echo "readme_walkthrough: copying the sources failed" >&2; exit 1; }
fi
export HOME=$T/home
version=$(sed -n -E 's/^project\([A-Za-z_]+ VERSION ([0-9.]+)[ )].*/\1/p' "$src/CMakeLists.txt")

# README's blocks: $T/blocks/NN.sh (the block's lines without the indentation of its fence)
# and one line in $T/blocks/index for each, "NN<tab>README line<tab>section<tab>first line",
# the section being the heading above it. $T/fences: the info string of every fence.
python3 - "$src/README.md" "$T/blocks" "$T/fences" <<'PY'
import re, sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
out, fences = sys.argv[2], open(sys.argv[3], 'w')
index, section, block, n = [], '', None, 0
for number, line in enumerate(lines, 1):
    fence = re.match(r'^( *)```(.*)$', line)
    if block is None:
        if fence:
            indent, info = len(fence.group(1)), fence.group(2).strip()
            fences.write(f'{number}\t{info}\n')
            block = {'line': number, 'indent': indent, 'info': info, 'body': []}
        elif line.startswith('#'):
            section = line.lstrip('#').strip()
    elif fence and len(fence.group(1)) == block['indent'] and not fence.group(2).strip():
        if block['info'] == 'sh':
            n += 1
            body = [l[block['indent']:] if l[:block['indent']].strip() == '' else l for l in block['body']]
            open(f'{out}/{n:02}.sh', 'w', encoding='utf-8').write('\n'.join(body) + '\n')
            index.append(f"{n:02}\t{block['line']}\t{section}\t{body[0] if body else ''}")
        block = None
    else:
        block['body'].append(line)
open(f'{out}/index', 'w', encoding='utf-8').write(''.join(i + '\n' for i in index))
if block is not None:
    sys.exit(f'README.md: the block at line {block["line"]} is never closed')
PY
[ $? -eq 0 ] || { echo "readme_walkthrough: reading README.md's blocks failed" >&2; exit 1; }

check "README's code blocks are shell blocks (run here), text or plain" \
  bash -c "! cut -f2 '$T/fences' | grep -v -x -E 'sh|text|'"

# A block's context and checks go by its section and its place among the section's shell
# blocks ("<section>#<n>"). Each key must meet its block, so no check is lost to a renamed
# section or a block that moved.
keys=(
  "Quick start#1"
  "Ship your application#1" "Ship your application#2" "Ship your application#3" "Ship your application#4"
  "Building a launcher for your application#1"
  "kvpack: packages and launchers#1"
  "One launcher build, many configurations#1" "One launcher build, many configurations#2"
  "Branding a launcher#1"
  "One step: kvpack bundle#1"
  "Release archives and installing#1" "Release archives and installing#2"
)
declare -A met=()

# run_block FILE LOG: a block as README has it, by bash with set -euo pipefail, from the top
# of the copy, without standard input; its output in LOG.
run_block() { (cd "$src" && bash -c "set -euo pipefail; $(cat "$1")") </dev/null >"$2" 2>&1; }

# The files of the demo application folder that the windows preset builds, as entry names
# (a/b), sorted.
demo_files() { (cd "$src/build/windows/demo-app" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
kvpack=$src/build/windows/host-tools/bin/kvpack
# lists FILE LINE: `kvpack list FILE` shows LINE.
lists() { "$kvpack" list "$1" | grep -q -x -F -- "$2"; }
# entries FILE: the entry names `kvpack list FILE` shows, one a line.
entries() { "$kvpack" list "$1" | awk '$4 ~ /^\.\\/ { print $4 }'; }
# utf16_in FILE TEXT: FILE holds TEXT in UTF-16 (a version record's strings).
utf16_in() {
  python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$1" "$2"
}

# prepare KEY: the context README's prose gives the block, made in the copy.
prepare() {
  case $1 in
    "kvpack: packages and launchers#1")
      # "With kvpack on your PATH ... build/windows/host-tools/bin".
      export PATH=$src/build/windows/host-tools/bin:$PATH ;;
    "One launcher build, many configurations#1")
      # configs/acme with its program Acme.exe and another file; signing.p12, a certificate
      # with its key and no password (the certificate kept aside to verify the signature).
      mkdir -p "$src/configs/acme"
      python3 "$src/tests/e2e/fake_program.py" "$src/configs/acme/Acme.exe" 'Acme'
      printf '[acme]\nlanguage = en\n' >"$src/configs/acme/acme.ini"
      openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/acme-key.pem" -out "$T/acme-cert.pem" \
        -days 2 -subj "/CN=Acme Ltd" >/dev/null 2>&1 &&
        openssl pkcs12 -export -in "$T/acme-cert.pem" -inkey "$T/acme-key.pem" -out "$src/signing.p12" \
          -passout pass: >/dev/null 2>&1 ;;
  esac
}

# verify_checks KEY LOG: the checks of what the block made; LOG is its output.
verify_checks() {
  local log=$2
  case $1 in
    "Quick start#1")
      check "scripts/demo: both launcher runs end with status 0" \
        test "$(grep -c -x 'exit status 0' "$log")" -eq 2
      check "scripts/demo: the first run installs every file of the demo application" \
        test "$(sed -n '/^== installed files$/,/^$/p' "$log" | grep '^\./' | LC_ALL=C sort)" = \
        "$( (demo_files | sed 's|^|./brindlecastor/|'; echo ./brindlecastor/meta.toml; echo ./brindlecastor/korvalin.log) |
          LC_ALL=C sort)"
      check "scripts/demo: the second run refreshes, one skip line per file" \
        test "$(sed -n '/^== second run$/,/^$/p' "$log" | sed -n 's/^skip \.\\//p' | tr '\\' / | LC_ALL=C sort)" = \
        "$(demo_files)"
      check "scripts/demo: the application's window came up after each run" \
        bash -c "! grep -q 'window of the application after' '$log'" ;;
    "Ship your application#1")
      check "the release archive's kvpack runs" test "$("$src/build/release/korvalin-$version-linux-x86_64/kvpack" \
        --version 2>&1)" = "kvpack $version" ;;
    "Ship your application#2")
      check "the bundled launcher passes kvpack verify" \
        "$src/build/release/korvalin-$version-linux-x86_64/kvpack" verify --quiet "$src/dist/brindlecastor-portable.exe"
      check "the bundled launcher carries its app id" lists "$src/dist/brindlecastor-portable.exe" 'app id: Brindlecastor Portable'
      check "the bundled launcher has name modes off" lists "$src/dist/brindlecastor-portable.exe" 'name modes: off' ;;
    "Ship your application#3")
      check "the signature verifies" grep -q '^Signature verification: ok' "$log" ;;
    "Ship your application#4")
      check "the customer's launcher starts the bundle's program" \
        lists "$src/dist/contoso-portable.exe" 'executable: .\Brindlecastor.exe'
      check "the customer's launcher: the bundle's files, its settings.ini the customer's, and the licence" \
        test "$(entries "$src/dist/contoso-portable.exe" | LC_ALL=C sort)" = \
        "$( (demo_files | sed 's|/|\\|g; s|^|.\\|'; echo '.\licence.txt') | LC_ALL=C sort)"
      check "the customer's settings.ini replaced the bundle's" \
        bash -c "'$kvpack' list '$src/dist/contoso-portable.exe' | grep -q -F \"\$(md5sum < '$src/configs/contoso/assets/data/settings.ini' | cut -c1-32)  .\\assets\\data\\settings.ini\""
      check "the customer's launcher passes kvpack verify" "$kvpack" verify --quiet "$src/dist/contoso-portable.exe"
      check "the customer's launcher's signature verifies" \
        osslsigncode verify -CAfile "$src/build/release/cert.pem" -in "$src/dist/contoso-signed.exe" ;;
    "Building a launcher for your application#1")
      check "build/app's launcher carries the demo application" \
        bash -c "'$kvpack' verify --quiet '$src/build/app/bin/korvalin-portable.exe' &&
                 '$kvpack' list '$src/build/app/bin/korvalin-portable.exe' | grep -q -x -F 'executable: .\\Brindlecastor.exe'"
      check "build/app's launcher carries its app id, name modes on" \
        bash -c "'$kvpack' list '$src/build/app/bin/korvalin-portable.exe' | grep -x -E 'app id: .*|name modes: .*' |
                 paste -sd '|' | grep -q -x -F 'app id: Brindlecastor|name modes: on'"
      check "build/windows keeps its own configuration (no KORVALIN_APP_DIR)" \
        grep -q -x 'KORVALIN_APP_DIR:PATH=' "$src/build/windows/CMakeCache.txt" ;;
    "kvpack: packages and launchers#1")
      check "the package passes verify" "$kvpack" verify --quiet "$src/brindlecastor.kvpkg"
      # README: the second time the same command takes every file from the cache.
      run_block "$T/blocks/$3.sh" "$T/logs/$3.again.log"
      check "the same block again takes every file from the cache" \
        grep -q -E '^([0-9]+) files packed, \1 from the cache: ' "$T/logs/$3.again.log" ;;
    "One launcher build, many configurations#1")
      check "dist/acme-portable.exe carries the overlay" lists "$src/dist/acme-portable.exe" 'executable: .\Acme.exe'
      check "dist/acme-signed.exe's signature verifies" \
        osslsigncode verify -CAfile "$T/acme-cert.pem" -in "$src/dist/acme-signed.exe"
      check "plain.exe has no overlay and passes verify" \
        bash -c "'$kvpack' verify --quiet '$src/plain.exe' && ! '$kvpack' list '$src/plain.exe' | grep -q -F Acme" ;;
    "One launcher build, many configurations#2")
      check "acme-config.kvpkg names the base's program" lists "$src/acme-config.kvpkg" 'executable: .\Brindlecastor.exe'
      check "acme-config.kvpkg holds only the configuration's files" \
        test "$(entries "$src/acme-config.kvpkg")" = '.\Acme.exe
.\acme.ini' ;;
    "Branding a launcher#1")
      check "acme-portable.exe passes verify" "$kvpack" verify --quiet "$src/acme-portable.exe"
      check "acme-portable.exe carries the copyright it was given" utf16_in "$src/acme-portable.exe" '(c) 2026 Acme Ltd' ;;
    "One step: kvpack bundle#1")
      check "the bundle passes verify" "$kvpack" verify --quiet "$src/dist/brindlecastor-portable.exe"
      check "the bundle carries its product name" utf16_in "$src/dist/brindlecastor-portable.exe" 'Brindlecastor Portable' ;;
    "Release archives and installing#1")
      check "scripts/dist makes both archives" \
        test -s "$src/dist/korvalin-$version-linux-x86_64.tar.gz" -a -s "$src/dist/korvalin-$version-windows-x86_64.zip" ;;
    "Release archives and installing#2")
      check "the install layout in ~/.local" test "$(cd "$HOME/.local" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = \
        "bin/kvpack
bin/kvpack.exe
share/korvalin/korvalin-stub.exe"
      check "the installed kvpack bundles without --stub" \
        bash -c "cd '$T' && '$HOME/.local/bin/kvpack' bundle '$src/build/windows/demo-app' --exe Brindlecastor.exe \
                 --app-id Brindlecastor -o installed.exe --quiet && '$kvpack' verify --quiet installed.exe" ;;
  esac
}

while IFS=$'\t' read -r -u 3 n line section first; do
  # The place of this block among its section's shell blocks.
  for ((i = 1; ; i++)); do
    key="$section#$i"
    [ -z "${met[$key]:-}" ] && break
  done
  met[$key]=1
  # A section can be followed alone: each starts without dist/, the output folder of several
  # sections, so a block that writes there without making it fails here too.
  if [ "${key##*#}" = 1 ]; then rm -rf "$src/dist"; fi
  block=$T/blocks/$n.sh
  name="README line $line: $first"
  if [ "$key" = "Quick start#1" ]; then
    # The test runner's own line: .ci/run must execute exactly it; every other line runs.
    runner=$(grep -m 1 -E '^scripts/test([[:space:]]|$)' "$block")
    command=$(sed -E 's/[[:space:]]*#.*$//' <<<"$runner")
    check "Quick start: .ci/run executes exactly README's \`${command:-scripts/test}\`" \
      grep -q -x -F "exec ${command:-(no scripts/test line)}" "$src/.ci/run"
    grep -v -x -F "${runner:-(none)}" "$block" >"$block.run"
    mv "$block.run" "$block"
  fi
  if ! prepare "$key" >"$T/prepare.log" 2>&1; then
    fail "the context for $name"
    indented_end "$T/prepare.log"
  fi
  status=0 started=$SECONDS
  run_block "$block" "$T/logs/$n.log" || status=$?
  took="$((SECONDS - started)) s"  # for the reader only: what each block costs scripts/test
  if [ "$status" -eq 0 ]; then
    pass "$name ($took)"
  else
    fail "$name (status $status, $took); the end of its output:"
    indented_end "$T/logs/$n.log" 25
  fi
  verify_checks "$key" "$T/logs/$n.log" "$n"
done 3<"$T/blocks/index"

for key in "${keys[@]}"; do
  [ -n "${met[$key]:-}" ] || fail "README has no block \"$key\" (its context and checks are here)"
done
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
