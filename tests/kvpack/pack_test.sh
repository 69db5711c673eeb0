#!/usr/bin/env bash
# kvpack pack end to end: the round trip at the default quality and window (an independent
# checker decodes every entry), its summary and notes, --quiet, the same bytes for any
# number of jobs and any way of naming the executable, an earlier output inside the folder,
# content that Brotli cannot shrink stored as it is, and the progress line on a terminal.
#
#   pack_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

app_fixture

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

kvp pack app --exe bin/Prog.exe -o quiet.kvpkg --quiet
kv_expect_eq "pack --quiet: exit status" 0 "$status"
kv_expect_eq "pack --quiet: no summary line" "" "$(cat out.txt)"
kv_expect_eq "pack --quiet: the note on the empty folder alone on standard error" "" "$(besides_notes err.txt)"
kv_check "pack --quiet: the same package" cmp -s pkg.kvpkg quiet.kvpkg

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

if [ -z "$WINE_MODE" ]; then
  # On a terminal: one progress line on standard error, redrawn in place (carriage
  # returns, no line breaks) and ended before the summary; none with --quiet.
  script -qec "'$KVPACK' pack app --exe bin/Prog.exe -o tty.kvpkg >tty-out.txt" tty.log >/dev/null
  kv_check "terminal: the package as without one" cmp -s pkg.kvpkg tty.kvpkg
  kv_expect_eq "terminal: the summary alone on standard output" 1 "$(line_count tty-out.txt)"
  # The terminal turns the line break that ends the progress line into CR LF.
  cr=$'\r'
  # A busy machine (or a sanitizer build) may take or expect a minute or more.
  duration='([0-9]+ s|[0-9]+ min [0-9]{2} s)'
  kv_check "terminal: the progress line shows files, MB in and out, time elapsed and left" \
    grep -qaE "^($cr[0-9]+/$files files, [0-9.]+/[0-9.]+ MB in, [0-9.]+ MB out, $duration elapsed, ($duration|--) left *)+$cr\$" tty.log
  kv_check "terminal: the last state is all files done" grep -qaE "$cr$files/$files files, .*, 0 s left *$cr\$" tty.log
  [ "$KV_FAILS" -eq 0 ] || { echo "what the terminal showed:" >&2; cat -v tty.log | tail -c 1500 >&2; echo >&2; }
  script -qec "'$KVPACK' pack app --exe bin/Prog.exe -o tty-quiet.kvpkg --quiet" tty-quiet.log >/dev/null
  kv_check "terminal, --quiet: no progress line" bash -c '! grep -qa "files, " tty-quiet.log'
fi

kv_finish
