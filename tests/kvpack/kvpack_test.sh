#!/usr/bin/env bash
# kvpack end to end: pack, list and verify round trips, reproducible bytes for any number
# of jobs, corrupt packages, launchers, and every kind of bad input (exit status 2, one
# line on standard error, no output file and no temporary left behind).
#
#   kvpack_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>] [--launcher <launcher.exe>]
#
# With --wine the tool is a kvpack.exe run under Wine; its packages must then be
# byte-identical to those of the native reference packer.
. "$(dirname "$0")/../e2e/lib.sh"

KVPACK= CHECKER= WINE_MODE= REFERENCE= LAUNCHER=
while [ $# -gt 0 ]; do
  case $1 in
    --kvpack) KVPACK=$2; shift 2 ;;
    --checker) CHECKER=$2; shift 2 ;;
    --wine) WINE_MODE=1; shift ;;
    --reference) REFERENCE=$2; shift 2 ;;
    --launcher) LAUNCHER=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

abs() { [ -z "$1" ] || realpath "$1"; }
KVPACK=$(abs "$KVPACK") CHECKER=$(abs "$CHECKER") REFERENCE=$(abs "$REFERENCE") LAUNCHER=$(abs "$LAUNCHER")
if [ -n "$WINE_MODE" ]; then
  kv_init
else
  KV_TMP=$(mktemp -d /tmp/kvpack-test.XXXXXX)
  trap 'chmod -R u+rwx "$KV_TMP" 2>/dev/null; rm -rf "$KV_TMP"' EXIT
fi
# Everything runs inside the scratch folder with relative paths, which mean the same to a
# native program and to one under Wine.
cd "$KV_TMP"

# kvp ARGS...: runs the packer under test; its status, stdout and stderr land in
# $status, out.txt and err.txt.
kvp() {
  set +e
  if [ -n "$WINE_MODE" ]; then kv_wine "$KVPACK" "$@" >out.txt 2>err.txt; else "$KVPACK" "$@" >out.txt 2>err.txt; fi
  status=$?
  set -e
}
line_count() { awk 'END { print NR }' "$1"; }
leftovers() { find "$1" -maxdepth 1 -name '*.kvpack-*' | wc -l; }

# --- The fixture: sub-folders, an empty file, non-ASCII names, a name with blanks, a
# hidden file, an empty folder, text that compresses and random bytes that do not.
mkdir -p app/bin app/assets/img app/données/ñ app/empty-folder
printf 'MZ pretend program\n' > app/bin/Prog.exe
: > app/empty.txt
printf 'hello\n' > app/.hidden
printf 'blanks' > 'app/a name with blanks.txt'
printf '\xce\xb1\xce\xb2\xce\xb3' > 'app/données/ñ/καλημέρα.txt'
seq 1 40000 > app/assets/numbers.txt
head -c 200000 /dev/urandom > app/assets/img/noise.bin
for i in 1 2 3 4 5; do { seq $i 7 30000; echo "file $i"; } > "app/assets/part$i.txt"; done
printf 'a' > app/A
printf 'b' > app/B.txt
printf 'c' > app/b

# --- Round trip at the default quality and window.
kvp pack app --exe bin/Prog.exe -o pkg.kvpkg
kv_expect_eq "pack: exit status" 0 "$status"
kv_expect_eq "pack: silent when standard error is not a terminal" "" "$(cat out.txt err.txt)"
kv_check "pack: output written" test -s pkg.kvpkg
kv_expect_eq "pack: no temporary left" 0 "$(leftovers .)"
kv_expect_eq "pack: starts with the magic" korvalin "$(head -c 8 pkg.kvpkg)"
kv_expect_eq "pack: ends with the end marker and the executable" 'korvalin.\bin\Prog.exe' "$(tail -c 22 pkg.kvpkg)"

