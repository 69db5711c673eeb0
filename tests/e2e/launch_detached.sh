#!/usr/bin/env bash
# The launcher does not wait for the program it starts: it has ended, with status 0, while
# the program is still running.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
launch_init

# The recorder writes its record, sleeps 8 s (the variable passes through the launcher's
# environment), then writes finished.txt.
RECORDER_SLEEP_MS=8000 launch_run "$launcher" a
kv_expect_eq "exit status" 0 "$KV_STATUS"
kv_check "the program has not finished when the launcher has" test ! -e "$KV_APP/finished.txt"
kv_check "the program was started" launch_wait_record
kv_check "the program still runs after it wrote its record" test ! -e "$KV_APP/finished.txt"
finished() {
  local i
  for i in $(seq 300); do [ -e "$KV_APP/finished.txt" ] && return 0; sleep 0.1; done
  return 1
}
kv_check "the program finishes on its own later" finished

kv_finish
