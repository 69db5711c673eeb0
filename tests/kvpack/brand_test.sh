#!/usr/bin/env bash
# kvpack brand end to end: the icon group and version record replaced (tests/e2e/brand_*.sh
# read them back with the Windows API), the built-in package untouched, the same bytes
# natively and from kvpack.exe, and bad input refused with one line and no output.
#
#   brand_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>] [--part writes|refusals]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh). The parts: what brand
# writes (writes), the input it refuses (refusals).
. "$(dirname "$0")/lib.sh" "$@"
kv_parts writes refusals

# At a fast quality: brand rewrites resources and leaves the package's bytes alone.
package_fixtures --quality 5
cp fake-launcher.exe same.exe
mkdir -p bad-out

# --- brand: the icon group and version record replaced (tests/e2e/brand_*.sh read them
# back with the Windows API); the built-in package untouched; the same bytes natively and
# from kvpack.exe; bad input refused with one line and no output.
python3 "$HERE/../e2e/brand_make_ico.py" acme.ico 16 32 256
if part writes; then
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
fi

if part refusals; then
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
fi

kv_finish
