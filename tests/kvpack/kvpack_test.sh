#!/usr/bin/env bash
# kvpack end to end: pack, list and verify round trips, reproducible bytes for any number
# of jobs, corrupt packages, launchers (which marker is the built-in package's, an invalid
# built-in package, the program the launcher would start), names and program paths the
# launcher would skip or refuse, names shown escaped, brand (its output and its refusals),
# an output that is one of the inputs, inputs too large to hold, and every kind of bad
# input (exit status 2, one line on standard error, no output file and no temporary left
# behind).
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
  KV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kvpack-test.XXXXXX")
  trap 'chmod -R u+rwx "$KV_TMP" 2>/dev/null; rm -rf "$KV_TMP"' EXIT
fi
# Everything runs inside the scratch folder with relative paths, which mean the same to a
# native program and to one under Wine.
cd "$KV_TMP"

# kvp ARGS...: runs the packer under test; its status, stdout and stderr land in
# $status, out.txt and err.txt. It is stopped after $KVP_TIMEOUT seconds (default 240).
kvp() {
  local runner=()
  [ -z "$WINE_MODE" ] || runner=("$KV_ROOT/scripts/wine-run")
  set +e
  timeout "${KVP_TIMEOUT:-240}" "${runner[@]}" "$KVPACK" "$@" >out.txt 2>err.txt
  status=$?
  set -e
}
HERE=$(cd "$(dirname "$0")" && pwd)
# package_tool ARGS...: package fixtures (see package_tool.py); make_launcher ARGS...: PE
# images laid out like launchers (see make_launcher.py).
package_tool() { python3 "$HERE/package_tool.py" "$@"; }
make_launcher() { python3 "$HERE/make_launcher.py" "$@"; }
# fake_program FILE [TEXT]: a file that starts as a Windows program does (kvpack pack takes
# it as --exe), followed by TEXT and a line feed (see fake_program.py).
fake_program() { python3 "$HERE/../e2e/fake_program.py" "$@"; }
# The entry lines of `kvpack list` as tests/e2e/fault_lib.sh reads them: "offset compressed
# md5  name" (any two numbers before the MD5 text).
listed_names() { sed -n -E 's/^ *[0-9]+ +[0-9]+ +[0-9a-f]{32}  (.*)$/\1/p' "$1"; }
line_count() { awk 'END { print NR }' "$1"; }
leftovers() { find "$1" -maxdepth 1 -name '*.kvpack-*' | wc -l; }

# --- The fixture: sub-folders, an empty file, non-ASCII names, a name with blanks, a
# hidden file, an empty folder, text that compresses and random bytes that do not.
mkdir -p app/bin app/assets/img app/données/ñ app/empty-folder
fake_program app/bin/Prog.exe 'pretend program'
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

# sum_sizes FOLDER: the bytes of all files below FOLDER.
sum_sizes() { find "$1" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }
size_of() { wc -c < "$1" | tr -d ' '; }
# besides_notes FILE: the lines of a pack's standard error other than the note on app's
# empty folder (which every pack of app gives).
besides_notes() { grep -v '^kvpack pack: note: empty folder ' "$1" || true; }
# summary_re WHAT IN OUT: the summary line of pack and verify as an extended regex.
summary_re() { printf '^%s: %s bytes in, %s bytes out, ratio [0-9]+\\.[0-9]{3}, [0-9]+\\.[0-9]{2} s$' "$1" "$2" "$3"; }

# --- Round trip at the default quality and window.
kvp pack app --exe bin/Prog.exe -o pkg.kvpkg
kv_expect_eq "pack: exit status" 0 "$status"
files=$(find app -type f | wc -l)
# No progress line when standard error is not a terminal: its only line is the note on
# the empty folder, named as the walk met it (with '\' under Windows). The summary line on
# standard output: files, the content's bytes, the package's bytes, their ratio, the time.
kv_expect_eq "pack: a note on the empty folder, and nothing else" \
  "kvpack pack: note: empty folder app/empty-folder is not packed (a package holds only files)" "$(tr '\\' / < err.txt)"
kv_expect_eq "pack: one summary line" 1 "$(line_count out.txt)"
kv_check "pack: the summary counts files, content and package bytes" \
  grep -qE "$(summary_re "$files files packed" "$(sum_sizes app)" "$(size_of pkg.kvpkg)")" out.txt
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
  "$REFERENCE" pack app --exe bin/Prog.exe -o reference.kvpkg >/dev/null
  kv_check "kvpack.exe writes the same bytes as the native packer" cmp -s pkg.kvpkg reference.kvpkg
fi

kvp list pkg.kvpkg
kv_expect_eq "list: exit status" 0 "$status"
kv_expect_eq "list: header, column line, one line per file, executable" $((files + 3)) "$(line_count out.txt)"
kv_expect_eq "list: package header" "package: $files entries, $(wc -c < pkg.kvpkg | tr -d ' ') bytes at offset 0" "$(head -n 1 out.txt)"
kv_expect_eq "list: column line without decoded sizes" \
  "      offset   compressed  md5                               name" "$(sed -n 2p out.txt)"
kv_expect_eq "list: every entry line reads as the end-to-end tests read it" "$files" "$(listed_names out.txt | wc -l)"
# entry NAME: the list line of that entry, as "offset compressed md5".
entry() { NAME=$1 awk 'substr($0, 62) == ENVIRON["NAME"] { print $1, $2, $3 }' out.txt; }
# The first entry, .\.hidden, has its stream after the magic, its name and two lengths.
kv_expect_eq "list: offset of the first stream, its size and MD5" \
  "$((8 + 4 + 9 + 4)) $(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(int.from_bytes(d[21:25],"big"))' pkg.kvpkg) $(md5sum < app/.hidden | cut -c1-32)" \
  "$(entry '.\.hidden')"
kv_expect_eq "list: non-ASCII name as it is" 1 "$(entry '.\données\ñ\καλημέρα.txt' | wc -l)"
kv_expect_eq "list: name with blanks" 1 "$(entry '.\a name with blanks.txt' | wc -l)"
kv_expect_eq "list: executable line" 'executable: .\bin\Prog.exe' "$(tail -n 1 out.txt)"
kv_check "list: random bytes take at most their size and a few bytes (stored)" \
  test "$(entry '.\assets\img\noise.bin' | cut -d' ' -f2)" -le $(( $(size_of app/assets/img/noise.bin) + 8 ))
# Byte-wise order of the relative paths: upper case before lower case, '.' before 'b'.
kv_expect_eq "list: byte-wise order" \
  '.\.hidden|.\A|.\B.txt|.\a name with blanks.txt|.\assets\img\noise.bin|.\assets\numbers.txt' \
  "$(sed -n '3,8p' out.txt | cut -c62- | paste -sd '|')"
listed_names out.txt > names.txt

kvp list --sizes pkg.kvpkg
kv_expect_eq "list --sizes: exit status" 0 "$status"
kv_expect_eq "list --sizes: column line" \
  "      offset   compressed      decoded  md5                               name" "$(sed -n 2p out.txt)"
# sized_entry NAME: the list --sizes line of that entry, as "compressed decoded md5".
sized_entry() { NAME=$1 awk 'substr($0, 75) == ENVIRON["NAME"] { print $2, $3, $4 }' out.txt; }
kv_expect_eq "list --sizes: empty file: 1-byte stream, 0 bytes, MD5 of nothing" \
  "1 0 d41d8cd98f00b204e9800998ecf8427e" "$(sized_entry '.\empty.txt')"
kv_expect_eq "list --sizes: decoded size and MD5 of a text file" \
  "$(wc -c < app/assets/numbers.txt | tr -d ' ') $(md5sum < app/assets/numbers.txt | cut -c1-32)" \
  "$(sized_entry '.\assets\numbers.txt' | cut -d' ' -f2-)"
kv_expect_eq "list --sizes: the same entries in the same order" "$(cat names.txt)" "$(sed -n '3,$p' out.txt | sed '$d' | cut -c75-)"
kvp list pkg.kvpkg --sizes
kv_expect_eq "list: --sizes after the file" 0 "$status"
kvp list --sizes
kv_expect_eq "list --sizes without a file: exit status 2" 2 "$status"
kvp list --size pkg.kvpkg
kv_expect_eq "list with an unknown option: exit status 2" 2 "$status"
kv_expect_eq "list with an unknown option: one line" 1 "$(line_count err.txt)"
kvp list pkg.kvpkg pkg.kvpkg
kv_expect_eq "list with two files: exit status 2" 2 "$status"

# A few kilobytes that decode to 16 GiB: the listing reads no stream, so it takes no time.
package_tool bomb bomb.kvpkg --gib 16 --exe '.\bomb.bin'
KVP_TIMEOUT=30 kvp list bomb.kvpkg
kv_expect_eq "list: a 16 GiB stream of $(wc -c < bomb.kvpkg | tr -d ' ') bytes is listed at once" 0 "$status"
kv_expect_eq "list: the bomb's entry" '.\bomb.bin' "$(listed_names out.txt)"

# stream_bytes LISTING: the compressed sizes in a `kvpack list` output, added up.
stream_bytes() { awk 'length($3) == 32 && $3 ~ /^[0-9a-f]+$/ { n += $2 } END { print n + 0 }' "$1"; }
kvp list pkg.kvpkg
streams=$(stream_bytes out.txt)
kvp verify pkg.kvpkg
kv_expect_eq "verify: good package, exit status" 0 "$status"
[ "$status" = 0 ] || cat err.txt >&2
kv_expect_eq "verify: good package, one summary line" 1 "$(line_count out.txt)"
kv_check "verify: good package, the summary counts entries, stream and content bytes" \
  grep -qE "$(summary_re "$files entries OK" "$streams" "$(sum_sizes app)")" out.txt
kv_expect_eq "verify: good package, no error lines" "" "$(cat err.txt)"
kvp verify --quiet pkg.kvpkg
kv_expect_eq "verify --quiet: exit status" 0 "$status"
kv_expect_eq "verify --quiet: no output" "" "$(cat out.txt err.txt)"
kvp pack app --exe bin/Prog.exe -o quiet.kvpkg --quiet
kv_expect_eq "pack --quiet: exit status" 0 "$status"
kv_expect_eq "pack --quiet: no summary line" "" "$(cat out.txt)"
kv_expect_eq "pack --quiet: the note on the empty folder alone on standard error" "" "$(besides_notes err.txt)"
kv_check "pack --quiet: the same package" cmp -s pkg.kvpkg quiet.kvpkg
kvp verify solo-missing.kvpkg --quiet
kv_expect_eq "verify --quiet: a failure still says why" 1 "$(line_count err.txt)"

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
fake_program solo/only.exe
kvp pack solo --exe only.exe -o solo.kvpkg
kvp verify solo.kvpkg
kv_expect_eq "single file package verifies" 0 "$status"

