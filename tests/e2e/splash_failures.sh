#!/usr/bin/env bash
# Splash failures never stop the install. A spinner whose 17th frame cannot be turned into
# a bitmap: the window shows, then goes, and one ImageDecoderError line is written. A
# spinner without frames: the window stays with an empty spinner, and every tick writes
# the "no gif images" line.
#   splash_failures.sh BAD_FRAME_LAUNCHER NO_FRAMES_LAUNCHER PROBE BULK_FILES
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/splash_lib.sh"
bad_frame=$1 no_frames=$2 bulk_files=$4
splash_setup "$3"

# The window goes at the failure, while the install waits (held before its first file
# until then): the launcher goes on with no window.
splash_held_start bad "$bad_frame"
if splash_wait_line bad '^probe: window destroyed' 120; then
  kv_check "bad frame: window destroyed while the install was held" splash_nothing_installed
else
  kv_check "bad frame: window destroyed" false
fi
splash_release bad
splash_watch_wait
kv_expect_eq "bad frame: one failure line" \
  'ImageDecoderError(-2147024809, "Could not write to bitmap")' "$(tr -d '\r' <"$KV_TMP/bad.err")"
kv_check "bad frame: the line has the failure format" \
  grep -qE '^ImageDecoderError\(-[0-9]+, "[^"]+"\)$' "$KV_TMP/bad.err"
kv_expect_eq "bad frame: window shown first" "847 491 226 98" "$(splash_last_report bad 'window rect ')"
kv_check "bad frame: no frame shown" bash -c "! grep -q '^probe: first frame' '$KV_TMP/bad.out'"
kv_expect_eq "bad frame: exit status" "0" "$(splash_report bad 'exit ' | cut -d' ' -f1)"
kv_expect_eq "bad frame: every file installed" "$bulk_files" "$(splash_installed_count)"

splash_wait_record
splash_remove_install
# Held until ten ticks have written their line.
splash_held_start none "$no_frames"
ten_lines() { [ "$(wc -l <"$KV_TMP/none.err")" -ge 10 ]; }
kv_check "no frames: ten ticks while the install was held" kv_wait_for 120 ten_lines
kv_check "no frames: nothing installed meanwhile" splash_nothing_installed
splash_release none
splash_watch_wait
lines=$(tr -d '\r' <"$KV_TMP/none.err" | sort | uniq -c | sed 's/^ *//')
count=${lines%% *}
kv_expect_eq "no frames: only the no-frames line" 'ImageDecoderError(-1, "no gif images")' "${lines#* }"
kv_check "no frames: one line per tick, many ticks ($count)" test "${count:-0}" -ge 10
kv_expect_eq "no frames: window shown" "847 491 226 98" "$(splash_last_report none 'window rect ')"
kv_check "no frames: the spinner stays empty" bash -c "! grep -q '^probe: first frame' '$KV_TMP/none.out'"
kv_expect_eq "no frames: exit status" "0" "$(splash_report none 'exit ' | cut -d' ' -f1)"
kv_expect_eq "no frames: every file installed" "$bulk_files" "$(splash_installed_count)"
kv_finish
