#!/usr/bin/env bash
# The version lines, and the child's standard handles by Windows version: on 6.1 (Wine's
# default) the null device even when the launcher's streams are redirected; on any other
# version duplicates of the launcher's own streams, so the child writes into them.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
launch_init
version_lines() { grep -E '^(Windows version|is windows7): ' "$KV_TMP/out" || true; }

# Default: 6.1.
launch_run "$launcher" a
kv_expect_eq "6.1: exit status" 0 "$KV_STATUS"
kv_check "6.1: recorder started" launch_wait_record
kv_expect_eq "6.1: version lines" $'Windows version: 6.1\nis windows7: true' "$(version_lines)"
kv_expect_eq "6.1: stdin is the null device" "nul -" "$(record_field handle stdin)"
kv_expect_eq "6.1: stdout is the null device" "nul ok" "$(record_field handle stdout)"
kv_expect_eq "6.1: stderr is the null device" "nul ok" "$(record_field handle stderr)"
kv_check "6.1: nothing of the child in the launcher's output" bash -c "! grep -qx 'recorder stdout' '$KV_TMP/out'"
kv_check "6.1: nothing of the child in the launcher's errors" bash -c "! grep -qx 'recorder stderr' '$KV_TMP/err'"

# The same launcher set to Windows 10 for its own file name only.
kv_set_windows_version launch-portable.exe win10
launch_run "$launcher" a
kv_check "10.0: recorder started" launch_wait_record
kv_expect_eq "10.0: version lines" $'Windows version: 10.0\nis windows7: false' "$(version_lines)"
kv_expect_eq "10.0: stdin inherited" "file -" "$(record_field handle stdin)"
kv_expect_eq "10.0: stdout inherited" "file ok" "$(record_field handle stdout)"
kv_expect_eq "10.0: stderr inherited" "file ok" "$(record_field handle stderr)"
kv_expect_eq "10.0: the child wrote into the launcher's output" "recorder stdout" "$(tail -n 1 "$KV_TMP/out")"
kv_expect_eq "10.0: the child wrote into the launcher's errors" "recorder stderr" "$(cat "$KV_TMP/err")"

# Through pipes: the child holds the write ends, and its lines arrive after the launcher's.
rm -f "$KV_APP/record.txt"
set +e
piped=$(cd "$KV_BIN" && timeout 120 "$KV_ROOT/scripts/wine-run" "$launcher" b <"$KV_TMP/in" 2>&1 | cat)
set -e
kv_check "pipe: recorder started" launch_wait_record
kv_expect_eq "pipe: stdout is a pipe" "pipe ok" "$(record_field handle stdout)"
kv_check "pipe: the child's lines came through" bash -c "grep -qx 'recorder stdout' <<<'$piped' && grep -qx 'recorder stderr' <<<'$piped'"

# Another version that is not 6.1 takes the same branch.
kv_set_windows_version launch-portable.exe win8
launch_run "$launcher" a
kv_check "6.2: recorder started" launch_wait_record
kv_expect_eq "6.2: version lines" $'Windows version: 6.2\nis windows7: false' "$(version_lines)"
kv_expect_eq "6.2: stdout inherited" "file ok" "$(record_field handle stdout)"

# The setting is per file name: a copy under another name is back on 6.1.
other=$(launch_copy "$launcher" other.exe)
launch_run "$other" a
kv_check "other name: recorder started" launch_wait_record
kv_expect_eq "other name: version lines" $'Windows version: 6.1\nis windows7: true' "$(version_lines)"
kv_expect_eq "other name: stdout is the null device" "nul ok" "$(record_field handle stdout)"

kv_finish
