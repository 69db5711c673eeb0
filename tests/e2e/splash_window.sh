#!/usr/bin/env bash
# A full install without arguments shows the splash, centred on the 1920x1080 screen, with
# its outline, panel, caption and a turning spinner, while the install goes on (held by
# the test-only switch until the screenshots are taken); a refresh and a run with
# arguments show no window.
#   splash_window.sh LAUNCHER PROBE CHECK_SCREENSHOTS BULK_FILES
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/splash_lib.sh"
launcher=$1 check_screenshots=$3 bulk_files=$4
splash_setup "$2"

# screenshot NAME: the whole screen into $KV_TMP/NAME.png.
screenshot() { /usr/bin/import -window root "$KV_TMP/$1.png"; }
launcher_ended() { ! kill -0 "$SPLASH_WATCH_PID" 2>/dev/null; }
# Painting can lag behind the controls' state on a busy machine: the first screenshot is
# one that shows the whole window painted with a spinner frame, the second one the first
# after it in which the spinner has moved on. Either wait also ends when the launcher does.
painted() { screenshot first && python3 "$check_screenshots" --painted "$KV_TMP/first.png" 847 491 >/dev/null; }
turned() { screenshot second && python3 "$check_screenshots" --turned "$KV_TMP/first.png" "$KV_TMP/second.png" 847 491 >/dev/null; }
painted_or_ended() { painted || launcher_ended; }
turned_or_ended() { turned || launcher_ended; }

# Full install, held before its first file: the window and its first frame, then two
# screenshots of different frames, all while the launcher provably waits; then released.
splash_held_start full "$launcher"
if splash_wait_line full '^probe: first frame' 120; then
  kv_wait_for 120 painted_or_ended || true
  xwininfo -root -tree >"$KV_TMP/xwininfo.txt" 2>&1 || true
  kv_wait_for 120 turned_or_ended || true
  kv_check "the launcher still runs after the screenshots" kill -0 "$SPLASH_WATCH_PID"
  kv_check "nothing installed yet: the install was held throughout" splash_nothing_installed
  kv_check "screenshot pixels" python3 "$check_screenshots" "$KV_TMP/first.png" "$KV_TMP/second.png" 847 491
  x_window=$(grep '"New Window"' "$KV_TMP/xwininfo.txt" | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1 || true)
  kv_expect_eq "X window geometry" "226x98+847+491" "$x_window"
else
  kv_check "the spinner shows a frame during the full install" false
fi
splash_release full
splash_watch_wait
# Where the window settles: it shows at its first place and is centred at once.
kv_expect_eq "window rectangle" "847 491 226 98" "$(splash_last_report full 'window rect ')"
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
