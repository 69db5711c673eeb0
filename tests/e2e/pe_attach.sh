#!/usr/bin/env bash
# kvpack attach and detach on built executables, as Windows sees the results: the resource
# "KVPKG" with the package's exact size and bytes, every other resource unchanged (the
# system's enumeration and kvpack's own reader agree), a valid checksum, the same bytes from
# the native kvpack and kvpack.exe, attaching twice the same as once, the output still runs;
# bad input refused with one line, status 2 and no file.
. "$(dirname "$0")/lib.sh"
kvpack=$1
kvpack_exe=$2
product=$3
launcher=$4
package=$5
probe=$6
rich=$7
kv_init
T=$KV_TMP

# run_kvpack OUT_PREFIX ARGS...: the native kvpack; status in $status, streams in OUT_PREFIX.out/.err.
run_kvpack() { kv_capture "$1" "$kvpack" "${@:2}"; }

# probe FILE: the probe's lines for FILE (carriage returns removed).
probe() { kv_wine "$probe" "$(kv_winpath "$1")" 2>&1 | tr -d '\r'; }
# resources FILE VIEW: the probe's resource lines of one view (system or parser), without the view word, sorted.
resources() { probe "$1" | sed -n "s/^$2 //p" | LC_ALL=C sort; }
without_kvpkg() { grep -v '^#10 KVPKG ' || true; }

package_line="kvpkg $(stat -c %s "$package") $(md5sum "$package" | cut -d' ' -f1)"

# --- The product launcher: manifest, icon group and version record survive attach and detach.
run_kvpack "$T/attach" attach "$product" "$package" -o "$T/product.exe"
kv_expect_eq "attach: status" 0 "$status"
kv_expect_eq "attach: no error output" "" "$(cat "$T/attach.err")"
probe "$product" >"$T/product-before.probe"
probe "$T/product.exe" >"$T/product-after.probe"
kv_expect_eq "original: no KVPKG" "kvpkg none" "$(grep '^kvpkg ' "$T/product-before.probe")"
kv_expect_eq "attached: FindResourceW sees the package's size and bytes" "$package_line" \
  "$(grep '^kvpkg ' "$T/product-after.probe")"
for kind in '#24 #1 ' '#14 ' '#3 ' '#16 #1 '; do
  kv_check "original launcher has resource $kind" grep -q "^system $kind" "$T/product-before.probe"
done
before_system=$(sed -n 's/^system //p' "$T/product-before.probe" | LC_ALL=C sort)
after_system=$(sed -n 's/^system //p' "$T/product-after.probe" | LC_ALL=C sort)
kv_expect_eq "attached: every other resource unchanged (system view)" "$before_system" \
  "$(printf '%s\n' "$after_system" | without_kvpkg)"
kv_expect_eq "attached: KVPKG as one resource, language 0" \
  "#10 KVPKG #0 ${package_line#kvpkg }" "$(printf '%s\n' "$after_system" | grep '^#10 KVPKG ')"
kv_expect_eq "attached: kvpack's reader agrees with the system" "$after_system" \
  "$(sed -n 's/^parser //p' "$T/product-after.probe" | LC_ALL=C sort)"
kv_expect_eq "original: kvpack's reader agrees with the system" "$before_system" \
  "$(sed -n 's/^parser //p' "$T/product-before.probe" | LC_ALL=C sort)"
for f in product-before product-after; do
  line=$(grep '^checksum ' "$T/$f.probe")
  read -r _ stored computed <<<"$line"
  kv_expect_eq "$f: stored checksum equals the image helper's" "$computed" "$stored"
done

kv_wine "$kvpack_exe" attach "$(kv_winpath "$product")" "$(kv_winpath "$package")" \
  -o "$(kv_winpath "$T/product-win.exe")" >/dev/null 2>&1 || true
kv_check "kvpack.exe under Wine writes the same bytes" cmp "$T/product.exe" "$T/product-win.exe"
run_kvpack "$T/again" attach "$T/product.exe" "$package" -o "$T/product-again.exe"
kv_check "attaching twice gives the same bytes as once" cmp "$T/product.exe" "$T/product-again.exe"

