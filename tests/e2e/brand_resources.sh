#!/usr/bin/env bash
# kvpack brand on the built product launcher, as Windows sees the result: the version record
# through GetFileVersionInfoW/VerQueryValueW (fixed part, translation, every string, non-ASCII
# text), each new icon image made into an icon by the system and the group loaded, the old
# images gone, every other resource byte for byte as before (the system's enumeration and
# kvpack's reader agree), a valid checksum; the same bytes from the native kvpack and
# kvpack.exe; branding with the values the resource script already has reproduces the
# resource compiler's bytes; a second brand changes only what it is given.
#   brand_resources.sh KVPACK KVPACK_EXE LAUNCHER SPLASH_PROBE PE_PROBE
. "$(dirname "$0")/lib.sh"
kvpack=$1 kvpack_exe=$2 launcher=$3 splash_probe=$4 pe_probe=$5
kv_init
T=$KV_TMP
make_ico() { python3 "$(dirname "$0")/brand_make_ico.py" "$@"; }

run_kvpack() { kv_capture "$1" "$kvpack" "${@:2}"; }  # OUT_PREFIX ARGS...: the native kvpack
# version_and_icons FILE: what the Windows API reports of FILE's icon group and version record.
version_and_icons() { kv_resources_seen "$splash_probe" "$1" | grep -v '^manifest '; }
manifest_lines() { kv_resources_seen "$splash_probe" "$1" | grep '^manifest ' || true; }
# resources FILE VIEW: pe_probe's lines of one view (system or parser), sorted.
resources() { kv_wine "$pe_probe" "$(kv_winpath "$1")" 2>&1 | tr -d '\r' | sed -n "s/^$2 //p" | LC_ALL=C sort; }
# ico_images FILE: "<size> <md5>" of each image of a .ico, in directory order.
ico_images() {
  python3 - "$1" <<'EOF'
import hashlib, struct, sys
d = open(sys.argv[1], 'rb').read()
for i in range(struct.unpack_from('<H', d, 4)[0]):
    _, _, _, _, _, _, size, offset = struct.unpack_from('<BBBBHHII', d, 6 + 16 * i)
    print(size, hashlib.md5(d[offset:offset + size]).hexdigest())
EOF
}
# icon_resources FILE: "<size> <md5>" of every RT_ICON, by id.
icon_resources() { resources "$1" system | awk '$1 == "#3" { print $2, $4, $5 }' | sort -t'#' -k2 -n | cut -d' ' -f2-; }

make_ico "$T/acme.ico" 16 20 32 40 64 256   # fewer images than the launcher's seven
make_ico "$T/big.ico" 16 24 32 40 48 64 96 128 256  # more
company='Acme Ärzte GmbH'
copyright='© 2026 Acme, Inc. "quoted"'
brand_args=(--icon "$T/acme.ico" --version 2.5.0.17 --product-name 'Acme Portable' --company "$company"
            --description 'Acme Portable, one file' --copyright "$copyright" --original-filename acme-portable.exe)

# --- Everything at once.
run_kvpack "$T/brand" brand "$launcher" -o "$T/acme.exe" "${brand_args[@]}"
kv_expect_eq "brand: status" 0 "$status"
kv_expect_eq "brand: no error output" "" "$(cat "$T/brand.err")"
expected="icon 16 32 dib 16x16
icon 20 32 dib 20x20
icon 32 32 dib 32x32
icon 40 32 dib 40x40
icon 64 32 png 64x64
icon 256 32 png 256x256
icon group loads 32x32
version fixed 2.5.0.17
version file 2.5.0.17
version translation 0409 04b0
version ProductName Acme Portable
version ProductVersion 2.5.0.17
version FileVersion 2.5.0.17
version FileDescription Acme Portable, one file
version CompanyName $company
version LegalCopyright $copyright
version OriginalFilename acme-portable.exe"
kv_expect_eq "the Windows API reads the new version record and icons" "$expected" "$(version_and_icons "$T/acme.exe")"
kv_expect_eq "the manifest as the system reads it is unchanged" "$(manifest_lines "$launcher")" "$(manifest_lines "$T/acme.exe")"

before=$(resources "$launcher" system)
after=$(resources "$T/acme.exe" system)
kv_expect_eq "every resource but icons and version record unchanged" \
  "$(grep -Ev '^#(3|14|16) ' <<<"$before")" "$(grep -Ev '^#(3|14|16) ' <<<"$after")"
kv_expect_eq "the RT_ICONs are exactly the .ico's images, ids 1 to 6" "$(ico_images "$T/acme.ico")" "$(icon_resources "$T/acme.exe")"
kv_expect_eq "RT_ICON ids" "#1 #2 #3 #4 #5 #6" "$(awk '$1 == "#3" { print $2 }' <<<"$after" | sort -t'#' -k2 -n | paste -sd' ')"
kv_expect_eq "the icon group keeps its id and language" "$(awk '$1 == "#14" { print $1, $2, $3 }' <<<"$before")" \
  "$(awk '$1 == "#14" { print $1, $2, $3 }' <<<"$after")"