# --- Content that Brotli cannot shrink is stored as it is (uncompressed meta-blocks of
# at most 16 MiB, which every Brotli decoder reads): at most its size and a few bytes.
# A file of random bytes over 16 MiB (two meta-blocks), a small one (compressed whole,
# then the stored form kept as the smaller), and one that mixes text and random bytes
# (compressed, and still no larger than stored).
mkdir -p stored
head -c $((16 * 1024 * 1024 + 1)) /dev/urandom > stored/random-16m.bin
head -c 4000 /dev/urandom > stored/random-small.bin
{ seq 1 100000; head -c 600000 /dev/urandom; seq 1 100000; } > stored/mixed.bin
cp app/bin/Prog.exe stored/run.exe
kvp pack stored --exe run.exe -o stored.kvpkg --quality 5
kv_expect_eq "stored: pack exit status" 0 "$status"
kvp list stored.kvpkg
for f in random-16m.bin random-small.bin mixed.bin; do
  kv_check "stored: $f takes at most its size and 8 bytes" \
    test "$(entry ".\\$f" | cut -d' ' -f2)" -le $(( $(size_of "stored/$f") + 8 ))
done
kv_check "stored: the mixed file's text still shrinks it" \
  test "$(entry '.\mixed.bin' | cut -d' ' -f2)" -lt $(( $(size_of stored/mixed.bin) - 500000 ))
kvp verify stored.kvpkg
kv_expect_eq "stored: verify" 0 "$status"
if [ -n "$CHECKER" ]; then
  set +e; "$CHECKER" stored.kvpkg stored '.\run.exe' >check.txt 2>&1; check=$?; set -e
  kv_expect_eq "stored: every entry decodes to its file with Brotli's own decoder" 0 "$check"
  [ "$check" -eq 0 ] || cat check.txt >&2
fi
if [ -n "$REFERENCE" ]; then
  "$REFERENCE" pack stored --exe run.exe -o stored-reference.kvpkg --quality 5 >/dev/null
  kv_check "stored: kvpack.exe writes the same bytes as the native packer" cmp -s stored.kvpkg stored-reference.kvpkg
fi

# --- The stream cache: a file whose content and settings are unchanged is taken from the
# cache, and the package has the same bytes with the cache, without it and from it.
# cache_entries FOLDER: the complete entries in a cache folder; temporaries: the others.
cache_entries() { find "$1" -maxdepth 1 -name '*.br' | wc -l; }
temporaries() { find "$1" -maxdepth 1 ! -name '*.br' -type f | wc -l; }
distinct=$(find app -type f -exec md5sum {} + | cut -c1-32 | sort -u | wc -l)
# pack_ok NAME ARGS...: a run of the packer that must succeed and say nothing on standard
# error but the note on the empty folder.
pack_ok() {
  local name=$1
  shift
  kvp "$@"
  kv_expect_eq "$name: exit status" 0 "$status"
  kv_expect_eq "$name: nothing on standard error" "" "$(besides_notes err.txt)"
}
pack_ok "cache, cold" pack app --exe bin/Prog.exe -o cache-cold.kvpkg --cache cache
kv_check "cache, cold: nothing from the cache" grep -qE "^$files files packed, 0 from the cache: " out.txt
kv_expect_eq "cache, cold: one entry per distinct content" "$distinct" "$(cache_entries cache)"
kv_expect_eq "cache, cold: no temporary left" 0 "$(temporaries cache)"
pack_ok "cache, warm" pack app --exe bin/Prog.exe -o cache-warm.kvpkg --cache=cache
kv_check "cache, warm: every file from the cache" grep -qE "^$files files packed, $files from the cache: " out.txt
pack_ok "--no-cache" pack app --exe bin/Prog.exe -o cache-off.kvpkg --cache cache --no-cache
kv_check "--no-cache: no cache in the summary" grep -qE "^$files files packed: " out.txt
for f in cache-cold cache-warm cache-off; do
  kv_check "cache: $f.kvpkg has the bytes of a pack without a cache" cmp -s pkg.kvpkg $f.kvpkg
done
pack_ok "--no-cache first" pack app --exe bin/Prog.exe -o cache-off2.kvpkg --no-cache --cache unused-cache
kv_check "--no-cache before --cache: no cache folder made" test ! -e unused-cache
pack_ok "cache, quality 3" pack app --exe bin/Prog.exe -o cache-q3.kvpkg --cache cache --quality 3
kv_check "cache: another quality takes nothing from the cache" grep -qE "^$files files packed, 0 from the cache: " out.txt
pack_ok "quality 3" pack app --exe bin/Prog.exe -o cache-q3-fresh.kvpkg --quality 3
kv_check "cache: another quality, the bytes of a fresh pack" cmp -s cache-q3.kvpkg cache-q3-fresh.kvpkg

# One file changed: only that file is compressed again.
cp -r app app-edit
echo "one more line" >> app-edit/assets/numbers.txt
pack_ok "cache, one file changed" pack app-edit --exe bin/Prog.exe -o edit-cached.kvpkg --cache cache
kv_check "cache, one file changed: every other file from the cache" \
  grep -qE "^$files files packed, $((files - 1)) from the cache: " out.txt
pack_ok "one file changed, no cache" pack app-edit --exe bin/Prog.exe -o edit-fresh.kvpkg
kv_check "cache, one file changed: the bytes of a fresh pack" cmp -s edit-cached.kvpkg edit-fresh.kvpkg

# Entries that fail the check (decode completely to the content's size and MD5) are not
# used, and are replaced: one cut short, one overwritten with other bytes, and one that
# holds another file's valid stream.
cache_entry() { ls cache/"$(md5sum < "$1" | cut -c1-32)-$(size_of "$1")"-q11-*.br; }
cut_short=$(cache_entry app/assets/numbers.txt)
head -c 100 "$cut_short" > cut.tmp && mv cut.tmp "$cut_short"
printf 'not a stream at all' > "$(cache_entry app/assets/part1.txt)"
cp "$(cache_entry app/assets/part3.txt)" "$(cache_entry app/assets/part2.txt)"
pack_ok "cache, bad entries" pack app --exe bin/Prog.exe -o cache-bad.kvpkg --cache cache
kv_check "cache, bad entries: not used" grep -qE "^$files files packed, $((files - 3)) from the cache: " out.txt
kv_check "cache, bad entries: the bytes of a pack without a cache" cmp -s pkg.kvpkg cache-bad.kvpkg
pack_ok "cache, bad entries replaced" pack app --exe bin/Prog.exe -o cache-repaired.kvpkg --cache cache
kv_check "cache, bad entries: replaced" grep -qE "^$files files packed, $files from the cache: " out.txt

# An entry whose stream announces a larger window than the pack's is not used either (the
# launcher would need that window's memory to decode it), and is replaced: the window-24
# stream of a file planted under its window-16 name.
pack_ok "window 16" pack app --exe bin/Prog.exe -o w16-fresh.kvpkg --window 16
pack_ok "cache, window 16" pack app --exe bin/Prog.exe -o w16-cold.kvpkg --window 16 --cache cache
kv_check "cache, window 16: the bytes of a pack without a cache" cmp -s w16-fresh.kvpkg w16-cold.kvpkg
wide=$(ls cache/"$(md5sum < app/assets/numbers.txt | cut -c1-32)-$(size_of app/assets/numbers.txt)"-q11-w24-*.br)
# Its first four bits: "1" and WBITS - 17 = 7.
kv_expect_eq "cache: the planted stream announces a 16 MiB window (WBITS 24)" 15 \
  "$(( 0x$(od -An -tx1 -N1 "$wide" | tr -d ' ') & 15 ))"
cp "$wide" "${wide/-w24-/-w16-}"
pack_ok "cache, a larger window planted" pack app --exe bin/Prog.exe -o w16-planted.kvpkg --window 16 --cache cache
kv_check "cache, a larger window planted: not used" grep -qE "^$files files packed, $((files - 1)) from the cache: " out.txt
kv_check "cache, a larger window planted: the bytes of a pack without a cache" cmp -s w16-fresh.kvpkg w16-planted.kvpkg
pack_ok "cache, a larger window replaced" pack app --exe bin/Prog.exe -o w16-repaired.kvpkg --window 16 --cache cache
kv_check "cache, a larger window: replaced" grep -qE "^$files files packed, $files from the cache: " out.txt

# A cache folder that cannot be made: one warning line, and the pack goes on.
kvp pack app --exe bin/Prog.exe -o cache-unusable.kvpkg --cache app/empty.txt/cache
kv_expect_eq "cache folder under a file: exit status 0" 0 "$status"
kv_expect_eq "cache folder under a file: one warning line" 1 "$(besides_notes err.txt | line_count /dev/stdin)"
kv_check "cache folder under a file: says so" grep -q '^kvpack pack: warning: the stream cache .*empty.txt' err.txt
kv_check "cache folder under a file: the package all the same" cmp -s pkg.kvpkg cache-unusable.kvpkg

# Packs running at once share one cache folder: each writes complete entries only.
runner=()
[ -z "$WINE_MODE" ] || runner=("$KV_ROOT/scripts/wine-run")
for i in 1 2 3; do
  timeout 240 "${runner[@]}" "$KVPACK" pack app --exe bin/Prog.exe -o shared$i.kvpkg --cache shared-cache \
    >shared$i.out 2>shared$i.err &
done
wait
for i in 1 2 3; do
  kv_check "cache shared by packs at once: pack $i wrote the same bytes" cmp -s pkg.kvpkg shared$i.kvpkg
  kv_expect_eq "cache shared by packs at once: pack $i said nothing on standard error" "" "$(besides_notes shared$i.err)"
done
kv_expect_eq "cache shared by packs at once: one entry per distinct content" "$distinct" "$(cache_entries shared-cache)"
kv_expect_eq "cache shared by packs at once: no temporary left" 0 "$(temporaries shared-cache)"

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
    if name == '.\\assets\\part4.txt':            # three bytes after the end of the stream
        data[at + d:at + d] = b'\0\1\2'
        data[at - 4:at] = (d + 3).to_bytes(4, 'big')
        d += 3
    p = at + d + 32
