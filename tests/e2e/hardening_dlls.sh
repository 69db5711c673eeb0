#!/usr/bin/env bash
# A DLL planted beside the launcher is never loaded: copies of a DLL that announces its
# loading are placed beside the launcher under the names of DLLs the launcher or its splash
# window load at run time, with Wine told to prefer such native copies. A full install with
# the splash window (which loads the imaging and common-control DLLs) must load none of them,
# while an ordinary program in the same folder does load one (so the planting works).
#   hardening_dlls.sh LAUNCHER PROBE PLANTED_DLL DLL_PROBE
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/splash_lib.sh"
launcher=$1 planted=$3 dll_probe=$4
names="shell32 comctl32 windowscodecs uxtheme dwmapi shcore"
overrides=$(echo $names | tr ' ' ',')
export WINEDLLOVERRIDES="mscoree,mshtml=;$overrides=n,b"
splash_setup "$2"

dir=$KV_TMP/Downloads
mkdir -p "$dir"
cp "$launcher" "$dir/app-portable.exe"
cp "$dll_probe" "$dir/dll_probe.exe"
for name in $names; do cp "$planted" "$dir/$name.dll"; done

splash_watch_start full "$dir/app-portable.exe"
kv_check "the splash showed its first frame (so its DLLs were loaded)" splash_wait_line full '^probe: first frame' 120
splash_watch_wait
kv_expect_eq "launcher exit status" "0" "$(splash_report full 'exit ' | cut -d' ' -f1)"
kv_expect_eq "no planted DLL loaded by the launcher" "" "$(cd "$dir" && ls *.loaded 2>/dev/null | tr '\n' ' ')"

# The same folder, an ordinary program: the planted copy is picked up.
timeout 60 "$KV_ROOT/scripts/wine-run" "$dir/dll_probe.exe" windowscodecs.dll >/dev/null 2>&1 || true
kv_check "an ordinary program loads the planted copy" test -f "$dir/windowscodecs.dll.loaded"
kv_finish