if [ -n "$CHECKER" ]; then
  set +e; "$CHECKER" pkg.kvpkg app '.\bin\Prog.exe' >check.txt 2>&1; check=$?; set -e
  kv_expect_eq "every entry decodes to its source file, in order, named .\\ + path" 0 "$check"
  [ "$check" -eq 0 ] || cat check.txt >&2
fi
if [ -n "$REFERENCE" ]; then
  "$REFERENCE" pack app --exe bin/Prog.exe -o reference.kvpkg
  kv_check "kvpack.exe writes the same bytes as the native packer" cmp -s pkg.kvpkg reference.kvpkg
fi

kvp list pkg.kvpkg
kv_expect_eq "list: exit status" 0 "$status"
files=$(find app -type f | wc -l)
kv_expect_eq "list: header, column line, one line per file, executable" $((files + 3)) "$(line_count out.txt)"
kv_expect_eq "list: package header" "package: $files entries, $(wc -c < pkg.kvpkg | tr -d ' ') bytes at offset 0" "$(head -n 1 out.txt)"
# entry NAME: the list line of that entry, as "compressed decoded md5".
entry() { NAME=$1 awk 'substr($0, 62) == ENVIRON["NAME"] { print $1, $2, $3 }' out.txt; }
kv_expect_eq "list: empty file: 1-byte stream, 0 bytes, MD5 of nothing" \
  "1 0 d41d8cd98f00b204e9800998ecf8427e" "$(entry '.\empty.txt')"
kv_expect_eq "list: decoded size and MD5 of a text file" \
  "$(wc -c < app/assets/numbers.txt | tr -d ' ') $(md5sum < app/assets/numbers.txt | cut -c1-32)" \
  "$(entry '.\assets\numbers.txt' | cut -d' ' -f2-)"
kv_expect_eq "list: non-ASCII name as it is" 1 "$(entry '.\données\ñ\καλημέρα.txt' | wc -l)"
kv_expect_eq "list: name with blanks" 1 "$(entry '.\a name with blanks.txt' | wc -l)"
kv_expect_eq "list: executable line" 'executable: .\bin\Prog.exe' "$(tail -n 1 out.txt)"
# Byte-wise order of the relative paths: upper case before lower case, '.' before 'b'.
kv_expect_eq "list: byte-wise order" \
  '.\.hidden|.\A|.\B.txt|.\a name with blanks.txt|.\assets\img\noise.bin|.\assets\numbers.txt' \
  "$(sed -n '3,8p' out.txt | cut -c62- | paste -sd '|')"

kvp verify pkg.kvpkg
kv_expect_eq "verify: good package, exit status" 0 "$status"
kv_expect_eq "verify: good package, summary" "$files entries OK" "$(cat out.txt)"
kv_expect_eq "verify: good package, no error lines" "" "$(cat err.txt)"

# --- The same bytes for any number of jobs and any way of naming the executable.
kvp pack app --exe bin/Prog.exe -o jobs1.kvpkg --jobs 1
kv_check "--jobs 1 gives the same bytes as all cores" cmp -s pkg.kvpkg jobs1.kvpkg
kvp pack app --exe bin/Prog.exe -o jobs3.kvpkg --jobs=3
kv_check "--jobs 3 gives the same bytes" cmp -s pkg.kvpkg jobs3.kvpkg
kvp pack app --exe bin/Prog.exe -o jobs64.kvpkg --jobs 64
kv_check "more jobs than files gives the same bytes" cmp -s pkg.kvpkg jobs64.kvpkg
kvp pack app --exe '.\bin\.\Prog.exe' -o exe-forms.kvpkg
kv_check "--exe with .\\ and backslashes names the same file" cmp -s pkg.kvpkg exe-forms.kvpkg
kvp pack app --exe ./BIN/prog.EXE -o exe-case.kvpkg
kv_check "--exe in another letter case takes the file's own spelling" cmp -s pkg.kvpkg exe-case.kvpkg
printf 'stale content' > over.kvpkg
kvp pack app --exe bin/Prog.exe -o over.kvpkg
kv_check "an existing output is replaced" cmp -s pkg.kvpkg over.kvpkg
kvp pack app -o other-options.kvpkg --quality 3 --window 16 --exe bin/Prog.exe
kv_expect_eq "options in any order, other quality and window" 0 "$status"
kvp verify other-options.kvpkg
kv_expect_eq "lower quality still verifies" 0 "$status"
kv_check "lower quality gives other bytes" bash -c '! cmp -s pkg.kvpkg other-options.kvpkg'