open(sys.argv[2], 'wb').write(data)
EOF
kvp verify corrupt.kvpkg
kv_expect_eq "verify: corrupt package, exit status" 1 "$status"
kv_expect_eq "verify: one line per bad entry" 5 "$(line_count err.txt)"
for name in 'assets\numbers.txt' 'assets\part2.txt' 'assets\part4.txt' 'A' 'b'; do
  kv_check "verify: bad entry .\\$name named" grep -qF "bad entry .\\$name: " err.txt
done
kv_check "verify: digest mismatch shows both texts" \
  grep -qF "bad entry .\\A: MD5 text 00000000000000000000000000000000 differs from the content's 0cc175b9c0f1b6a831c399e269772661" err.txt
kv_check "verify: bytes after the end of a stream are a fault" \
  grep -qF 'bad entry .\assets\part4.txt: 3 bytes after the end of the Brotli stream' err.txt
kvp list --sizes corrupt.kvpkg
kv_expect_eq "list: corrupt package still lists" 0 "$status"
kv_expect_eq "list --sizes: a stream that does not decode shows ?" "?" "$(sized_entry '.\assets\numbers.txt' | cut -d' ' -f2)"

# --- Launchers: the built-in package sits in read-only data behind a marker and its
# length (make_launcher.py). Copies of the marker where a launcher never has its own
# (writable data, code, an odd offset, a resource section, after the sections, behind the
# real block, or with a length past the section) hold another valid package, solo.kvpkg,
# and are never taken.
make_launcher -o fake-launcher.exe --builtin pkg.kvpkg --decoy solo.kvpkg
offset=$(python3 -c "import sys; d=open('fake-launcher.exe','rb').read(); print(d.index(open('pkg.kvpkg','rb').read()))")
kvp list fake-launcher.exe
kv_expect_eq "launcher: list exit status" 0 "$status"
kv_expect_eq "launcher: the marker in read-only data at a 16-byte boundary" \
  "built-in package: $files entries, $(wc -c < pkg.kvpkg | tr -d ' ') bytes at offset $offset" "$(head -n 1 out.txt)"
kv_expect_eq "launcher: only the built-in package" 1 "$(grep -c 'entries, ' out.txt)"
kvp verify fake-launcher.exe
kv_expect_eq "launcher: verify" 0 "$status"
kv_check "launcher: verify summary" grep -qE "$(summary_re "$files entries OK" "$streams" "$(sum_sizes app)")" out.txt

# A built-in package that is not a valid one is the launcher's all the same (it stops
# with "bin file is not valid!"): never passed over for a later copy of the marker.
printf 'korvalin-not-pkg' > not-a-package.bin
make_launcher -o invalid-builtin.exe --builtin not-a-package.bin --decoy solo.kvpkg
offset=$(python3 -c "import sys; d=open('invalid-builtin.exe','rb').read(); print(d.index(b'korvalin-not-pkg'))")
invalid_line="built-in package: not a valid package, 16 bytes at offset $offset; the launcher stops with Error: \"bin file is not valid!\""
kvp list invalid-builtin.exe
kv_expect_eq "invalid built-in package: list exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package: list says so, then the defaults of a launcher without settings" \
  "$invalid_line"$'\n\n'"app id: none, the install folder is named for the program"$'\n'"name modes: on" "$(cat out.txt)"
kvp verify invalid-builtin.exe
kv_expect_eq "invalid built-in package: verify exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package: verify names it" \
  "kvpack verify: built-in package: not a valid package (16 bytes at offset $offset); the launcher stops with Error: \"bin file is not valid!\"" \
  "$(cat err.txt)"
kv_expect_eq "invalid built-in package: no summary" "" "$(cat out.txt)"
# With a valid overlay: the launcher still stops, so verify still fails. attach needs
# --force: it refuses an overlay the launcher could not merge.
kvp attach invalid-builtin.exe solo.kvpkg -o invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package: attach refused" 2 "$status"
kv_expect_eq "invalid built-in package: attach says why" \
  "kvpack attach: solo.kvpkg: the launcher would stop with Error: \"bin file is not valid!\" (--force attaches all the same)" \
  "$(cat err.txt)"
kvp attach invalid-builtin.exe solo.kvpkg -o invalid-builtin-overlay.exe --force
kv_expect_eq "invalid built-in package: attach" 0 "$status"
kvp list invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package, overlay: list exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package, overlay: list says so" "$invalid_line" "$(head -n 1 out.txt)"
kv_check "invalid built-in package, overlay: the overlay listed" grep -q '^overlay (KVPKG resource): 1 entries, ' out.txt
kvp verify invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package, overlay: verify exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package, overlay: verify names the built-in package" \
  "kvpack verify: built-in package: not a valid package (16 bytes at offset $offset); the launcher stops with Error: \"bin file is not valid!\"" \
  "$(cat err.txt)"

# No marker where a launcher keeps its package: no built-in package. A file that is not a
# PE image is no launcher, whatever it holds; nor is kvpack itself, which holds the marker
# text.
make_launcher -o no-builtin.exe --decoy solo.kvpkg
python3 - pkg.kvpkg not-pe.exe <<'EOF'
import sys, struct
pkg = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b'MZ' + b'\0' * 126 + b'kvpkg-builtin-v1' + struct.pack('<Q', len(pkg)) + pkg)
EOF
cp "$KVPACK" kvpack-itself
for cmd in list verify; do
  for file in no-builtin.exe not-pe.exe kvpack-itself; do
    kvp $cmd $file
    kv_expect_eq "$cmd $file: exit status 2" 2 "$status"
    kv_check "$cmd $file: neither a package nor a launcher" grep -q 'is neither a package nor a launcher with a built-in package' err.txt
    kv_expect_eq "$cmd $file: one line" 1 "$(line_count err.txt)"
  done
done

# The program the launcher would start: the built-in package's, or the overlay's.
package_tool rename solo.kvpkg unsafe-exe.kvpkg --exe '..\evil.exe'
make_launcher -o unsafe-builtin.exe --builtin unsafe-exe.kvpkg --decoy solo.kvpkg
kvp verify unsafe-builtin.exe
kv_expect_eq "built-in program path unsafe: verify exit status 1" 1 "$status"
kv_expect_eq "built-in program path unsafe: named" \
  "kvpack verify: built-in package: the program path '..\\evil.exe' is unsafe; the launcher refuses to start it" "$(cat err.txt)"
kvp attach unsafe-builtin.exe solo.kvpkg -o unsafe-builtin-overlay.exe
kvp verify unsafe-builtin-overlay.exe
kv_expect_eq "built-in program path unsafe, overlay's program started: verify" 0 "$status"
# attach refuses an unsafe program path, so the overlay's is written over a safe one of
# the same length after attaching (the resource keeps its size).
package_tool rename solo.kvpkg placeholder.kvpkg --exe '.\xxxxxxx.exe'
# patch FILE OLD NEW: the one copy of OLD in FILE replaced by NEW, of the same length.
patch() {
  python3 - "$@" <<'EOF'
import os, sys
path, old, new = sys.argv[1], os.fsencode(sys.argv[2]), os.fsencode(sys.argv[3])
d = open(path, 'rb').read()
assert len(old) == len(new) and d.count(old) == 1, (old, d.count(old))
open(path, 'wb').write(d.replace(old, new))
EOF
}
for base in fake-launcher no-builtin; do
  force=()
  [ $base = fake-launcher ] || force=(--force)  # no launcher: attach refuses it without --force
  kvp attach $base.exe placeholder.kvpkg -o $base-unsafe-overlay.exe "${force[@]}"
  patch $base-unsafe-overlay.exe 'korvalin.\xxxxxxx.exe' 'korvalin..\evil\a.exe'
  kvp verify $base-unsafe-overlay.exe
  kv_expect_eq "$base, overlay's program path unsafe: verify exit status 1" 1 "$status"
  kv_expect_eq "$base, overlay's program path unsafe: named" \
    "kvpack verify: overlay (KVPKG resource): the program path '..\\evil\\a.exe' is unsafe; the launcher refuses to start it" \
    "$(cat err.txt)"
done
patch fake-launcher-unsafe-overlay.exe 'korvalin..\evil\a.exe' $'korvalin      \t      '
kvp verify fake-launcher-unsafe-overlay.exe
kv_expect_eq "overlay's program path blank: verify exit status 1" 1 "$status"
kv_expect_eq "overlay's program path blank: named" \
  "kvpack verify: overlay (KVPKG resource): the executable path is blank; the launcher stops with Error: \"KVPKG resource has no executable\"" \
  "$(cat err.txt)"

if [ -n "$LAUNCHER" ]; then
  cp "$LAUNCHER" launcher.exe
  kvp list launcher.exe
  kv_expect_eq "built launcher: list exit status" 0 "$status"
  kv_check "built launcher: built-in package found" grep -q '^built-in package: ' out.txt
  kv_expect_eq "built launcher: executable, then the defaults of a launcher without settings" \
    'executable: .\Brindlecastor.exe||app id: none, the install folder is named for the program|name modes: on' \
    "$(tail -n 4 out.txt | paste -sd '|')"
  kvp verify launcher.exe
  kv_expect_eq "built launcher: verify" 0 "$status"
  kvp attach launcher.exe solo.kvpkg -o launcher-overlay.exe
  kvp verify launcher-overlay.exe
  kv_expect_eq "built launcher with an overlay: verify" 0 "$status"
  kvp attach launcher.exe placeholder.kvpkg -o launcher-unsafe.exe
  patch launcher-unsafe.exe 'korvalin.\xxxxxxx.exe' 'korvalin..\evil\a.exe'
  kvp verify launcher-unsafe.exe
  kv_expect_eq "built launcher, overlay's program path unsafe: verify exit status 1" 1 "$status"
  kv_check "built launcher, overlay's program path unsafe: named" \
    grep -qF "overlay (KVPKG resource): the program path '..\\evil\\a.exe' is unsafe" err.txt
fi

