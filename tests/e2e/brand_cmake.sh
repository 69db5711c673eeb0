#!/usr/bin/env bash
# The product launcher as the CMake branding options make it: its file name, and the icon
# group and version record the Windows API reads, against the options' values (in a build
# with the defaults, against what the resource script gives every launcher).
#   brand_cmake.sh LAUNCHER PROBE OPTIONS_FILE
# OPTIONS_FILE holds one value a line: the icon's absolute path, KORVALIN_VERSION,
# _PRODUCT_NAME, _DESCRIPTION, _OUTPUT_NAME and _COMPANY.
. "$(dirname "$0")/lib.sh"
launcher=$1 probe=$2
{ IFS= read -r icon; IFS= read -r version; IFS= read -r product; IFS= read -r description
  IFS= read -r output_name; IFS= read -r company; } <"$3"
kv_init

kv_expect_eq "the launcher's file name" "$output_name.exe" "$(basename "$launcher")"
IFS=. read -r a b c d <<<"$version"
full="$((10#$a)).$((10#$b)).$((10#$c)).$((10#${d:-0}))"
icons=$(python3 - "$icon" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
for i in range(struct.unpack_from('<H', d, 4)[0]):
    w, h, _, _, _, bits, size, offset = struct.unpack_from('<BBBBHHII', d, 6 + 16 * i)
    kind = 'png' if d[offset:offset + 4] == b'\x89PNG' else 'dib'
    print(f"icon {w or 256} {bits} {kind} {w or 256}x{h or 256}")
PY
)
expected="$icons
icon group loads 32x32
version fixed $full
version file $full
version translation 0409 04b0
version ProductName $product
version ProductVersion $full
version FileVersion $full
version FileDescription $description"
[ -z "$company" ] || expected+=$'\n'"version CompanyName $company"
report=$(kv_resources_seen "$probe" "$launcher" | grep -E '^(icon|version) ')
kv_expect_eq "icon group and version record of $(basename "$launcher")" "$expected" "$report"
kv_finish
