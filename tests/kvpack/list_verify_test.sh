#!/usr/bin/env bash
# kvpack list and verify end to end: the listing of a package (header, columns, offsets,
# names as they are, byte-wise order, --sizes), a stream that decodes to 16 GiB listed at
# once, verify's summary and --quiet, corrupt packages (one line per bad entry, exit
# status 1), and files that are no package (one line, exit status 2).
#
#   list_verify_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures

# --- Listing a package.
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
kvp verify solo-missing.kvpkg --quiet
kv_expect_eq "verify --quiet: a failure still says why" 1 "$(line_count err.txt)"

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

if [ -z "$WINE_MODE" ]; then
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

kv_finish
