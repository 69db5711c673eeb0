#!/usr/bin/env bash
# A configuration-only overlay: two text files packed with --base over a launcher whose
# built-in package holds the program (recorder.exe). Attached, it installs beside the
# built-in files and the launcher starts the built-in program; kvpack bundle with that
# launcher as the stub writes the same bytes.
#
#   config_overlay.sh <launcher.exe> <native kvpack>
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
kvpack=$(realpath "$2")
launch_init
T=$KV_TMP
win_folder=$(kv_winpath "$KV_APP")

mkdir -p "$T/config/conf"
printf 'colour = blue\n' >"$T/config/conf/settings.ini"
printf 'licence key 1234\n' >"$T/config/licence.txt"
"$kvpack" pack "$T/config" --exe recorder.exe --base "$launcher" -o "$T/config.kvpkg" >/dev/null
"$kvpack" attach "$launcher" "$T/config.kvpkg" -o "$KV_BIN/configured.exe" >/dev/null
"$kvpack" bundle "$T/config" --exe recorder.exe --stub "$launcher" -o "$T/bundled.exe" --app-id recorder >/dev/null
# The same bytes but for bundle's settings resource, which detach and attach keep.
"$kvpack" detach "$T/bundled.exe" -o "$T/settings-launcher.exe" >/dev/null
"$kvpack" attach "$T/settings-launcher.exe" "$T/config.kvpkg" -o "$T/configured-settings.exe" >/dev/null
kv_check "bundle onto the launcher writes what pack --base and attach write" cmp "$T/configured-settings.exe" "$T/bundled.exe"
kv_expect_eq "the overlay holds no program" "" "$("$kvpack" list "$T/config.kvpkg" | grep -i 'recorder\.exe$' | grep -v '^executable' || true)"

launch_run "$KV_BIN/configured.exe"
kv_expect_eq "exit status" 0 "$KV_STATUS"
kv_check "the built-in program ran" launch_wait_record
kv_expect_eq "the built-in program was started" "executing $win_folder\\.\\recorder.exe" "$(grep '^executing ' "$KV_TMP/out")"
kv_check "the built-in program installed" test -s "$KV_APP/recorder.exe"
kv_check "the configuration files installed beside it" kv_same_tree "$T/config" "$KV_APP"
kv_expect_eq "meta.toml records the overlay's files" "file = .\\conf\\settings.ini
file = .\\licence.txt" "$(grep '^file = ' "$KV_APP/meta.toml")"
kv_finish