# An output inside the folder being packed is not packed into the next package.
cp -r app app2
kvp pack app2 --exe bin/Prog.exe -o app2/self.kvpkg
kvp pack app2 --exe bin/Prog.exe -o app2/self.kvpkg
kvp list app2/self.kvpkg
kv_check "an earlier output inside the folder is left out" bash -c '! grep -q "self.kvpkg" out.txt'

# A folder with nothing but the executable.
mkdir -p solo
printf 'x' > solo/only.exe
kvp pack solo --exe only.exe -o solo.kvpkg
kvp verify solo.kvpkg
kv_expect_eq "single file package verifies" 0 "$status"

# --- Corrupt packages: one line per bad entry, exit status 1.
python3 - pkg.kvpkg corrupt.kvpkg <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
p = 8
while data[p:p + 8] != b'korvalin':
    n = int.from_bytes(data[p:p + 4], 'big'); name = data[p + 4:p + 4 + n].decode()
    d = int.from_bytes(data[p + 4 + n:p + 8 + n], 'big'); at = p + 8 + n
    if name == '.\\assets\\numbers.txt':          # a stream that cannot decode
        data[at:at + d] = b'\xff' * d
    if name == '.\\assets\\part2.txt':            # a stream cut short: its last bytes zeroed
        data[at + d // 2:at + d] = b'\0' * (d - d // 2)
    if name == '.\\A':                            # a digest of other content
        data[at + d:at + d + 32] = b'0' * 32
    if name == '.\\b':                            # the right digest in upper case
        data[at + d:at + d + 32] = data[at + d:at + d + 32].upper()
    p = at + d + 32
open(sys.argv[2], 'wb').write(data)
EOF
kvp verify corrupt.kvpkg
kv_expect_eq "verify: corrupt package, exit status" 1 "$status"
kv_expect_eq "verify: one line per bad entry" 4 "$(line_count err.txt)"
for name in 'assets\numbers.txt' 'assets\part2.txt' 'A' 'b'; do
  kv_check "verify: bad entry .\\$name named" grep -qF "bad entry .\\$name: " err.txt
done
kv_check "verify: digest mismatch shows both texts" \
  grep -qF "bad entry .\\A: MD5 text 00000000000000000000000000000000 differs from the content's 0cc175b9c0f1b6a831c399e269772661" err.txt
kvp list corrupt.kvpkg
kv_expect_eq "list: corrupt package still lists" 0 "$status"
kv_expect_eq "list: a stream that does not decode shows ?" "?" "$(entry '.\assets\numbers.txt' | cut -d' ' -f2)"

# --- Launchers: the built-in package sits behind a marker and its length.
python3 - pkg.kvpkg fake-launcher.exe <<'EOF'
import sys, struct
pkg = open(sys.argv[1], 'rb').read()
marker = b'kvpkg-builtin-v1'
out = b'MZ' + b'\0' * 100
out += marker + struct.pack('<Q', 1 << 40) + b'x' * 50           # length past the end
out += marker + struct.pack('<Q', 16) + b'korvalin-not-pkg'      # fits, does not parse
out += marker + struct.pack('<Q', len(pkg)) + pkg + b'\0' * 77   # the built-in package
out += marker + struct.pack('<Q', 16) + b'korvalinkorvalin'      # a later one is not taken
out += marker[:10]
open(sys.argv[2], 'wb').write(out)
EOF
kvp list fake-launcher.exe
kv_expect_eq "launcher: list exit status" 0 "$status"
offset=$(python3 -c "import sys; d=open('fake-launcher.exe','rb').read(); print(d.index(open('pkg.kvpkg','rb').read()))")
kv_expect_eq "launcher: first marker whose length fits and parses" \
  "built-in package: $files entries, $(wc -c < pkg.kvpkg | tr -d ' ') bytes at offset $offset" "$(head -n 1 out.txt)"
kvp verify fake-launcher.exe
kv_expect_eq "launcher: verify" 0 "$status"
if [ -n "$LAUNCHER" ]; then
  cp "$LAUNCHER" launcher.exe
  kvp list launcher.exe
  kv_expect_eq "built launcher: list exit status" 0 "$status"
  kv_check "built launcher: built-in package found" grep -q '^built-in package: ' out.txt
  kv_expect_eq "built launcher: executable" 'executable: .\Brindlecastor.exe' "$(tail -n 1 out.txt)"
  kvp verify launcher.exe
  kv_expect_eq "built launcher: verify" 0 "$status"
fi

# --- Bad input: exit status 2, exactly one line on standard error, no output file.
mkdir -p bad-out
expect_bad() {  # NAME ARGS...: a pack into bad-out/out.kvpkg (given in ARGS) that must fail
  local name=$1; shift
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: no output file, no temporary" "" "$(ls -A bad-out)"
  [ "$(line_count err.txt)" = 1 ] && [ -n "${KV_SHOW:-}" ] && cat err.txt
  return 0
}
O=bad-out/out.kvpkg
mkdir -p folder-with-dir/sub
printf 'x' > folder-with-dir/sub/x
expect_bad "missing folder" pack no-such-folder --exe bin/Prog.exe -o $O
expect_bad "folder is a file" pack app/empty.txt --exe bin/Prog.exe -o $O
expect_bad "--exe not in the folder" pack app --exe bin/Missing.exe -o $O
expect_bad "--exe is a folder" pack folder-with-dir --exe sub -o $O
expect_bad "--exe climbs out" pack app/bin --exe ../empty.txt -o $O
expect_bad "--exe rooted" pack app --exe /bin/Prog.exe -o $O
expect_bad "--exe empty" pack app --exe '' -o $O
expect_bad "--exe only dots" pack app --exe './.' -o $O
expect_bad "no --exe" pack app -o $O
expect_bad "no -o" pack app --exe bin/Prog.exe
expect_bad "no folder" pack --exe bin/Prog.exe -o $O
expect_bad "two folders" pack app app2 --exe bin/Prog.exe -o $O
expect_bad "unknown option" pack app --exe bin/Prog.exe -o $O --fast
expect_bad "option without value" pack app --exe bin/Prog.exe -o $O --jobs
expect_bad "--quality 12" pack app --exe bin/Prog.exe -o $O --quality 12
expect_bad "--quality -1" pack app --exe bin/Prog.exe -o $O --quality -1
expect_bad "--quality not a number" pack app --exe bin/Prog.exe -o $O --quality high
expect_bad "--window 9" pack app --exe bin/Prog.exe -o $O --window 9
expect_bad "--window 25" pack app --exe bin/Prog.exe -o $O --window 25
expect_bad "--jobs 0" pack app --exe bin/Prog.exe -o $O --jobs 0
expect_bad "--jobs 2x" pack app --exe bin/Prog.exe -o $O --jobs 2x
expect_bad "output folder missing" pack app --exe bin/Prog.exe -o bad-out/missing/out.kvpkg
mkdir -p bad-out/is-a-folder.kvpkg
kvp pack app --exe bin/Prog.exe -o bad-out/is-a-folder.kvpkg
kv_expect_eq "output is a folder: exit status 2" 2 "$status"
kv_expect_eq "output is a folder: one line" 1 "$(line_count err.txt)"
kv_expect_eq "output is a folder: left alone, no temporary" "is-a-folder.kvpkg" "$(ls -A bad-out)"
rmdir bad-out/is-a-folder.kvpkg

if [ -z "$WINE_MODE" ]; then
  # An output that is a link is written through; a pipe is refused, not replaced.
  printf 'old' > link-target.kvpkg
  ln -s link-target.kvpkg link.kvpkg
  kvp pack app --exe bin/Prog.exe -o link.kvpkg
  kv_expect_eq "output through a link: exit status" 0 "$status"
  kv_check "output through a link: the link stays" test -L link.kvpkg
  kv_check "output through a link: its target holds the package" cmp -s pkg.kvpkg link-target.kvpkg
  mkfifo bad-out/pipe
  kvp pack app --exe bin/Prog.exe -o bad-out/pipe
  kv_expect_eq "output is a pipe: exit status 2" 2 "$status"
  kv_expect_eq "output is a pipe: one line" 1 "$(line_count err.txt)"
  kv_check "output is a pipe: still a pipe" test -p bad-out/pipe
  kv_expect_eq "output is a pipe: no temporary" "pipe" "$(ls -A bad-out)"
  rm bad-out/pipe

  # Names that a package cannot carry faithfully, and a file that cannot be read.
  mkdir -p latin1 backslash
  printf 'x' > latin1/ok.exe
  printf 'x' > "latin1/caf$(printf '\xe9').txt"
  expect_bad "file name not UTF-8" pack latin1 --exe ok.exe -o $O
  printf 'x' > backslash/ok.exe
  printf 'x' > 'backslash/a\b.txt'
  expect_bad "file name with a backslash" pack backslash --exe ok.exe -o $O
  mkdir -p locked/sub && printf 'x' > locked/ok.exe && printf 'secret' > locked/sub/secret.txt
  chmod 000 locked/sub/secret.txt
  chmod 755 .
  chmod 777 bad-out
  cp "$KVPACK" ./kvpack-copy
  if [ "$(id -u)" = 0 ]; then
    # root reads anything: run the packer as an unprivileged user for this case.
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  else
    as_user() { "$@"; }
  fi
  set +e; as_user ./kvpack-copy pack locked --exe ok.exe -o $O >out.txt 2>err.txt; status=$?; set -e
  kv_expect_eq "unreadable file: exit status 2" 2 "$status"
  kv_expect_eq "unreadable file: one line" 1 "$(line_count err.txt)"
  kv_check "unreadable file: named" grep -q 'secret.txt' err.txt
  kv_expect_eq "unreadable file: no output file, no temporary" "" "$(ls -A bad-out)"
  chmod 000 locked/sub
  set +e; as_user ./kvpack-copy pack locked --exe ok.exe -o $O >out.txt 2>err.txt; status=$?; set -e
  kv_expect_eq "unreadable folder: exit status 2" 2 "$status"
  kv_expect_eq "unreadable folder: one line" 1 "$(line_count err.txt)"
  kv_expect_eq "unreadable folder: no output file, no temporary" "" "$(ls -A bad-out)"
  chmod 755 locked/sub
fi

# list and verify on something that is not a package.
printf 'just some text' > text.txt
head -c 40 pkg.kvpkg > truncated.kvpkg
for cmd in list verify; do
  for file in text.txt truncated.kvpkg no-such-file app; do
    kvp $cmd $file
    kv_expect_eq "$cmd $file: exit status 2" 2 "$status"
    kv_expect_eq "$cmd $file: one line" 1 "$(line_count err.txt)"
  done
  kvp $cmd
  kv_expect_eq "$cmd without a file: exit status 2" 2 "$status"
done
kvp frobnicate
kv_expect_eq "unknown command: exit status 2" 2 "$status"
kv_expect_eq "unknown command: one line" 1 "$(line_count err.txt)"

kv_finish