kv_expect_eq "one version record, same id and language" "$(awk '$1 == "#16" { print $1, $2, $3 }' <<<"$before")" \
  "$(awk '$1 == "#16" { print $1, $2, $3 }' <<<"$after")"
kv_expect_eq "kvpack's reader agrees with the system" "$after" "$(resources "$T/acme.exe" parser)"
read -r _ stored computed <<<"$(kv_wine "$pe_probe" "$(kv_winpath "$T/acme.exe")" 2>&1 | tr -d '\r' | grep '^checksum ')"
kv_expect_eq "checksum" "$computed" "$stored"

# --- kvpack.exe under Wine writes the same bytes.
win_args=(--icon "$(kv_winpath "$T/acme.ico")" "${brand_args[@]:2}")
set +e
kv_wine "$kvpack_exe" brand "$(kv_winpath "$launcher")" -o "$(kv_winpath "$T/acme-win.exe")" "${win_args[@]}" \
  >"$T/win.out" 2>"$T/win.err"
status=$?
set -e
kv_expect_eq "kvpack.exe brand: status" 0 "$status"
kv_check "kvpack.exe brand writes the same bytes" cmp "$T/acme.exe" "$T/acme-win.exe"

# --- Branding twice the same way gives the same bytes as once.
run_kvpack "$T/again" brand "$T/acme.exe" -o "$T/acme-again.exe" "${brand_args[@]}"
kv_expect_eq "brand again: status" 0 "$status"
kv_check "brand again: the same bytes" cmp "$T/acme.exe" "$T/acme-again.exe"

# --- The resource script's own values and icon: kvpack writes the resource compiler's bytes.
run_kvpack "$T/same" brand "$launcher" -o "$T/same.exe" --icon "$KV_ROOT/libs/portable/resources/korvalin.ico" \
  --version "$(sed -n 's/^version fixed //p' <<<"$(version_and_icons "$launcher")")" \
  --product-name 'korvalin portable' --description 'korvalin portable'
kv_expect_eq "same values: status" 0 "$status"
kv_expect_eq "same values: every resource the same bytes as the resource compiler's" "$before" "$(resources "$T/same.exe" system)"

# --- A second brand changes only what it is given: more icon images, another company.
run_kvpack "$T/second" brand "$T/acme.exe" -o "$T/second.exe" --icon "$T/big.ico" --company 'Other Co'
kv_expect_eq "second brand: status" 0 "$status"
expected_second="icon 16 32 dib 16x16
icon 24 32 dib 24x24
icon 32 32 dib 32x32
icon 40 32 dib 40x40
icon 48 32 dib 48x48
icon 64 32 png 64x64
icon 96 32 png 96x96
icon 128 32 png 128x128
icon 256 32 png 256x256
icon group loads 32x32
$(sed -n '/^version /p' <<<"$expected" | sed 's/^version CompanyName .*/version CompanyName Other Co/')"
kv_expect_eq "second brand: the Windows API sees the new icons and company, the rest as before" \
  "$expected_second" "$(version_and_icons "$T/second.exe")"
kv_expect_eq "second brand: the RT_ICONs are exactly the new .ico's images" "$(ico_images "$T/big.ico")" \
  "$(icon_resources "$T/second.exe")"
kv_expect_eq "second brand: other resources unchanged" "$(grep -Ev '^#(3|14|16) ' <<<"$before")" \
  "$(resources "$T/second.exe" system | grep -Ev '^#(3|14|16) ')"

# --- --icon a square PNG: a group of one PNG image (256 pixels written as 0 in its entry,
# which the probe reports as 256) that the system makes an icon of; the .ico's images gone,
# every other resource as before.
for side in 48 256; do
  python3 "$(dirname "$0")/brand_make_image.py" png "$T/icon$side.png" $side $side
  run_kvpack "$T/png$side" brand "$T/acme.exe" -o "$T/png$side.exe" --icon "$T/icon$side.png"
  kv_expect_eq "--icon a PNG of $side: status" 0 "$status"
  kv_expect_eq "--icon a PNG of $side: the Windows API sees one PNG image and loads the group" \
    "icon $side 32 png ${side}x$side
icon group loads 32x32
$(sed -n '/^version /p' <<<"$expected")" "$(version_and_icons "$T/png$side.exe")"
  kv_expect_eq "--icon a PNG of $side: the one RT_ICON is the PNG file" \
    "$(wc -c < "$T/icon$side.png" | tr -d ' ') $(md5sum < "$T/icon$side.png" | cut -c1-32)" "$(icon_resources "$T/png$side.exe")"
  kv_expect_eq "--icon a PNG of $side: other resources unchanged" "$(grep -Ev '^#(3|14|16) ' <<<"$before")" \
    "$(resources "$T/png$side.exe" system | grep -Ev '^#(3|14|16) ')"
done
kv_finish
