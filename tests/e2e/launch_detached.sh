#!/usr/bin/env bash
# The launcher does not wait for the program it starts: it has ended, with status 0, while
# the program is still running.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
launch_init

# The recorder writes its record, then holds on until the test creates the release file
# (the variable passes through the launcher's environment), and only then writes
# finished.txt: a launcher that waited for its program would not end before that.
release=$KV_TMP/release
RECORDER_RELEASE=$(kv_winpath "$release") launch_run "$launcher" a
kv_expect_eq "exit status" 0 "$KV_STATUS"
kv_check "the program has not finished when the launcher has" test ! -e "$KV_APP/finished.txt"
recorder_running() { kv_programs | grep -q -i 'recorder\.exe'; }
kv_check "the program runs when the launcher has ended" recorder_running
kv_check "the program was started" launch_wait_record
kv_check "the program still runs after it wrote its record" test ! -e "$KV_APP/finished.txt"
touch "$release"
kv_check "the program finishes once released" kv_wait_for 60 test -e "$KV_APP/finished.txt"

kv_finish
