#!/usr/bin/env bash
# scripts/dist: two runs give byte-identical archives; each archive holds what it should
# (kvpack beside the stub, README, the licence texts); the programs carry no link time; the
# Linux kvpack needs no C++ runtime of the system. Then the whole way of a user, from the
# unpacked Linux archive: kvpack bundle (no --stub) with an icon and a version makes a
# launcher that passes verify, which osslsigncode signs and verifies, whose icon and version
# strings the Windows API reads, and which installs the application under Wine, starts its
# program and refreshes on the next run; kvpack.exe from the Windows archive writes the same
# bytes under Wine. cmake --install of the two builds into one prefix gives the install
# layout, from which kvpack finds the stub too. Nothing is written into the checkout: the
# native build goes to <build folder> (kept between runs, so a run after the first only
# packs again), kvpack.exe and the stub come from <windows build> (the windows preset's
# build the test runs in: already built, nothing to do), the archives go to the scratch
# folder.
#   dist_test.sh <recorder.exe> <splash-probe.exe> <build folder> <windows build>
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/../e2e/install_lib.sh"
. "$(dirname "$0")/../e2e/launch_lib.sh"
recorder=$(realpath "$1")
splash_probe=$(realpath "$2")
dist_build=$(realpath -m "$3")
windows_build=$(realpath "$4")
launch_init
. "$(dirname "$0")/../e2e/sign_lib.sh"
T=$KV_TMP
root=$KV_ROOT
version=$(sed -n -E 's/^project\([A-Za-z_]+ VERSION ([0-9.]+)[ )].*/\1/p' "$root/CMakeLists.txt")
linux=korvalin-$version-linux-x86_64
windows=korvalin-$version-windows-x86_64

export KORVALIN_DIST_BUILD=$dist_build KORVALIN_DIST_OUT=$T/dist KORVALIN_DIST_WINDOWS_BUILD=$windows_build
"$root/scripts/dist" >"$T/dist1.out"
mkdir -p "$T/first"
cp "$T/dist/$linux.tar.gz" "$T/dist/$windows.zip" "$T/first/"
"$root/scripts/dist" >"$T/dist2.out"
kv_expect_eq "dist names its two archives" "$T/dist/$linux.tar.gz
$T/dist/$windows.zip" "$(cat "$T/dist2.out")"
kv_check "the Linux archive: the same bytes twice" cmp "$T/first/$linux.tar.gz" "$T/dist/$linux.tar.gz"
kv_check "the Windows archive: the same bytes twice" cmp "$T/first/$windows.zip" "$T/dist/$windows.zip"

licences="LICENSES/GPL-3.txt
LICENSES/brotli.txt
LICENSES/gcc-runtime-mingw-w64.txt
LICENSES/mingw-w64-runtime-and-winpthreads.txt"
kv_expect_eq "the Linux archive's members" "$(printf '%s\n' "$licences" LICENSES/gcc-runtime-linux.txt README.md korvalin-stub.exe kvpack | LC_ALL=C sort | sed "s|^|$linux/|")" \
  "$(tar -tzf "$T/dist/$linux.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
kv_expect_eq "the Linux archive: every member owned by 0/0" "0/0" \
  "$(tar --numeric-owner -tvzf "$T/dist/$linux.tar.gz" | awk '{ print $2 }' | sort -u)"
kv_expect_eq "the Linux archive: every member at one time" "1" \
  "$(tar --numeric-owner -tvzf "$T/dist/$linux.tar.gz" | awk '{ print $4, $5 }' | sort -u | wc -l)"
kv_expect_eq "the Windows archive's members" "$(printf '%s\n' "$licences" README.md korvalin-stub.exe kvpack.exe | LC_ALL=C sort | sed "s|^|$windows/|")" \
  "$(unzip -Z1 "$T/dist/$windows.zip" | grep -v '/$' | LC_ALL=C sort)"

mkdir -p "$T/linux" "$T/windows"
tar -xzf "$T/dist/$linux.tar.gz" -C "$T/linux"
(cd "$T/windows" && unzip -q "$T/dist/$windows.zip")
L=$T/linux/$linux
W=$T/windows/$windows
kv_check "one stub in both archives" cmp "$L/korvalin-stub.exe" "$W/korvalin-stub.exe"
kv_check "the licence texts alike in both archives" diff -r -x gcc-runtime-linux.txt "$L/LICENSES" "$W/LICENSES"
for program in "$L/korvalin-stub.exe" "$W/kvpack.exe"; do
  kv_expect_eq "$(basename "$program"): no link time in the PE header" "0" \
    "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3c)[0]; print(struct.unpack_from("<I",d,pe+8)[0])' "$program")"
