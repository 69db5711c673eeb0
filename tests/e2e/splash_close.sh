#!/usr/bin/env bash
# A close request sent by another program while the install runs hides the splash at once;
# the splash thread tears down (the window is destroyed) and ends, and the install goes on
# to the end and starts the program.
#   splash_close.sh LAUNCHER PROBE BULK_FILES
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/splash_lib.sh"
launcher=$1 bulk_files=$3
splash_setup "$2"

# The install held before its first file until the close request is answered.
splash_held_start full "$launcher"
if splash_wait_line full '^probe: first frame' 120; then
  timeout 60 "$KV_ROOT/scripts/wine-run" "$SPLASH_PROBE" close >"$KV_TMP/close.out" 2>&1 </dev/null || true
  installed_at_close=$(splash_installed_count)
  close_report=$(sed -n 's/^probe: //p' "$KV_TMP/close.out" | tr -d '\r' | paste -sd ';')
  kv_expect_eq "close request" "hidden;thread ended;window destroyed;process still running" "$close_report"
  kv_expect_eq "the install not begun at the close (held)" 0 "$installed_at_close"
else
  kv_check "the spinner shows a frame during the full install" false
fi
splash_release full
splash_watch_wait
kv_expect_eq "launcher exit status" "0" "$(splash_report full 'exit ' | cut -d' ' -f1)"
kv_expect_eq "nothing on standard error" "" "$(cat "$KV_TMP/full.err")"
kv_expect_eq "every file installed" "$bulk_files" "$(splash_installed_count)"
kv_check "the installed program was started" splash_wait_record
kv_check "it was told to take the foreground" \
  grep -q "^env SET_FOREGROUND_WINDOW x31\$" "$SPLASH_LOCAL/recorder/record.txt"
kv_finish