# --- Configuration-only overlays: pack --base takes a program the folder does not hold
# when the base package (a package file, or a launcher's built-in one) has it as its own
# program; attach refuses a package whose program is in neither package, and an image that
# is not a launcher, unless --force.
mkdir -p config
printf 'colour = blue\n' > config/settings.ini
printf 'licence key\n' > config/licence.txt
kvp pack config --exe bin/Prog.exe --base fake-launcher.exe -o config.kvpkg
kv_expect_eq "pack --base launcher: exit status" 0 "$status"
kvp list config.kvpkg
kv_expect_eq "pack --base launcher: the two files only" '.\licence.txt|.\settings.ini' "$(listed_names out.txt | paste -sd '|')"
kv_expect_eq "pack --base launcher: the base's program" 'executable: .\bin\Prog.exe' "$(tail -n 1 out.txt)"
kvp pack config --exe BIN/prog.EXE --base pkg.kvpkg -o config-from-package.kvpkg
kv_expect_eq "pack --base package, the program in other letter case: exit status" 0 "$status"
kv_check "pack --base package: the same package, with the base's spelling" cmp -s config.kvpkg config-from-package.kvpkg
kvp attach fake-launcher.exe config.kvpkg -o config-launcher.exe
kv_expect_eq "attach a configuration-only overlay: exit status" 0 "$status"
kvp verify config-launcher.exe
kv_expect_eq "attach a configuration-only overlay: verify" 0 "$status"
kvp pack config --exe bin/Prog.exe -o bad-config.kvpkg
kv_expect_eq "pack without --base: the program must be in the folder" 2 "$status"
kvp pack config --exe Other.exe --base fake-launcher.exe -o bad-config.kvpkg
kv_expect_eq "pack --base, a program the base does not start: exit status" 2 "$status"
kv_expect_eq "pack --base, a program the base does not start: one line naming the base's program" \
  "kvpack pack: --exe 'Other.exe' is not a regular file inside config, nor the program of the base package (.\bin\Prog.exe)" \
  "$(cat err.txt)"
kv_check "pack --base refused: no output" test ! -e bad-config.kvpkg
for base in no-builtin.exe invalid-builtin.exe missing.exe; do
  kvp pack config --exe bin/Prog.exe --base $base -o bad-config.kvpkg
  kv_expect_eq "pack --base $base: exit status" 2 "$status"
  kv_expect_eq "pack --base $base: one line" 1 "$(line_count err.txt)"
  kv_check "pack --base $base: names --base" grep -q '^kvpack pack: --base: ' err.txt
done
kvp pack config --exe bin/Prog.exe --base config.kvpkg -o config.kvpkg
kv_expect_eq "pack --base -o the base: refused" 2 "$status"
# The program in neither package: refused, and written with --force.
printf 'korvalinkorvalin' > empty.kvpkg
make_launcher -o empty-launcher.exe --builtin empty.kvpkg
kvp attach empty-launcher.exe config.kvpkg -o ghost.exe
kv_expect_eq "attach, program in neither package: exit status" 2 "$status"
kv_expect_eq "attach, program in neither package: one line" \
  "kvpack attach: config.kvpkg: its program .\bin\Prog.exe is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start (--force attaches all the same)" \
  "$(cat err.txt)"
kv_check "attach, program in neither package: no output" test ! -e ghost.exe
kvp attach empty-launcher.exe config.kvpkg -o ghost.exe --force
kv_expect_eq "attach --force, program in neither package: exit status" 0 "$status"
kvp verify ghost.exe
kv_expect_eq "verify, program in neither package: exit status" 1 "$status"
kv_expect_eq "verify, program in neither package: one line naming the program" \
  "kvpack verify: overlay (KVPKG resource): its program .\bin\Prog.exe is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start" \
  "$(cat err.txt)"
kvp attach no-builtin.exe solo.kvpkg -o not-a-launcher.exe
kv_expect_eq "attach to an image without a built-in package: exit status" 2 "$status"
kv_check "attach to an image without a built-in package: says so" \
  grep -q '^kvpack attach: no-builtin.exe carries no built-in package: it is not a launcher' err.txt
kv_check "attach to an image without a built-in package: no output" test ! -e not-a-launcher.exe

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

# An output that cannot be written is refused before anything else, with one line naming
# the fix: nothing is compressed (no stream reaches the cache), nothing is left in the
# output's folder. attach, detach and brand check their output the same way.
mkdir -p out-checks/a-folder
printf 'a file\n' > out-checks/a-file.txt
# expect_output_refused NAME PATTERN ARGS...: kvpack ARGS (with --cache out-cache for
# pack) fails as expect_bad says, its line (with '\' read as '/') is
# "kvpack <command>: <PATTERN>" (an extended regular expression), and out-checks and
# out-cache are as they were.
expect_output_refused() {
  local name=$1 pattern=$2 before
  shift 2
  before=$(ls -AR out-checks)
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: names the fix" 1 "$(tr '\\' / < err.txt | grep -cxE -- "kvpack $1: $pattern")"
  kv_expect_eq "$name: nothing compressed" 0 "$(find out-cache -type f 2>/dev/null | wc -l)"
  kv_expect_eq "$name: nothing left in the output's folder" "$before" "$(ls -AR out-checks)"
  [ -z "${KV_SHOW:-}" ] || cat err.txt
}
missing_fix='the folder out-checks/missing does not exist \(make it first\)'
output_cases=(
  "pack -o into a missing folder|cannot write out-checks/missing/out.kvpkg: $missing_fix|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/missing/out.kvpkg"
  "pack -o two folders deep into nothing|cannot write out-checks/m1/m2/out.kvpkg: the folder out-checks/m1/m2 does not exist \(make it first\)|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/m1/m2/out.kvpkg"
  "pack -o a folder|cannot write out-checks/a-folder: it is a folder \(name a file inside it\)|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/a-folder"
  "pack -o below a file|cannot write out-checks/a-file.txt/out.kvpkg: out-checks/a-file.txt is not a folder|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/a-file.txt/out.kvpkg"
  "pack -o into a missing folder, the input folder missing too|cannot write out-checks/missing/out.kvpkg: $missing_fix|pack no-such-folder --exe bin/Prog.exe -o out-checks/missing/out.kvpkg"
  "attach -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|attach fake-launcher.exe solo.kvpkg -o out-checks/missing/out.exe"
  "attach -o a folder|cannot write out-checks/a-folder: it is a folder \(name a file inside it\)|attach fake-launcher.exe solo.kvpkg -o out-checks/a-folder"
  "detach -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|detach fake-launcher.exe -o out-checks/missing/out.exe"
  "brand -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|brand fake-launcher.exe --company X -o out-checks/missing/out.exe"
  "brand -o into a missing folder, nothing to change|cannot write out-checks/missing/out.exe: $missing_fix|brand fake-launcher.exe -o out-checks/missing/out.exe"
)
for entry in "${output_cases[@]}"; do
  IFS='|' read -r name pattern arguments <<<"$entry"
  read -r -a arguments <<<"$arguments"
  expect_output_refused "$name" "$pattern" "${arguments[@]}"
