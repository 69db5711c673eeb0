#!/usr/bin/env bash
# scripts/dist: two runs give byte-identical archives; each archive holds what it should
# (kvpack beside the stub, README, the licence texts); the programs carry no link time; the
# Linux kvpack needs no C++ runtime of the system; and, as a user would, kvpack from the
# unpacked Linux archive bundles an application with an icon and a version, without
# --stub, into a launcher that passes verify, while kvpack.exe from the Windows archive
# writes the same bytes under Wine. cmake --install of the two builds into one prefix gives
# the install layout, from which kvpack finds the stub too.
. "$(dirname "$0")/../e2e/lib.sh"
kv_init
T=$KV_TMP
root=$KV_ROOT
version=$(sed -n -E 's/^project\([A-Za-z_]+ VERSION ([0-9.]+)[ )].*/\1/p' "$root/CMakeLists.txt")
linux=korvalin-$version-linux-x86_64
windows=korvalin-$version-windows-x86_64

"$root/scripts/dist" >"$T/dist1.out"
mkdir -p "$T/first"
cp "$root/dist/$linux.tar.gz" "$root/dist/$windows.zip" "$T/first/"
"$root/scripts/dist" >"$T/dist2.out"
kv_expect_eq "dist names its two archives" "dist/$linux.tar.gz
dist/$windows.zip" "$(cat "$T/dist2.out")"
kv_check "the Linux archive: the same bytes twice" cmp "$T/first/$linux.tar.gz" "$root/dist/$linux.tar.gz"
kv_check "the Windows archive: the same bytes twice" cmp "$T/first/$windows.zip" "$root/dist/$windows.zip"

licences="LICENSES/GPL-3.txt
LICENSES/brotli.txt
LICENSES/gcc-runtime-mingw-w64.txt
LICENSES/mingw-w64-runtime-and-winpthreads.txt"
kv_expect_eq "the Linux archive's members" "$(printf '%s\n' "$licences" LICENSES/gcc-runtime-linux.txt README.md korvalin-stub.exe kvpack | LC_ALL=C sort | sed "s|^|$linux/|")" \
  "$(tar -tzf "$root/dist/$linux.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
kv_expect_eq "the Linux archive: every member owned by 0/0" "0/0" \
  "$(tar --numeric-owner -tvzf "$root/dist/$linux.tar.gz" | awk '{ print $2 }' | sort -u)"
kv_expect_eq "the Linux archive: every member at one time" "1" \
  "$(tar --numeric-owner -tvzf "$root/dist/$linux.tar.gz" | awk '{ print $4, $5 }' | sort -u | wc -l)"
kv_expect_eq "the Windows archive's members" "$(printf '%s\n' "$licences" README.md korvalin-stub.exe kvpack.exe | LC_ALL=C sort | sed "s|^|$windows/|")" \
  "$(unzip -Z1 "$root/dist/$windows.zip" | grep -v '/$' | LC_ALL=C sort)"

mkdir -p "$T/linux" "$T/windows"
tar -xzf "$root/dist/$linux.tar.gz" -C "$T/linux"
(cd "$T/windows" && unzip -q "$root/dist/$windows.zip")
L=$T/linux/$linux
W=$T/windows/$windows
kv_check "one stub in both archives" cmp "$L/korvalin-stub.exe" "$W/korvalin-stub.exe"
kv_check "the licence texts alike in both archives" diff -r -x gcc-runtime-linux.txt "$L/LICENSES" "$W/LICENSES"
for program in "$L/korvalin-stub.exe" "$W/kvpack.exe"; do
  kv_expect_eq "$(basename "$program"): no link time in the PE header" "0" \
    "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3c)[0]; print(struct.unpack_from("<I",d,pe+8)[0])' "$program")"
done
kv_check "the Linux kvpack needs no libstdc++ of the system" bash -c "! ldd '$L/kvpack' | grep -q 'libstdc++'"

# A user's first bundle, from the unpacked archives.
mkdir -p "$T/app/data"
python3 "$root/tests/e2e/fake_program.py" "$T/app/App.exe" 'the application'
printf 'settings\n' >"$T/app/data/settings.ini"
python3 "$root/tests/e2e/brand_make_ico.py" "$T/app.ico" 16 32 256
set +e
(cd "$T" && "$L/kvpack" bundle app --exe App.exe -o linux-app.exe --icon app.ico --version 2.5.0 --quality 5 \
  >bundle.out 2>bundle.err)
status=$?
set -e
kv_expect_eq "kvpack from the Linux archive bundles without --stub" 0 "$status"
kv_check "the launcher passes verify" "$L/kvpack" verify "$T/linux-app.exe"
(cd "$T" && timeout 240 "$root/scripts/wine-run" "$W/kvpack.exe" bundle app --exe App.exe -o windows-app.exe \
  --icon app.ico --version 2.5.0 --quality 5 >bundle-win.out 2>bundle-win.err) || true
kv_check "kvpack.exe from the Windows archive writes the same launcher" cmp "$T/linux-app.exe" "$T/windows-app.exe"

# The install layout: both builds installed into one prefix.
cmake --install "$root/build/dist/linux" --prefix "$T/installed" >/dev/null
cmake --install "$root/build/dist/windows" --prefix "$T/installed" >/dev/null
kv_expect_eq "cmake --install: the layout" "bin/kvpack
bin/kvpack.exe
share/korvalin/korvalin-stub.exe" "$(cd "$T/installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
(cd "$T" && "$T/installed/bin/kvpack" bundle app --exe App.exe -o installed-app.exe --icon app.ico --version 2.5.0 \
  --quality 5 >/dev/null 2>&1) || true
kv_check "installed kvpack finds the installed stub" cmp "$T/linux-app.exe" "$T/installed-app.exe"
kv_finish