run_kvpack "$T/list" list "$T/product.exe"
kv_expect_eq "list: status" 0 "$status"
kv_check "list shows the overlay, marked as such" grep -q '^overlay (KVPKG resource): ' "$T/list.out"
kv_check "list shows the built-in package" grep -q '^built-in package: ' "$T/list.out"
run_kvpack "$T/verify" verify "$T/product.exe"
kv_expect_eq "verify: status" 0 "$status"

run_kvpack "$T/detach" detach "$T/product.exe" -o "$T/product-detached.exe"
kv_expect_eq "detach: status" 0 "$status"
probe "$T/product-detached.exe" >"$T/product-detached.probe"
kv_expect_eq "detached: no KVPKG" "kvpkg none" "$(grep '^kvpkg ' "$T/product-detached.probe")"
kv_expect_eq "detached: the original resources" "$before_system" \
  "$(sed -n 's/^system //p' "$T/product-detached.probe" | LC_ALL=C sort)"
read -r _ stored computed <<<"$(grep '^checksum ' "$T/product-detached.probe")"
kv_expect_eq "detached: checksum" "$computed" "$stored"
kv_wine "$kvpack_exe" detach "$(kv_winpath "$T/product.exe")" -o "$(kv_winpath "$T/product-detached-win.exe")" \
  >/dev/null 2>&1 || true
kv_check "kvpack.exe detach writes the same bytes" cmp "$T/product-detached.exe" "$T/product-detached-win.exe"

# --- A launcher with an attached copy of its own package still installs and starts its program.
mkdir -p "$T/run" "$T/local"
run_kvpack "$T/attach-launcher" attach "$launcher" "$package" -o "$T/run/pe-portable.exe"
kv_expect_eq "launcher attach: status" 0 "$status"
kv_set_local_appdata "$T/local"
set +e
timeout 120 "$KV_ROOT/scripts/wine-run" "$T/run/pe-portable.exe" first-argument >"$T/run.out" 2>"$T/run.err"
status=$?
set -e
kv_expect_eq "attached launcher: exit status" 0 "$status"
# The recorder writes record.txt whole (it renames it into place).
record_written() { [ -n "$(find "$T/local" -name record.txt)" ]; }
kv_check "attached launcher: the installed program ran" kv_wait_for 60 record_written

# --- A resource compiler's richer tree: names, types and languages kept; an older KVPKG replaced.
probe "$rich" >"$T/rich-before.probe"
kv_check "rich: an older KVPKG in language 1033" grep -q '^system #10 KVPKG #1033 ' "$T/rich-before.probe"
kv_check "rich: a string-named type and name" grep -q '^system TEXTS GREETING #1033 ' "$T/rich-before.probe"
kv_check "rich: two languages of one name" grep -q '^system #10 HELLO #1031 ' "$T/rich-before.probe"
# pe_rich is no launcher (no built-in package): attach refuses it without --force.
run_kvpack "$T/rich" attach "$rich" "$package" -o "$T/rich.exe"
kv_expect_eq "rich attach without --force: status" 2 "$status"
kv_check "rich attach without --force: not a launcher" grep -q 'carries no built-in package' "$T/rich.err"
run_kvpack "$T/rich" attach "$rich" "$package" -o "$T/rich.exe" --force
kv_expect_eq "rich attach: status" 0 "$status"
probe "$T/rich.exe" >"$T/rich-after.probe"
rich_before=$(sed -n 's/^system //p' "$T/rich-before.probe" | LC_ALL=C sort)
rich_after=$(sed -n 's/^system //p' "$T/rich-after.probe" | LC_ALL=C sort)
kv_expect_eq "rich: other resources unchanged" "$(printf '%s\n' "$rich_before" | without_kvpkg)" \
  "$(printf '%s\n' "$rich_after" | without_kvpkg)"
kv_expect_eq "rich: the older KVPKG replaced by the package, language 0" \
  "#10 KVPKG #0 ${package_line#kvpkg }" "$(printf '%s\n' "$rich_after" | grep '^#10 KVPKG ')"
kv_expect_eq "rich: FindResourceW sees the package" "$package_line" "$(grep '^kvpkg ' "$T/rich-after.probe")"
kv_expect_eq "rich: kvpack's reader agrees with the system" "$rich_after" \
  "$(sed -n 's/^parser //p' "$T/rich-after.probe" | LC_ALL=C sort)"
