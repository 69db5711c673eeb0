# Shared helpers of the end-to-end tests that run launchers under Wine. Each test gets a
# Wine prefix of its own (a hard-link clone of the setup prefix, so tests can run in
# parallel without sharing registry settings such as the Local AppData folder) and a
# scratch folder that is removed at exit.
set -euo pipefail

KV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$KV_ROOT/scripts/wine-env"
KV_BASE_PREFIX=$WINEPREFIX
KV_XVFB_PID=

kv_cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "$KV_XVFB_PID" ] && kill "$KV_XVFB_PID" 2>/dev/null || true
  [ -n "${KV_KEEP:-}" ] || rm -rf "$KV_TMP"
}

# kv_init: makes $KV_TMP and a private prefix; headless unless kv_start_xvfb is called.
kv_init() {
  KV_TMP=$(mktemp -d /tmp/kv-e2e.XXXXXX)
  trap kv_cleanup EXIT
  export WINEPREFIX=$KV_TMP/prefix
  export KORVALIN_WINEPREFIX=$WINEPREFIX
  # Tests that run in the setup prefix itself (the Win32 unit tests) make and remove
  # folders in its Temp while this copy walks it; a copy that met a vanishing folder is
  # made again.
  local attempt
  for attempt in 1 2 3 4 5; do
    rm -rf "$WINEPREFIX"
    cp -al "$KV_BASE_PREFIX" "$WINEPREFIX" 2>/dev/null && break
    [ "$attempt" -lt 5 ] || cp -al "$KV_BASE_PREFIX" "$WINEPREFIX"
    sleep 0.2
  done
  rm -f "$WINEPREFIX"/*.reg
  cp -p "$KV_BASE_PREFIX"/*.reg "$WINEPREFIX"/
  unset DISPLAY
}

# kv_wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds;
# fails when it has not within SECONDS. For a state a test needs (a file written, a window
# shown, a process ended), never for "long enough": choose SECONDS generously, as a bound
# on a run that went wrong.
kv_wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# kv_start_xvfb [WxH]: a private X server for tests that draw.
kv_start_xvfb() {
  local size=${1:-1920x1080} n
  for n in $(seq 100 400); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 ${size}x24 -nolisten tcp >/dev/null 2>&1 &
    KV_XVFB_PID=$!
    # Up once its socket is there; gone when another server took the display first.
    kv_wait_for 30 kv_xvfb_settled $n || true
    if [ -e /tmp/.X11-unix/X$n ] && kill -0 "$KV_XVFB_PID" 2>/dev/null; then export DISPLAY=:$n; return 0; fi
  done
  echo "no free X display" >&2
  return 1
}
kv_xvfb_settled() { [ -e /tmp/.X11-unix/X$1 ] || ! kill -0 "$KV_XVFB_PID" 2>/dev/null; }

# kv_wine PROGRAM ARGS...: runs a Windows program in the test's prefix.
kv_wine() { "$KV_ROOT/scripts/wine-run" "$@"; }

# kv_winpath UNIX_PATH: the same place as Wine's Z: drive sees it.
kv_winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# kv_programs: the Windows programs running in the test's prefix, one command line a line:
# every Wine process of $WINEPREFIX but the wineserver, Wine's own programs (services,
# explorer, cmd, ... from C:\windows) and those matching the extended regular expression
# $KV_OWN_PROGRAMS (programs the test itself keeps running, e.g. a window holding the
# desktop). A program a launcher starts is in the list before the launcher has ended: Wine's
# CreateProcessW forks the new process before it returns. (wine-run keeps the prefix's
# wineserver running, so "wineserver -w" cannot tell that the runs are over.)
kv_programs() {
  local environ pid exe command lower
  for environ in $(grep -l -z -x -F "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case ${exe##*/} in wineserver*) continue ;; wine*) ;; *) continue ;; esac
    # Wine leaves blanks after the command line it shows there.
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    command=${command%"${command##*[! ]}"}
    [ -n "$command" ] || continue
    lower=${command,,}
    [[ ${lower#\"} != 'c:\windows\'* ]] || continue
    if [ -n "${KV_OWN_PROGRAMS:-}" ] && [[ $command =~ $KV_OWN_PROGRAMS ]]; then continue; fi
    printf '%s\n' "$command"
  done
}

# kv_runs_over: no program of the test's runs is running any more (see kv_programs).
kv_runs_over() { [ -z "$(kv_programs)" ]; }

# kv_wait_runs_over [SECONDS]: waits (default 60 s) until every program that the test's runs
# started has ended, so a check that something did NOT happen judges finished runs; fails,
# naming what still runs, when that does not come.
kv_wait_runs_over() {
  kv_wait_for "${1:-60}" kv_runs_over && return 0
  echo "still running in the prefix:" >&2
  kv_programs | sed 's/^/  /' >&2
  return 1
}

# kv_run DIR INPUT PROGRAM ARGS...: runs a Windows program (through wine-run) from DIR with
# standard input from INPUT and standard output and error in $KV_TMP/out and $KV_TMP/err;
# its exit status in $KV_STATUS. Never hangs for long.
# Wine now and then ends a launcher with SIGKILL (status 137) as it exits while its splash
# thread is still starting (seen only under Wine, never as a launcher failure: a crash
# there gives status 5). Such a run is repeated once from the same Local AppData content,
# with a note, so the test judges a whole run.
kv_run() {
  local dir=$1 input=$2 snapshot=$KV_TMP/.local-before-run
  shift 2
  set +e
  rm -rf "$snapshot"
  [ -n "${KV_LOCAL_APPDATA:-}" ] && [ -d "$KV_LOCAL_APPDATA" ] && cp -a "$KV_LOCAL_APPDATA" "$snapshot"
  (cd "$dir" && timeout 120 "$KV_ROOT/scripts/wine-run" "$@" <"$input" >"$KV_TMP/out" 2>"$KV_TMP/err")
  KV_STATUS=$?
  if [ "$KV_STATUS" -eq 137 ] && [ -d "$snapshot" ]; then
    echo "note: Wine killed the launcher (status 137); running it once more" >&2
    sleep 1
    rm -rf "$KV_LOCAL_APPDATA" && cp -a "$snapshot" "$KV_LOCAL_APPDATA"
    (cd "$dir" && timeout 120 "$KV_ROOT/scripts/wine-run" "$@" <"$input" >"$KV_TMP/out" 2>"$KV_TMP/err")
    KV_STATUS=$?
  fi
  rm -rf "$snapshot"
  set -e
}

# kv_set_local_appdata UNIX_DIR: points FOLDERID_LocalAppData of the prefix at a folder.
kv_set_local_appdata() {
  KV_LOCAL_APPDATA=$(realpath -m "$1")
  kv_wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /t REG_EXPAND_SZ /d "$(kv_winpath "$1")" /f >/dev/null 2>&1
}

# kv_set_windows_version PROGRAM_FILE_NAME VERSION (e.g. win10, win7) for one program.
kv_set_windows_version() {
  kv_wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f >/dev/null 2>&1
}

KV_FAILS=0
KV_PASSES=0
# kv_check NAME COMMAND...: runs a check, counts it, prints a line on failure.
kv_check() {
  local name=$1; shift
  if "$@"; then KV_PASSES=$((KV_PASSES + 1)); else KV_FAILS=$((KV_FAILS + 1)); echo "FAILED: $name" >&2; fi
}
kv_expect_eq() {  # NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then KV_PASSES=$((KV_PASSES + 1)); else
    KV_FAILS=$((KV_FAILS + 1))
    printf 'FAILED: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3" >&2
  fi
}
kv_finish() {
  echo "$KV_PASSES passed, $KV_FAILS failed"
  [ "$KV_FAILS" -eq 0 ]
}