done
kv_check "the Linux kvpack needs no libstdc++ of the system" bash -c "! ldd '$L/kvpack' | grep -q 'libstdc++'"

# A user's first bundle, from the unpacked archives: the recorder is the application's
# program (installed into $KV_APP, it leaves a record of every start).
mkdir -p "$T/app/data"
cp "$recorder" "$T/app/recorder.exe"
printf 'settings\n' >"$T/app/data/settings.ini"
python3 "$root/tests/e2e/brand_make_ico.py" "$T/app.ico" 16 32 256
set +e
(cd "$T" && "$L/kvpack" bundle app --exe recorder.exe --app-id recorder -o linux-app.exe --icon app.ico --version 2.5.0 --quality 5 \
  >bundle.out 2>bundle.err)
status=$?
set -e
kv_expect_eq "kvpack from the Linux archive bundles without --stub" 0 "$status"
kv_check "the launcher passes verify" "$L/kvpack" verify "$T/linux-app.exe"
(cd "$T" && timeout 240 "$root/scripts/wine-run" "$W/kvpack.exe" bundle app --exe recorder.exe --app-id recorder -o windows-app.exe \
  --icon app.ico --version 2.5.0 --quality 5 >bundle-win.out 2>bundle-win.err) || true
kv_check "kvpack.exe from the Windows archive writes the same launcher" cmp "$T/linux-app.exe" "$T/windows-app.exe"

# Signed as a team ships it: osslsigncode signs and verifies it.
kv_sign_init
kv_check "osslsigncode signs the bundled launcher" kv_sign "$T/linux-app.exe" "$T/signed-app.exe"
kv_check "osslsigncode verify accepts it" kv_verify_signature "$T/signed-app.exe"
kv_check "verify reports a good signature" grep -q 'Signature verification: ok' "$KV_VERIFY_LOG"

# What the Windows API reads of the signed launcher: every image of the .ico, the version.
resources_seen=$(kv_resources_seen "$splash_probe" "$T/signed-app.exe")
kv_expect_eq "the Windows API reads the new icon and version" "icon 16 32 dib 16x16
icon 32 32 dib 32x32
icon 256 32 png 256x256
icon group loads 32x32
version fixed 2.5.0.0
version file 2.5.0.0
version ProductVersion 2.5.0.0
version FileVersion 2.5.0.0" \
  "$(grep -E '^(icon |version (fixed|file|ProductVersion|FileVersion) )' <<<"$resources_seen")"

# The signed launcher installs the application and starts its program, then refreshes.
cp "$T/signed-app.exe" "$KV_BIN/app.exe"
launch_run "$KV_BIN/app.exe"
kv_expect_eq "first run: exit status" 0 "$KV_STATUS"
kv_check "first run: the program ran" launch_wait_record
kv_check "first run: every file installed" kv_same_tree "$T/app" "$KV_APP"
launch_run "$KV_BIN/app.exe"
kv_expect_eq "second run: exit status" 0 "$KV_STATUS"
kv_check "second run: the program ran" launch_wait_record
kv_expect_eq "second run: a refresh, one skip line per file" "$(kv_package_names "$T/app" | sed 's/^/skip /')" \
  "$(kv_install_lines | LC_ALL=C sort)"

# The install layout: both builds installed into one prefix.
cmake --install "$dist_build/linux" --prefix "$T/installed" >/dev/null
cmake --install "$windows_build" --prefix "$T/installed" >/dev/null
kv_expect_eq "cmake --install: the layout" "bin/kvpack
bin/kvpack.exe
share/korvalin/korvalin-stub.exe" "$(cd "$T/installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
(cd "$T" && "$T/installed/bin/kvpack" bundle app --exe recorder.exe --app-id recorder -o installed-app.exe --icon app.ico --version 2.5.0 \
  --quality 5 >/dev/null 2>&1) || true
kv_check "installed kvpack finds the installed stub" cmp "$T/linux-app.exe" "$T/installed-app.exe"
kv_finish