set +e
rich_run=$(kv_wine "$T/rich.exe" 2>/dev/null | tr -d '\r')
status=$?
set -e
kv_expect_eq "rich: the attached program runs" 0 "$status"
kv_check "rich: the attached program finds its own resource" grep -qE '^(hello|hallo)$' <<<"$rich_run"
run_kvpack "$T/rich-detach" detach "$T/rich.exe" -o "$T/rich-detached.exe"
kv_expect_eq "rich: detached tree is the original without KVPKG" "$(printf '%s\n' "$rich_before" | without_kvpkg)" \
  "$(resources "$T/rich-detached.exe" system)"

# --- Bad input: one line on standard error, status 2, no output file (nor a temporary).
mkdir -p "$T/bad"
head -c 3000 "$product" >"$T/bad/truncated.exe"
python3 - "$product" "$T/bad" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
nt = struct.unpack_from('<I', data, 0x3C)[0]
def variant(name, machine, magic):
    d = bytearray(data)
    struct.pack_into('<H', d, nt + 4, machine)
    struct.pack_into('<H', d, nt + 24, magic)
    open(f'{sys.argv[2]}/{name}', 'wb').write(d)
variant('pe32.exe', 0x14C, 0x10B)
variant('arm64.exe', 0xAA64, 0x20B)
d = bytearray(data)
last = nt + 24 + struct.unpack_from('<H', d, nt + 20)[0] + 40 * (struct.unpack_from('<H', d, nt + 6)[0] - 1)
struct.pack_into('<I', d, last + 20, len(d))   # last section's data starts at the end of the file
open(f'{sys.argv[2]}/section-outside.exe', 'wb').write(d)
open(f'{sys.argv[2]}/blank.kvpkg', 'wb').write('korvalinkorvalin \t\r\n\u3000'.encode('utf-8'))
open(f'{sys.argv[2]}/corrupt.kvpkg', 'wb').write(b'korvalin\0\0\0\x05ab')
EOF
bad_cases=(
  "not a PE|not a PE file|attach $package $package"
  "truncated|truncated file|attach $T/bad/truncated.exe $package"
  "32-bit|32-bit (PE32) image|attach $T/bad/pe32.exe $package"
  "ARM64|not an x86-64 image (machine 0xaa64)|attach $T/bad/arm64.exe $package"
  "section outside the file|truncated file: section|attach $T/bad/section-outside.exe $package"
  "invalid package|not a valid package|attach $product $T/bad/corrupt.kvpkg"
  "package that is not one|not a valid package|attach $product $product"
  "blank executable|executable path is blank|attach $product $T/bad/blank.kvpkg"
  "missing launcher|cannot read|attach $T/bad/missing.exe $package"
  "detach not a PE|not a PE file|detach $package"
  "detach truncated|truncated file|detach $T/bad/truncated.exe"
)
for c in "${bad_cases[@]}"; do
  IFS='|' read -r what reason args <<<"$c"
  # shellcheck disable=SC2086  # the arguments hold no blanks
  run_kvpack "$T/bad-run" $args -o "$T/bad/out.exe"
  kv_expect_eq "$what: status" 2 "$status"
  kv_expect_eq "$what: one line on standard error" 1 "$(wc -l <"$T/bad-run.err")"
  kv_check "$what: the line says why ($reason)" grep -qF -- "$reason" "$T/bad-run.err"
  kv_check "$what: no output file" test ! -e "$T/bad/out.exe"
done
run_kvpack "$T/bad-run" attach "$product" "$package"
kv_expect_eq "no -o: status" 2 "$status"
kv_check "no -o: usage" grep -q 'usage: kvpack attach' "$T/bad-run.err"
set +e
kv_wine "$kvpack_exe" attach "$(kv_winpath "$T/bad/pe32.exe")" "$(kv_winpath "$package")" \
  -o "$(kv_winpath "$T/bad/out.exe")" >/dev/null 2>"$T/bad-win.err"
status=$?
set -e
kv_expect_eq "kvpack.exe, 32-bit: status" 2 "$status"
kv_check "kvpack.exe, 32-bit: says why" grep -q '32-bit (PE32) image' "$T/bad-win.err"
kv_expect_eq "no file or temporary left in the output folder" \
  "arm64.exe blank.kvpkg corrupt.kvpkg pe32.exe section-outside.exe truncated.exe" "$(ls "$T/bad" | tr '\n' ' ' | sed 's/ $//')"
kv_finish
