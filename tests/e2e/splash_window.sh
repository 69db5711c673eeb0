#!/usr/bin/env bash
# A full install without arguments shows the splash, centred on the 1920x1080 screen, with
# its outline, panel, caption and a turning spinner, while the install goes on; a refresh
# and a run with arguments show no window.
#   splash_window.sh LAUNCHER PROBE CHECK_SCREENSHOTS BULK_FILES
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/splash_lib.sh"
launcher=$1 check_screenshots=$3 bulk_files=$4
splash_setup "$2"

# Full install: the window and its first frame, then two screenshots a few ticks apart.
splash_watch_start full "$launcher"
if splash_wait_line full '^probe: first frame' 120; then
  # Painting can lag behind the control's state on a busy machine: take up to eight pairs
  # of screenshots while the launcher runs, and judge the last one.
  for attempt in 1 2 3 4 5 6 7 8; do
    sleep 0.3
    /usr/bin/import -window root "$KV_TMP/first.png"
    [ "$attempt" = 1 ] && { xwininfo -root -tree >"$KV_TMP/xwininfo.txt" 2>&1 || true; }
    sleep 0.25
    /usr/bin/import -window root "$KV_TMP/second.png"
    kill -0 "$SPLASH_WATCH_PID" 2>/dev/null || break
    python3 "$check_screenshots" "$KV_TMP/first.png" "$KV_TMP/second.png" 847 491 >"$KV_TMP/pixels.txt" && break
    echo "screenshot attempt $attempt:"; grep FAILED "$KV_TMP/pixels.txt" || true
  done
  kv_check "the launcher still runs after the screenshots" kill -0 "$SPLASH_WATCH_PID"
  kv_check "screenshot pixels" python3 "$check_screenshots" "$KV_TMP/first.png" "$KV_TMP/second.png" 847 491
  x_window=$(grep '"New Window"' "$KV_TMP/xwininfo.txt" | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1 || true)
  kv_expect_eq "X window geometry" "226x98+847+491" "$x_window"
else
  kv_check "the spinner shows a frame during the full install" false
fi
splash_watch_wait
kv_expect_eq "window rectangle" "847 491 226 98" "$(splash_report full 'window rect ')"
kv_expect_eq "launcher exit status" "0" "$(splash_report full 'exit ' | cut -d' ' -f1)"
kv_expect_eq "no splash failure on standard error" "" "$(cat "$KV_TMP/full.err")"
kv_expect_eq "every file installed" "$bulk_files" "$(splash_installed_count)"
kv_check "meta.toml written" test -s "$SPLASH_LOCAL/recorder/meta.toml"
kv_check "the installed program was started" splash_wait_record
echo "full install: $(grep '^probe: ' "$KV_TMP/full.out" | tr -d '\r' | paste -sd ';')"

# Refresh with the same stamp: no window.
rm -f "$SPLASH_LOCAL/recorder/record.txt"
splash_watch_start refresh "$launcher"
splash_watch_wait
kv_expect_eq "refresh: no window" "no window" "$(splash_report refresh '')"
kv_expect_eq "refresh: exit status" "0" "$(splash_report refresh 'exit ' | cut -d' ' -f1)"
kv_check "refresh: skip lines" grep -q '^skip ' "$KV_TMP/refresh.out"
splash_wait_record


# A full install (no install folder) started with an argument: no window either.
splash_remove_install
splash_watch_start arguments "$launcher" --some-argument
splash_watch_wait
kv_expect_eq "with arguments: no window" "no window" "$(splash_report arguments '')"
kv_expect_eq "with arguments: every file installed" "$bulk_files" "$(splash_installed_count)"
kv_finish
