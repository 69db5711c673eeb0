# Helpers of the splash window's end-to-end tests (sourced after lib.sh). Each test gets
# its own prefix, X server and Local AppData folder; the probe program watches a launcher
# from the outside (see tests/programs/splash_probe/main.cpp).

# splash_setup PROBE: private prefix, a 1920x1080 X server, Local AppData in $KV_TMP/local.
splash_setup() {
  SPLASH_PROBE=$1
  kv_init
  kv_start_xvfb 1920x1080
  SPLASH_LOCAL=$KV_TMP/local
  mkdir -p "$SPLASH_LOCAL"
  kv_set_local_appdata "$SPLASH_LOCAL"
  # A window that lives through the whole test keeps the session's desktop open between
  # launcher runs (Wine closes it shortly after its last window goes). Ended with the
  # wineserver at exit; not one of the programs the runs started.
  timeout 290 "$KV_ROOT/scripts/wine-run" "$SPLASH_PROBE" idle 280000 </dev/null >/dev/null 2>&1 &
  KV_OWN_PROGRAMS='splash-probe\.exe idle '
}

# splash_watch_start NAME LAUNCHER [ARGS...]: the probe starts the launcher and watches it,
# in the background; its report and the launcher's standard output go to $KV_TMP/NAME.out,
# the launcher's standard error to $KV_TMP/NAME.err.
splash_watch_start() {
  local name=$1 launcher=$2
  shift 2
  timeout 200 "$KV_ROOT/scripts/wine-run" "$SPLASH_PROBE" watch "$(kv_winpath "$launcher")" "$@" \
    >"$KV_TMP/$name.out" 2>"$KV_TMP/$name.err" </dev/null &
  SPLASH_WATCH_PID=$!
}

# splash_held_start NAME LAUNCHER [ARGS...]: splash_watch_start with the launcher's full
# install held, its splash up, before it touches any file, until splash_release NAME: the
# test-only switch KORVALIN_TEST_HOLD_FULL_INSTALL (libs/portable/installer/src/install_win.cpp)
# names the file whose existence releases it. So what a test looks at during the install
# needs no install that merely takes long.
splash_held_start() {
  rm -f "$KV_TMP/$1.release"
  KORVALIN_TEST_HOLD_FULL_INSTALL=$(kv_winpath "$KV_TMP/$1.release") splash_watch_start "$@"
}
splash_release() { : >"$KV_TMP/$1.release"; }
# splash_nothing_installed: the install folder is not there yet (a held full install).
splash_nothing_installed() { test ! -e "$SPLASH_LOCAL/recorder"; }

# splash_watch_wait: waits for the watch started last to end.
splash_watch_wait() { wait "$SPLASH_WATCH_PID" || true; }

# splash_wait_line NAME PATTERN SECONDS: waits until the watch report has a line matching
# PATTERN (grep -E); fails when the watch ends or the time runs out first.
splash_wait_line() {
  local name=$1 pattern=$2 seconds=$3
  kv_wait_for "$seconds" splash_line_or_end "$name" "$pattern" || true
  grep -qE "$pattern" "$KV_TMP/$name.out"
}
splash_line_or_end() { grep -qE "$2" "$KV_TMP/$1.out" 2>/dev/null || ! kill -0 "$SPLASH_WATCH_PID" 2>/dev/null; }

# splash_report NAME PREFIX: the rest of the probe's first report line that starts with
# PREFIX; splash_last_report the rest of the last one.
splash_report() { sed -n "s/^probe: $2//p" "$KV_TMP/$1.out" | head -n 1 | tr -d '\r'; }
splash_last_report() { sed -n "s/^probe: $2//p" "$KV_TMP/$1.out" | tail -n 1 | tr -d '\r'; }

# splash_installed_count: number of test files installed (0 before the folder is made).
splash_installed_count() { { find "$SPLASH_LOCAL/recorder/bulk" -type f 2>/dev/null || true; } | wc -l; }

# splash_wait_record: waits until the installed recorder.exe has written its record.txt
# (it is started as the launcher ends); fails after 60 seconds.
splash_wait_record() { kv_wait_for 60 test -f "$SPLASH_LOCAL/recorder/record.txt"; }

# splash_remove_install: removes the install folder once the program started from it has
# ended.
splash_remove_install() {
  kv_wait_runs_over || true
  rm -rf "$SPLASH_LOCAL/recorder"
}