done
# A folder that refuses new files. Root writes anywhere, so as root kvpack runs without the
# right to override permissions (setpriv), and natively only: under Wine files are opened
# by wineserver, which keeps that right.
mkdir -p out-checks/read-only
chmod 555 out-checks/read-only
bound=()
[ "$(id -u)" != 0 ] || bound=(setpriv --bounding-set=-dac_override,-dac_read_search)
if [ -n "$WINE_MODE" ] && [ ${#bound[@]} != 0 ]; then
  echo "note: pack -o into a read-only folder not checked: root under Wine"
elif "${bound[@]}" sh -c ': > out-checks/read-only/probe' 2>/dev/null; then
  rm -f out-checks/read-only/probe
  echo "note: pack -o into a read-only folder not checked: the folder takes new files all the same"
else
  kvpack_plain=$KVPACK
  if [ ${#bound[@]} != 0 ]; then
    printf '#!/bin/sh\nexec %s %q "$@"\n' "${bound[*]}" "$KVPACK" > kvpack-bound
    chmod +x kvpack-bound
    KVPACK=$KV_TMP/kvpack-bound
  fi
  expect_output_refused "pack -o into a read-only folder" \
    'cannot write out-checks/read-only/out.kvpkg: the folder out-checks/read-only cannot be written to \(write the output elsewhere, or allow writing there\)' \
    pack app --exe bin/Prog.exe --cache out-cache -o out-checks/read-only/out.kvpkg
  KVPACK=$kvpack_plain
fi
chmod 755 out-checks/read-only

# --- Command-line conventions, the same for every command: --help and -h print the
# command's help on standard output (exit status 0); an unknown option is one line on
# standard error naming it, with the command's usage line (exit status 2); --version
# prints the project's version.
version=$(sed -n -E 's/^project\([A-Za-z_]+ VERSION ([0-9.]+)[ )].*/\1/p' "$KV_ROOT/CMakeLists.txt")
kv_check "the project's version is read from CMakeLists.txt" test -n "$version"
for args in --version version; do
  kvp $args
  kv_expect_eq "kvpack $args: exit status 0" 0 "$status"
  kv_expect_eq "kvpack $args: the project's version on standard output" "kvpack $version" "$(cat out.txt)"
  kv_expect_eq "kvpack $args: nothing on standard error" "" "$(cat err.txt)"
done
commands=(pack list verify attach detach brand bundle)
for args in --help -h help; do
  kvp $args
  kv_expect_eq "kvpack $args: exit status 0" 0 "$status"
  kv_expect_eq "kvpack $args: nothing on standard error" "" "$(cat err.txt)"
  for cmd in "${commands[@]}"; do
    kv_expect_eq "kvpack $args: lists $cmd" 1 "$(grep -c "^  kvpack $cmd " out.txt)"
  done
done
for cmd in "${commands[@]}"; do
  kvp $cmd --help
  cp out.txt "help-$cmd.txt"
  kv_expect_eq "$cmd --help: exit status 0" 0 "$status"
  kv_expect_eq "$cmd --help: nothing on standard error" "" "$(cat err.txt)"
  kv_expect_eq "$cmd --help: starts with the usage line" 1 "$(head -n 1 out.txt | grep -c "^usage: kvpack $cmd ")"
  kv_expect_eq "$cmd --help: lists -h and --help" 1 "$(grep -c '^  -h, --help  ' out.txt)"
  kvp $cmd -h
  kv_expect_eq "$cmd -h: exit status 0" 0 "$status"
  kv_check "$cmd -h: the same help as --help" cmp -s out.txt "help-$cmd.txt"
  kvp help $cmd
  kv_expect_eq "help $cmd: exit status 0" 0 "$status"
  kv_check "help $cmd: the same help as $cmd --help" cmp -s out.txt "help-$cmd.txt"
  kvp $cmd --no-such-option
  kv_expect_eq "$cmd --no-such-option: exit status 2" 2 "$status"
  kv_expect_eq "$cmd --no-such-option: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$cmd --no-such-option: one line naming it, with the usage line of --help" \
    "kvpack $cmd: unknown option '--no-such-option' ($(head -n 1 "help-$cmd.txt"))" "$(cat err.txt)"
done
# pack's help shows the defaults: quality 11, window 24, one job per core.
kv_expect_eq "pack --help: --quality's default" 1 "$(grep -cE '^  --quality 0-11 .*\(default: 11\)$' help-pack.txt)"
kv_expect_eq "pack --help: --window's default" 1 "$(grep -cE '^  --window 10-24 .*\(default: 24\)$' help-pack.txt)"
kv_expect_eq "pack --help: --jobs's default" 1 "$(grep -cE '^  --jobs N .*\(default: one per core\)$' help-pack.txt)"
kv_expect_eq "pack --help: --follow-links" 1 "$(grep -c '^  --follow-links ' help-pack.txt)"
# The help wins over anything else on the line; a value that looks like --help is a value.
kvp pack app --fast --jobs 0 -h
kv_expect_eq "pack with bad options and -h: exit status 0" 0 "$status"
kv_check "pack with bad options and -h: the help" cmp -s out.txt help-pack.txt
kvp pack app --exe --help -o bad-out/out.kvpkg
kv_expect_eq "pack --exe --help: --help is the value of --exe" \
  "kvpack pack: --exe '--help' is not a regular file inside app" "$(cat err.txt)"
# Every form of an option: --name=value, -o value, and "--" before an operand.
kvp pack app --exe=bin/Prog.exe --output=forms.kvpkg --quality=11 --window=24 --jobs=2
kv_check "pack with --name=value options: the same bytes" cmp -s pkg.kvpkg forms.kvpkg
kvp list --sizes -- pkg.kvpkg
kv_expect_eq "list -- <file>: exit status 0" 0 "$status"
expect_bad "list --sizes=yes" list --sizes=yes pkg.kvpkg
kv_check "list --sizes=yes: says why" grep -qF -- "--sizes takes no value" err.txt

# --- Strict input: what a package cannot hold faithfully, or the launcher could not use,
# is refused with one line on standard error naming it, exit status 2 and no output file;
# an earlier file at the output path is left as it was.
# expect_refused NAME PATTERN ARGS...: kvpack ARGS (a pack into $O) is refused as
# expect_bad says, its line (with '\' read as '/') matches the extended regular
# expression PATTERN, and run again over an earlier output, it leaves that file alone.
expect_refused() {
  local name=$1 pattern=$2
  shift 2
  expect_bad "$name" "$@"
  kv_expect_eq "$name: names the culprit" 1 "$(tr '\\' / < err.txt | grep -cE -- "$pattern")"
  printf 'an earlier package\n' > $O
  kvp "$@"
  kv_expect_eq "$name, over an earlier output: exit status 2" 2 "$status"
  kv_expect_eq "$name, over an earlier output: left as it was" "an earlier package" "$(cat $O)"
  kv_expect_eq "$name, over an earlier output: no temporary" "out.kvpkg" "$(ls -A bad-out)"
  rm -f $O
}
# strict_case NAME: a folder strict/NAME holding a program App.exe.
strict_case() { mkdir -p "strict/$1"; fake_program "strict/$1/App.exe"; }
mkdir -p outside/dir
printf 'a secret from outside\n' > outside/dir/secret.txt
# Each case: its folder, then the line's pattern and the pack's extra arguments.
strict_case link-out && ln -s ../../outside/dir strict/link-out/config
strict_case link-up && mkdir strict/link-up/sub && ln -s .. strict/link-up/sub/up
strict_case link-grand && ln -s ../.. strict/link-grand/grand
for exe in text mz-only lfanew-past no-pe; do strict_case exe-$exe; done
printf 'not a program\n' > strict/exe-text/Prog.exe
printf 'MZ' > strict/exe-mz-only/Prog.exe
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x00\x10\x00\x00PE\x00\x00'; } > strict/exe-lfanew-past/Prog.exe
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00NE\x00\x00'; } > strict/exe-no-pe/Prog.exe
# A real DLL (mingw-w64 links it), which a program loads and nothing starts; an image whose
# COFF header does not mark it executable (Characteristics 0x0020); a COFF header cut short.
strict_case exe-dll
printf 'int __declspec(dllexport) answer(void) { return 42; }\n' > answer.c
x86_64-w64-mingw32-gcc-posix -shared -o strict/exe-dll/zlib1.dll answer.c
strict_case exe-unmarked
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x64\x86'; head -c 16 /dev/zero; printf '\x20\x00'; } \
  > strict/exe-unmarked/Prog.exe
strict_case exe-coff-cut
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x64\x86'; } > strict/exe-coff-cut/Prog.exe
strict_cases=(
  "link to a folder outside|symbolic link strict/link-out/config leads outside the folder, to .*/outside/dir \(--follow-links|link-out"
  "link to the folder it lies in|symbolic link strict/link-up/sub/up leads back to .*/strict/link-up, a folder it lies in|link-up"
  "link to a folder outside, followed, that holds the folder|symbolic link strict/link-grand/grand leads back to .*[^/], a folder it lies in|link-grand --follow-links"
  "--exe a text file|--exe strict/exe-text/Prog.exe is not a Windows executable: not a PE file \(no \"MZ\" header\)|exe-text --exe Prog.exe"
  "--exe with half a DOS header|--exe strict/exe-mz-only/Prog.exe is not a Windows executable: truncated file|exe-mz-only --exe Prog.exe"
  "--exe whose PE header lies past its end|--exe strict/exe-lfanew-past/Prog.exe is not a Windows executable: not a PE file \(the PE header offset points past the end\)|exe-lfanew-past --exe Prog.exe"
  "--exe without the PE signature|--exe strict/exe-no-pe/Prog.exe is not a Windows executable: not a PE file \(no \"PE\" signature\)|exe-no-pe --exe Prog.exe"
  "--exe a DLL|--exe strict/exe-dll/zlib1.dll is a DLL, not a program: the launcher can only start a program \(an \.exe image\)$|exe-dll --exe zlib1.dll"
  "--exe an image not marked executable|--exe strict/exe-unmarked/Prog.exe is not a Windows executable: its COFF header does not mark it an executable image|exe-unmarked --exe Prog.exe"
  "--exe with half a COFF header|--exe strict/exe-coff-cut/Prog.exe is not a Windows executable: truncated file: the COFF header is incomplete|exe-coff-cut --exe Prog.exe"
)
if [ -z "$WINE_MODE" ]; then
  # Under Wine a link to a file is a plain file, and a broken link or a loop of links is
  # not listed at all; a FIFO or socket is nothing Windows knows.
  strict_case file-link-out && ln -s ../../outside/dir/secret.txt strict/file-link-out/secret.txt
  strict_case loop && ln -s l2 strict/loop/l1 && ln -s l1 strict/loop/l2
  strict_case dangling && ln -s missing strict/dangling/gone
  strict_case fifo && mkfifo strict/fifo/pipe
  strict_case socket && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' strict/socket/sock
  strict_case device && ln -s /dev/null strict/device/null
  strict_case fifo-link && mkfifo outside/pipe && ln -s ../../outside/pipe strict/fifo-link/pipe
  strict_cases+=(
    "link to a file outside|symbolic link strict/file-link-out/secret.txt leads outside the folder, to .*/outside/dir/secret.txt|file-link-out"
    "loop of links|symbolic link strict/loop/l[12] cannot be followed: it leads round in a loop of links|loop"
    "broken link|symbolic link strict/dangling/gone cannot be followed: what it points to does not exist|dangling"
    "FIFO|strict/fifo/pipe is a FIFO \(named pipe\), which a package cannot hold|fifo"
    "socket|strict/socket/sock is a socket, which a package cannot hold|socket"
    "link to a device|symbolic link strict/device/null leads outside the folder, to /dev/null|device"
    "link to a device, followed|symbolic link strict/device/null leads to a character device, which a package cannot hold|device --follow-links"
    "link to a FIFO, followed|symbolic link strict/fifo-link/pipe leads to a FIFO \(named pipe\)|fifo-link --follow-links"
  )
fi
for entry in "${strict_cases[@]}"; do
  IFS='|' read -r name pattern arguments <<<"$entry"
  read -r -a arguments <<<"$arguments"
  folder=strict/${arguments[0]}
  extra=("${arguments[@]:1}")
  [ "${extra[0]:-}" = --exe ] || extra=(--exe App.exe "${extra[@]}")
  KVP_TIMEOUT=30 expect_refused "pack: $name" "^kvpack pack: $pattern" pack "$folder" -o $O "${extra[@]}"
done
# A DLL beside the program is packed as any file.
kvp pack strict/exe-dll --exe App.exe -o with-dll.kvpkg
kv_expect_eq "pack a folder holding a DLL: exit status 0" 0 "$status"
kv_expect_eq "pack a folder holding a DLL: nothing on standard error" "" "$(cat err.txt)"

# Links inside the folder are packed as what they point to, a folder's as its files; a
# chain of links counts by where it ends (here it leaves the folder and comes back).
mkdir -p linked/real/deep
fake_program linked/App.exe
printf 'one\n' > linked/real/deep/one.txt
printf 'two\n' > linked/real/two.txt
ln -s real linked/folder-link
ln -s real/two.txt linked/file-link.txt
ln -s linked/real hop-outside
ln -s ../hop-outside linked/round-trip
kvp pack linked --exe App.exe -o linked.kvpkg
kv_expect_eq "pack through links: exit status 0" 0 "$status"
kv_expect_eq "pack through links: nothing on standard error" "" "$(cat err.txt)"
if [ -n "$CHECKER" ]; then
  set +e; "$CHECKER" linked.kvpkg linked '.\App.exe' >check.txt 2>&1; check=$?; set -e
  kv_expect_eq "pack through links: every entry decodes to the file its link leads to" 0 "$check"
  [ "$check" -eq 0 ] || cat check.txt >&2
fi
if [ -n "$REFERENCE" ]; then
  "$REFERENCE" pack linked --exe App.exe -o linked-reference.kvpkg
  kv_check "pack through links: kvpack.exe writes the same bytes as the native packer" \
    cmp -s linked.kvpkg linked-reference.kvpkg
fi
kvp list linked.kvpkg
kv_expect_eq "pack through links: the entries" \
  '.\App.exe|.\file-link.txt|.\folder-link\deep\one.txt|.\folder-link\two.txt|.\real\deep\one.txt|.\real\two.txt|.\round-trip\deep\one.txt|.\round-trip\two.txt' \
  "$(listed_names out.txt | paste -sd '|')"
kv_expect_eq "pack through links: a linked file's content" \
  "$(md5sum < linked/real/two.txt | cut -c1-32)" "$(entry '.\file-link.txt' | cut -d' ' -f3)"

# --follow-links packs what a link leading outside points to.
kvp pack strict/link-out --exe App.exe -o followed.kvpkg --follow-links
kv_expect_eq "--follow-links: exit status 0" 0 "$status"
kvp list followed.kvpkg
kv_expect_eq "--follow-links: the outside folder's file packed under the link's name" \
  "$(md5sum < outside/dir/secret.txt | cut -c1-32)" "$(entry '.\config\secret.txt' | cut -d' ' -f3)"

# Empty folders are left out, each named in a note; a folder that holds only an empty
# folder is not empty itself.
mkdir -p hollow/a/b hollow/c hollow/d
fake_program hollow/App.exe
printf 'x' > hollow/d/file.txt
kvp pack hollow --exe App.exe -o hollow.kvpkg
kv_expect_eq "empty folders: exit status 0" 0 "$status"
kv_expect_eq "empty folders: one note each, sorted" \
  "kvpack pack: note: empty folder hollow/a/b is not packed (a package holds only files)
kvpack pack: note: empty folder hollow/c is not packed (a package holds only files)" "$(tr '\\' / < err.txt)"
kvp list hollow.kvpkg
kv_expect_eq "empty folders: only the files packed" '.\App.exe|.\d\file.txt' "$(listed_names out.txt | paste -sd '|')"

# --- Names the launcher would skip, and program paths it would refuse to start (the
# path-safety rule, safe_relative_components): verify reports each entry (exit status 1),
# with its name escaped (control characters as \xNN, bidirectional controls as \uNNNN).
package_tool rename pkg.kvpkg unsafe-names.kvpkg --name '.\A' '.\a:b' --name '.\b' $'.\\x\ny' \
  --name '.\B.txt' '.\NUL.txt' --name '.\empty.txt' '.\. .\empty.txt' \
  --name '.\.hidden' $'.\\invoice\xe2\x80\xaetxt.exe:' --name '.\assets\part1.txt' '.\'
kvp verify unsafe-names.kvpkg
kv_expect_eq "verify: names the launcher skips, exit status" 1 "$status"
kv_expect_eq "verify: names the launcher skips, one line each" 6 "$(line_count err.txt)"
for name in '.\a:b' '.\x\x0ay' '.\NUL.txt' '.\. .\empty.txt' '.\invoice\u202etxt.exe:'; do
  kv_check "verify: unsafe name $name reported" \
    grep -qxF "kvpack verify: package: bad entry $name: an unsafe path, which the launcher skips" err.txt
done
kv_check "verify: a name that names no file reported" \
  grep -qxF 'kvpack verify: package: bad entry .\: names no file, which the launcher cannot write' err.txt

# Names Windows cannot hold as written, or the launcher keeps for itself: verify reports
# each (exit status 1), attach refuses the package naming the first.
package_tool rename pkg.kvpkg windows-names.kvpkg --name '.\A' '.\q"uote.txt' --name '.\b' '.\st*r?.txt' \
  --name '.\B.txt' '.\notes.txt.' --name '.\empty.txt' $'.\\plugins.txt\xc2\xa0' --name '.\.hidden' '.\META.toml' \
  --name '.\assets\part1.txt' '.\assets\~korvalin-partial.tmp'
kvp verify windows-names.kvpkg
kv_expect_eq "verify: names Windows cannot hold, exit status" 1 "$status"
kv_expect_eq "verify: names Windows cannot hold, one line each" 6 "$(line_count err.txt)"
for name in '.\q"uote.txt' '.\st*r?.txt' '.\notes.txt.' $'.\\plugins.txt\xc2\xa0' '.\META.toml' '.\assets\~korvalin-partial.tmp'; do
  kv_check "verify: $name reported" \
    grep -qxF "kvpack verify: package: bad entry $name: an unsafe path, which the launcher skips" err.txt
done
expect_bad "attach: names Windows cannot hold" attach fake-launcher.exe windows-names.kvpkg -o bad-out/out.exe
kv_check "attach: names Windows cannot hold, the first named" \
  grep -qF "windows-names.kvpkg: its entry .\\META.toml is an unsafe path, which the launcher skips" err.txt
# Entries that are one file on Windows, or a file where another needs a folder: one line a pair.
package_tool rename pkg.kvpkg windows-pairs.kvpkg --name '.\A' '.\README.txt' --name '.\b' '.\readme.TXT' \
  --name '.\B.txt' '.\Docs' --name '.\empty.txt' '.\docs\x.txt' \
  --name '.\assets\part1.txt' $'.\\\xce\x9f\xce\x94\xce\x9f\xce\xa3\\a.txt' \
  --name '.\assets\part2.txt' $'.\\\xce\xbf\xce\xb4\xce\xbf\xcf\x82\\A.txt'
kvp verify windows-pairs.kvpkg
kv_expect_eq "verify: entries that are one Windows file, exit status" 1 "$status"
kv_expect_eq "verify: entries that are one Windows file, one line a pair" 3 "$(line_count err.txt)"
one_file='are one file on Windows, which compares names ignoring letter case'
for pair in ".\\README.txt and .\\readme.TXT $one_file" \
  $'.\\\xce\x9f\xce\x94\xce\x9f\xce\xa3\\a.txt and .\\\xce\xbf\xce\xb4\xce\xbf\xcf\x82\\A.txt '"$one_file" \
  '.\Docs and .\docs\x.txt cannot both be on Windows: the first is a file where the second needs a folder (Windows compares names ignoring letter case)'; do
  kv_check "verify: pair reported: $pair" grep -qxF "kvpack verify: package: bad entries $pair" err.txt
done
expect_bad "attach: entries that are one Windows file" attach fake-launcher.exe windows-pairs.kvpkg -o bad-out/out.exe
kv_check "attach: entries that are one Windows file, both named" grep -qF "windows-pairs.kvpkg: its entries .\\" err.txt

# list shows the characters that reorder or break displayed text escaped, and only those.
package_tool rename pkg.kvpkg display.kvpkg --name '.\A' $'.\\invoice\xe2\x80\xaetxt.exe' \
  --name '.\b' $'.\\\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8e' --name '.\B.txt' $'.\\a\xe2\x80\x8fb\xd8\x9c\xe2\x80\xaa' \
  --name '.\empty.txt' $'.\\line\xe2\x80\xa8break\xe2\x80\xa9.txt' --exe $'.\\bin\\\xe2\x80\xaeProg.exe'
kvp list display.kvpkg
kv_expect_eq "list: names with display controls, exit status" 0 "$status"
for name in '.\invoice\u202etxt.exe' '.\\u2066x\u2069\u200e' '.\a\u200fb\u061c\u202a' '.\line\u2028break\u2029.txt'; do
  kv_expect_eq "list: $name escaped" 1 "$(listed_names out.txt | grep -cxF "$name")"
done
kv_expect_eq "list: the program path escaped" 'executable: .\bin\\u202eProg.exe' "$(tail -n 1 out.txt)"
kv_expect_eq "list: nothing else escaped" 0 "$(listed_names out.txt | grep -v '\\u' | grep -c '\\[ux]' || true)"
kvp verify display.kvpkg
kv_expect_eq "verify: display controls alone are safe names" 0 "$status"

for exe in '..\evil.exe' 'C:\evil.exe' '.\sub\CON' $'.\\a\x01.exe' '.\' '' ' '; do
  package_tool rename solo.kvpkg exe-case.kvpkg --exe "$exe"
  kvp verify exe-case.kvpkg
  kv_expect_eq "verify: program path '$exe', exit status 1" 1 "$status"
  kv_expect_eq "verify: program path '$exe', one line" 1 "$(line_count err.txt)"
  kv_check "verify: program path '$exe', the launcher would not start it" \
    grep -qE "^kvpack verify: package: the program path '.*' (is unsafe|names no file); the launcher refuses to start it\$" err.txt
  # attach refuses such a package (a blank path with its own message).
  expect_bad "attach: program path '$exe'" attach fake-launcher.exe exe-case.kvpkg -o bad-out/out.exe
  kv_check "attach: program path '$exe', says why" grep -qE 'the program path .* (is unsafe|names no file)|executable path is blank' err.txt
done

# --- An output that is one of the inputs (the same file, however it is named) is refused
# and the input left as it was.
# expect_same_file NAME FILE ARGS...: kvpack ARGS must fail with one line and leave FILE as it was.
expect_same_file() {
  local name=$1 file=$2 before
  shift 2
  before=$(md5sum < "$file")
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: the input unchanged" "$before" "$(md5sum < "$file")"
  kv_expect_eq "$name: no temporary" 0 "$(leftovers "$(dirname "$file")")"
}
expect_same_file "pack -o a packed file" app/assets/numbers.txt pack app --exe bin/Prog.exe -o app/assets/numbers.txt
kv_check "pack -o a packed file: says so" grep -q 'is one of the files being packed' err.txt
expect_same_file "pack -o the program" app/bin/Prog.exe pack app --exe bin/Prog.exe -o app/bin/Prog.exe
expect_same_file "pack -o a packed file, spelt otherwise" app/B.txt pack app --exe bin/Prog.exe -o app/bin/../B.txt
cp fake-launcher.exe same.exe
cp solo.kvpkg same.kvpkg
expect_same_file "attach -o the launcher" same.exe attach same.exe solo.kvpkg -o same.exe
kv_check "attach -o the launcher: says so" grep -q 'is the launcher' err.txt
expect_same_file "attach -o the launcher, spelt otherwise" same.exe attach same.exe solo.kvpkg -o ./same.exe
expect_same_file "attach -o the package" same.kvpkg attach fake-launcher.exe same.kvpkg -o same.kvpkg
kv_check "attach -o the package: says so" grep -q 'is the package' err.txt
kvp attach fake-launcher.exe solo.kvpkg -o same-overlay.exe
expect_same_file "detach -o the launcher" same-overlay.exe detach same-overlay.exe -o ./same-overlay.exe

# --- brand: the icon group and version record replaced (tests/e2e/brand_*.sh read them
# back with the Windows API); the built-in package untouched; the same bytes natively and
# from kvpack.exe; bad input refused with one line and no output.
python3 "$HERE/../e2e/brand_make_ico.py" acme.ico 16 32 256
brand_args=(--icon acme.ico --version 1.2.3 --company 'Acme Ärzte' --product-name Acme --description 'Acme, one file'
            --copyright '© 2026 Acme' --original-filename acme.exe)
kvp brand fake-launcher.exe -o branded.exe "${brand_args[@]}"
kv_expect_eq "brand: exit status" 0 "$status"
kv_expect_eq "brand: one line on standard output" "branded fake-launcher.exe: branded.exe" "$(tr -d '\r' < out.txt)"
kv_expect_eq "brand: nothing on standard error" "" "$(cat err.txt)"
kv_expect_eq "brand: no temporary left" 0 "$(leftovers .)"
if [ -n "$REFERENCE" ]; then
  "$REFERENCE" brand fake-launcher.exe -o reference-branded.exe "${brand_args[@]}" >/dev/null
  kv_check "kvpack.exe brands to the same bytes as the native kvpack" cmp -s branded.exe reference-branded.exe
fi
kvp verify branded.exe
kv_expect_eq "brand: the built-in package still verifies" 0 "$status"
kv_check "brand: the built-in package still verifies, summary" \
  grep -qE "$(summary_re "$files entries OK" "$streams" "$(sum_sizes app)")" out.txt
kvp brand branded.exe -o rebranded.exe "${brand_args[@]}"
kv_check "brand: branding twice the same way gives the same bytes" cmp -s branded.exe rebranded.exe
kvp brand branded.exe -o rebranded.exe --company Other
kv_expect_eq "brand: one more field, exit status" 0 "$status"
kv_check "brand: one more field changes the file" bash -c '! cmp -s branded.exe rebranded.exe'

# A square PNG: one image of the PNG's bytes (tests/e2e/brand_resources.sh reads the group
# back with the Windows API).
python3 "$HERE/../e2e/brand_make_image.py" png icon-png.png 48 48
kvp brand fake-launcher.exe -o png-branded.exe --icon icon-png.png
kv_expect_eq "brand --icon a PNG: exit status" 0 "$status"
kv_check "brand --icon a PNG: the PNG's bytes in the launcher" python3 -c '
import sys
sys.exit(open("png-branded.exe", "rb").read().find(open("icon-png.png", "rb").read()) < 0)'
expect_same_file "brand -o the launcher" same.exe brand same.exe -o ./same.exe --company X
kv_check "brand -o the launcher: says so" grep -q 'is the launcher' err.txt
expect_same_file "brand -o the icon" acme.ico brand fake-launcher.exe -o acme.ico --icon ./acme.ico
kv_check "brand -o the icon: says so" grep -q 'is the icon' err.txt

# Icons that are not: cut short, a cursor, no images, an image past the end of the file,
# images that share bytes (each would become a resource of its own).
head -c 30 acme.ico > truncated.ico
python3 -c '
import struct, sys
d = bytearray(open("acme.ico", "rb").read())
open("cursor.ico", "wb").write(d[:2] + struct.pack("<H", 2) + d[4:])
open("empty.ico", "wb").write(d[:4] + struct.pack("<H", 0) + d[6:])
shared = bytearray(d)
shared[6 + 32 + 8:6 + 32 + 16] = d[6 + 8:6 + 16]  # image 3: the size and offset of image 1
open("shared.ico", "wb").write(bytes(shared))
overlapping = bytearray(d)
struct.pack_into("<I", overlapping, 6 + 8, struct.unpack_from("<I", d, 6 + 8)[0] + 1)  # image 1 reaches into image 2
open("overlapping.ico", "wb").write(bytes(overlapping))
struct.pack_into("<I", d, 6 + 16 + 12, len(d))
open("outside.ico", "wb").write(bytes(d))
'
head -c 1000 fake-launcher.exe > truncated-launcher.exe
# Images --icon does not take (brand_make_image.py): PNGs not square, larger than 256
# pixels, or with a damaged header; JPEG, GIF and BMP headers; and text.
make_image() { python3 "$HERE/../e2e/brand_make_image.py" "$@"; }
make_image png wide.png 64 32
make_image png big.png 257 257
make_image png icon48.png 48 48
head -c 30 icon48.png > cut-header.png
python3 -c '
d = bytearray(open("icon48.png", "rb").read())
d[11] = 12  # the header chunk claims 12 bytes
open("bad-length.png", "wb").write(bytes(d))
'
make_image jpeg photo.jpg
make_image gif anim.gif
make_image bmp picture.bmp
printf 'not an image\n' > notes.txt
printf '\177ELF\002\001\001\000' > unknown.bin
O=bad-out/out.exe
takes='; --icon takes a .ico file or a square PNG of at most 256 pixels'
# Each case: name | what the line says | the arguments after "brand" (split at blanks).
brand_bad=(
  "no options|nothing to change|fake-launcher.exe -o $O"
  "no output|usage: kvpack brand|fake-launcher.exe --company X"
  "two launchers|usage: kvpack brand|fake-launcher.exe same.exe -o $O --company X"
  "unknown option|usage: kvpack brand|fake-launcher.exe -o $O --colour red"
  "a value missing|--company needs a value|fake-launcher.exe -o $O --company"
  "an option twice|--company is given twice|fake-launcher.exe -o $O --company A --company B"
  "version of two parts|--version 1.2: not a version|fake-launcher.exe -o $O --version 1.2"
  "version of five parts|--version 1.2.3.4.5: not a version|fake-launcher.exe -o $O --version 1.2.3.4.5"
  "version part over 65535|--version 65536.0.0: not a version|fake-launcher.exe -o $O --version 65536.0.0"
  "version with letters|--version v1.2.3: not a version|fake-launcher.exe -o $O --version v1.2.3"
  "icon missing|no-such.ico|fake-launcher.exe -o $O --icon no-such.ico"
  "icon a package|pkg.kvpkg: a korvalin package, not an icon$takes|fake-launcher.exe -o $O --icon pkg.kvpkg"
  "icon a PNG not square|wide.png: a PNG of 64x32 pixels, not square$takes|fake-launcher.exe -o $O --icon wide.png"
  "icon a PNG of 257 pixels|big.png: a PNG of 257x257 pixels, larger than 256$takes|fake-launcher.exe -o $O --icon big.png"
  "icon a PNG cut in its header|cut-header.png: a damaged PNG: it ends inside its header (IHDR)$takes|fake-launcher.exe -o $O --icon cut-header.png"
  "icon a PNG header of a wrong length|bad-length.png: a damaged PNG: its header (IHDR) has a length of 12, not 13$takes|fake-launcher.exe -o $O --icon bad-length.png"
  "icon a JPEG|photo.jpg: a JPEG image, not an icon$takes|fake-launcher.exe -o $O --icon photo.jpg"
  "icon a GIF|anim.gif: a GIF image, not an icon$takes|fake-launcher.exe -o $O --icon anim.gif"
  "icon a BMP|picture.bmp: a BMP image, not an icon$takes|fake-launcher.exe -o $O --icon picture.bmp"
  "icon a program|fake-launcher.exe: a Windows executable, not an icon$takes|fake-launcher.exe -o $O --icon fake-launcher.exe"
  "icon text|notes.txt: text, not an icon$takes|fake-launcher.exe -o $O --icon notes.txt"
  "icon unknown bytes|unknown.bin: bytes of no kind kvpack knows (starting 7f 45 4c 46), not an icon$takes|fake-launcher.exe -o $O --icon unknown.bin"
  "icon cut short|truncated.ico: not an icon file: its directory of 3 images runs past the end|fake-launcher.exe -o $O --icon truncated.ico"
  "icon of a cursor|cursor.ico: not an icon file: its type is 2, not 1 (an icon)|fake-launcher.exe -o $O --icon cursor.ico"
  "icon without images|empty.ico: not an icon file: it holds no images|fake-launcher.exe -o $O --icon empty.ico"
  "icon image past the end|outside.ico: not an icon file: image 2 of 3 runs past the end of the file|fake-launcher.exe -o $O --icon outside.ico"
  "icon images at the same bytes|shared.ico: not an icon file: images 1 and 3 of 3 share bytes|fake-launcher.exe -o $O --icon shared.ico"
  "icon images that overlap|overlapping.ico: not an icon file: images 1 and 2 of 3 share bytes|fake-launcher.exe -o $O --icon overlapping.ico"
  "launcher missing|no-such.exe|no-such.exe -o $O --company X"
  "launcher not a PE image|pkg.kvpkg: not a PE file|pkg.kvpkg -o $O --company X"
  "launcher cut short|truncated-launcher.exe: |truncated-launcher.exe -o $O --company X"
)
for case in "${brand_bad[@]}"; do
  IFS='|' read -r name says args <<<"$case"
  read -ra words <<<"$args"
  expect_bad "brand: $name" brand "${words[@]}"
  kv_check "brand: $name: says why" grep -qF -- "$says" err.txt
done
expect_bad "brand: an empty value" brand fake-launcher.exe -o $O --product-name ''
kv_check "brand: an empty value: says why" grep -qF -- '--product-name needs a value that is not empty' err.txt
if [ -z "$WINE_MODE" ]; then
  expect_bad "brand: a value not UTF-8" brand fake-launcher.exe -o $O --company $'caf\xe9'
  kv_check "brand: a value not UTF-8: says why" grep -qF -- '--company caf\xe9: not valid UTF-8' err.txt
fi

# --- Output names of 250 bytes (a name may have 255): the temporary each command writes
# beside its output keeps within 255 bytes, cut between characters, so the output is
# written. Greek letters take two bytes each.
long=$(python3 -c 'print("\u03b1" * 123 + ".exe", end="")')
mkdir -p long-out
kvp pack app --exe bin/Prog.exe -o "long-out/$long"
kv_expect_eq "pack -o a 250-byte name: exit status" 0 "$status"
kv_check "pack -o a 250-byte name: the package" cmp pkg.kvpkg "long-out/$long"
kvp attach fake-launcher.exe config.kvpkg -o "long-out/$long"
kv_expect_eq "attach -o a 250-byte name: exit status" 0 "$status"
kv_check "attach -o a 250-byte name: the launcher" cmp config-launcher.exe "long-out/$long"
kvp brand fake-launcher.exe -o "long-out/$long" "${brand_args[@]}"
kv_expect_eq "brand -o a 250-byte name: exit status" 0 "$status"
kv_check "brand -o a 250-byte name: the launcher" cmp branded.exe "long-out/$long"
kv_expect_eq "-o a 250-byte name: no temporary left" "$long" "$(ls -A long-out)"

# --- Input too large to hold: a file over 4 GiB (sparse, so it costs no disk) is refused
# from its size, before anything is read.
truncate -s 4294967297 huge.bin
for cmd in list verify; do
  kvp $cmd huge.bin
  kv_expect_eq "$cmd of a file over 4 GiB: exit status 2" 2 "$status"
  kv_expect_eq "$cmd of a file over 4 GiB: one line" 1 "$(line_count err.txt)"
  kv_check "$cmd of a file over 4 GiB: says why" grep -q 'huge.bin is larger than 4 GiB' err.txt
done
expect_bad "attach to a launcher over 4 GiB" attach huge.bin solo.kvpkg -o bad-out/out.exe
expect_bad "attach a package over 4 GiB" attach fake-launcher.exe huge.bin -o bad-out/out.exe
expect_bad "detach from a launcher over 4 GiB" detach huge.bin -o bad-out/out.exe
expect_bad "brand a launcher over 4 GiB" brand huge.bin -o bad-out/out.exe --company X
rm huge.bin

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
  fake_program latin1/ok.exe
  printf 'x' > "latin1/caf$(printf '\xe9').txt"
  expect_bad "file name not UTF-8" pack latin1 --exe ok.exe -o $O
  fake_program backslash/ok.exe
  printf 'x' > 'backslash/a\b.txt'
  expect_bad "file name with a backslash" pack backslash --exe ok.exe -o $O
  mkdir -p locked/sub && fake_program locked/ok.exe && printf 'secret' > locked/sub/secret.txt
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

  # A cache folder the packer may not write to: one warning line, the pack goes on.
  mkdir -p ro-cache ro-out
  chmod 555 ro-cache
  chmod 777 ro-out
  set +e; as_user ./kvpack-copy pack app --exe bin/Prog.exe -o ro-out/p.kvpkg --cache ro-cache >out.txt 2>err.txt
  status=$?; set -e
  kv_expect_eq "cache folder not writable: exit status 0" 0 "$status"
  kv_expect_eq "cache folder not writable: one warning line" 1 "$(besides_notes err.txt | line_count /dev/stdin)"
  kv_check "cache folder not writable: says so" grep -q '^kvpack pack: warning: .*ro-cache' err.txt
  kv_check "cache folder not writable: the package all the same" cmp -s pkg.kvpkg ro-out/p.kvpkg
  kv_expect_eq "cache folder not writable: nothing in it" "" "$(ls -A ro-cache)"

  # On a terminal: one progress line on standard error, redrawn in place (carriage
  # returns, no line breaks) and ended before the summary; none with --quiet.
  script -qec "'$KVPACK' pack app --exe bin/Prog.exe -o tty.kvpkg >tty-out.txt" tty.log >/dev/null
  kv_check "terminal: the package as without one" cmp -s pkg.kvpkg tty.kvpkg
  kv_expect_eq "terminal: the summary alone on standard output" 1 "$(line_count tty-out.txt)"
  # The terminal turns the line break that ends the progress line into CR LF.
  cr=$'\r'
  kv_check "terminal: the progress line shows files, MB in and out, time elapsed and left" \
    grep -qaE "^($cr[0-9]+/$files files, [0-9.]+/[0-9.]+ MB in, [0-9.]+ MB out, [0-9]+ s elapsed, ([0-9]+ s|--) left *)+$cr\$" tty.log
  kv_check "terminal: the last state is all files done" grep -qaE "$cr$files/$files files, .*, 0 s left *$cr\$" tty.log
  script -qec "'$KVPACK' pack app --exe bin/Prog.exe -o tty-quiet.kvpkg --quiet" tty-quiet.log >/dev/null
  kv_check "terminal, --quiet: no progress line" bash -c '! grep -qa "files, " tty-quiet.log'

  # Names the launcher would skip cannot be packed: one line naming the file, escaped.
  # The folder of each case, the file inside it, and how the line names it.
  unsafe_dirs=(lf tab colon device device-folder dots dots-folder bidi-colon)
  unsafe_files=($'a\nb.txt' $'a\tb.txt' a:b.txt nul.txt CON/x.txt '. .' .../x.txt $'\xe2\x80\xae:x')
  unsafe_shown=('.\a\x0ab.txt' '.\a\x09b.txt' '.\a:b.txt' '.\nul.txt' '.\CON\x.txt' '.\. .' '.\...\x.txt' '.\\u202e:x')
  for i in "${!unsafe_dirs[@]}"; do
    dir=names/${unsafe_dirs[$i]}
    mkdir -p "$dir/$(dirname "${unsafe_files[$i]}")"
    fake_program "$dir/ok.exe"
    printf 'x' > "$dir/${unsafe_files[$i]}"
    expect_bad "pack: unsafe name (${unsafe_dirs[$i]})" pack "$dir" --exe ok.exe -o $O
    kv_check "pack: unsafe name (${unsafe_dirs[$i]}): named" \
      grep -qF "${unsafe_shown[$i]} is an unsafe path, which the launcher skips" err.txt
  done
  # The names Windows cannot hold as written, or the launcher keeps for itself, as Linux
  # lets them be made: "case;file;the name as the line shows it".
  windows_cases=(
    'quote;q"uote.txt;.\q"uote.txt'
    'wildcards;st*r?.txt;.\st*r?.txt'
    'angles;a<b>.txt;.\a<b>.txt'
    'pipe;sub/p|pe.txt;.\sub\p|pe.txt'
    'trailing dot;notes.txt.;.\notes.txt.'
    'trailing dot, folder;dir./x.txt;.\dir.\x.txt'
    $'no-break space;plugins.txt\xc2\xa0;.\\plugins.txt\xc2\xa0'
    'leading blank; lead.txt;.\ lead.txt'
    'top-level meta.toml;meta.toml;.\meta.toml'
    'top-level META.TOML folder;META.TOML/x.txt;.\META.TOML\x.txt'
    'partial file of meta.toml;~korvalin-meta.tmp;.\~korvalin-meta.tmp'
    'top-level korvalin.log;korvalin.log;.\korvalin.log'
    'top-level Korvalin.Log folder;Korvalin.Log/x.txt;.\Korvalin.Log\x.txt'
    'partial file;sub/~korvalin-partial.tmp;.\sub\~korvalin-partial.tmp'
    'partial file as a folder;~Korvalin-Partial.TMP/x.txt;.\~Korvalin-Partial.TMP\x.txt'
  )
  for c in "${windows_cases[@]}"; do
    IFS=';' read -r name file shown <<<"$c"
    dir="names/windows-${name//[^a-zA-Z.]/-}"
    mkdir -p "$dir/$(dirname "$file")"
    fake_program "$dir/ok.exe"
    printf 'x' > "$dir/$file"
    expect_bad "pack: $name" pack "$dir" --exe ok.exe -o $O
    kv_check "pack: $name: named" grep -qF "its entry name $shown is an unsafe path, which the launcher skips" err.txt
  done
  # Two files that are one on Windows (letter case by Windows' rule, any sigma alike), or a
  # file where another needs a folder: "case;first file;second file;the line's end".
  one_file='are one file on Windows, which compares names ignoring letter case'
  pair_cases=(
    "letter case;README.txt;readme.txt;$one_file"
    "greek;ΟΔΟΣ/a.txt;οδοσ/a.txt;$one_file"
    "sigmas;Σ.txt;ς.txt;$one_file"
    'file and folder;Docs;docs/x.txt;cannot both be on Windows: the first is a file where the second needs a folder (Windows compares names ignoring letter case)'
  )
  for c in "${pair_cases[@]}"; do
    IFS=';' read -r name first second how <<<"$c"
    dir="names/pair-${name// /-}"
    mkdir -p "$dir/$(dirname "$first")" "$dir/$(dirname "$second")"
    fake_program "$dir/ok.exe"
    printf '1' > "$dir/$first"
    printf '2' > "$dir/$second"
    expect_bad "pack: $name pair" pack "$dir" --exe ok.exe -o $O
    kv_expect_eq "pack: $name pair: both named" "kvpack pack: $dir/$first and $dir/$second $how" "$(cat err.txt)"
  done
  # What Windows keeps apart packs: ß and ss, the launcher's top-level names below the top.
  mkdir -p names/apart/sub
  fake_program names/apart/ok.exe
  printf '1' > names/apart/straße.txt
  printf '2' > names/apart/strasse.txt
  printf '3' > names/apart/sub/meta.toml
  printf '4' > names/apart/meta.toml.txt
  printf '5' > names/apart/sub/korvalin.log
  kvp pack names/apart --exe ok.exe -o apart.kvpkg
  kv_expect_eq "pack: names Windows keeps apart, exit status" 0 "$status"
  kvp verify apart.kvpkg
  kv_expect_eq "verify: names Windows keeps apart, exit status" 0 "$status"

  mkdir -p names/exe-colon names/exe-control
  fake_program 'names/exe-colon/ab:c.exe'
  expect_bad "pack: program path with ':'" pack names/exe-colon --exe ab:c.exe -o $O
  kv_check "pack: program path with ':': says why" \
    grep -qxF "kvpack pack: the program path '.\\ab:c.exe' is unsafe; the launcher refuses to start it" err.txt
  fake_program names/exe-control/$'\x01run.exe'
  expect_bad "pack: program path with a control character" pack names/exe-control --exe $'\x01run.exe' -o $O
  kv_check "pack: program path with a control character: says why" \
    grep -qxF "kvpack pack: the program path '.\\\\x01run.exe' is unsafe; the launcher refuses to start it" err.txt

  # An output named through a link to a packed file is that file.
  ln -s app/assets/numbers.txt numbers-link.txt
  expect_same_file "pack -o a link to a packed file" app/assets/numbers.txt pack app --exe bin/Prog.exe -o numbers-link.txt
  ln -s same.exe same-link.exe
  expect_same_file "attach -o a link to the launcher" same.exe attach same.exe solo.kvpkg -o same-link.exe

  # Memory runs out before the cap on an endless input: one line, exit status 2 (not
  # std::bad_alloc and a core dump). AddressSanitizer cannot start with a small address space.
  if ! grep -qa __asan_init "$KVPACK"; then
    set +e; (ulimit -v 2000000; exec "$KVPACK" list /dev/zero) >out.txt 2>err.txt; status=$?; set -e
    kv_expect_eq "list /dev/zero in 2 GB of address space: exit status 2" 2 "$status"
    kv_expect_eq "list /dev/zero in 2 GB of address space: one line" 1 "$(line_count err.txt)"
    kv_check "list /dev/zero in 2 GB of address space: says why" grep -q 'not enough memory' err.txt
  fi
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
