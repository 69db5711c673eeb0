#!/usr/bin/env bash
# A run that adds files from a package resource, killed after writing one of them but
# before meta.toml records them, followed by a run of a launcher without that resource:
# the added file goes, as it would had the first run finished: the refresh recorded the
# resource's files in meta.toml before it wrote them.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_kill_init "$@"
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 5001\n'

mkdir -p "$KV_TMP/overlay/bin" "$KV_TMP/overlay/plugins"
cp "$app/bin/App.exe" "$KV_TMP/overlay/bin/App.exe"
head -c 2000000 /dev/zero | tr '\0' 'p' >"$KV_TMP/overlay/plugins/added.dll"
echo "added too" >"$KV_TMP/overlay/plugins/later.txt"
"$FAULT_KVPACK" pack "$KV_TMP/overlay" --exe bin/App.exe --quality 1 -o "$KV_TMP/overlay.kvpkg" >/dev/null
"$FAULT_KVPACK" attach "$launcher" "$KV_TMP/overlay.kvpkg" -o "$KV_TMP/with-resource.exe" >/dev/null

# Installed without a resource; the run with the resource is killed once its first added
# file exists; then the launcher without the resource runs again.
cp -r "$expected" "$FAULT_FOLDER"
fault_kill "exists:$(kv_winpath "$FAULT_FOLDER/plugins/added.dll")" "$KV_TMP/with-resource.exe"
kv_expect_eq "the run with the resource was killed" killed "${FAULT_KILL%% *}"
kv_check "the added file was begun" test -e "$FAULT_FOLDER/plugins/added.dll"
kv_run_launcher "$launcher"
kv_expect_eq "the launcher without the resource: exit status" 0 "$KV_STATUS"
kv_check "the launcher without the resource: the added file is gone" test ! -e "$FAULT_FOLDER/plugins/added.dll"
kv_finish
