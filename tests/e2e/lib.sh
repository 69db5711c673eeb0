# Shared helpers of the end-to-end tests that run launchers under Wine. Each test gets a
# Wine prefix of its own (a hard-link clone of the setup prefix, so tests can run in
# parallel without sharing registry settings such as the Local AppData folder) and a
# scratch folder that is removed at exit.
set -euo pipefail

KV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$KV_ROOT/scripts/wine-env"
KV_BASE_PREFIX=$WINEPREFIX
KV_XVFB_PID=
# How Windows programs are run: scripts/wine-run, as the unprivileged test user after
# kv_as_test_user.
KV_WINE_RUN=("$KV_ROOT/scripts/wine-run")
KV_TEST_USER=

kv_cleanup() {
  if [ -n "$KV_TEST_USER" ]; then
    runuser -u "$KV_TEST_USER" -- env TMPDIR="$KV_USER_TMP" "$WINESERVER" -k >/dev/null 2>&1 || true
  else
    "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  [ -n "$KV_XVFB_PID" ] && kill "$KV_XVFB_PID" 2>/dev/null || true
  [ -n "${KV_KEEP:-}" ] || rm -rf "$KV_TMP"
}

# kv_init: makes $KV_TMP (under $TMPDIR, default /tmp) and a private prefix; headless
# unless kv_start_xvfb is called. The prefix's Wine processes and the scratch go however the
# test ends: at its exit (kv_cleanup), on TERM, INT or HUP (which exit through it), and when
# it is killed outright, as ctest does at a time-out, by a detached guard
# (scratch_guard.sh) that waits for this shell to end.
kv_init() {
  KV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kv-e2e.XXXXXX")
  trap kv_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  (setsid bash "$KV_ROOT/tests/e2e/scratch_guard.sh" "$$" "$KV_TMP" ${KV_KEEP:+keep} </dev/null >/dev/null 2>&1 &)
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

# kv_as_test_user: from here on, the test's Windows programs run as the unprivileged user
# that scripts/setup makes (KORVALIN_TEST_USER, korvalin-test by default), in a prefix of
# that user's own (a hard-link clone of the one setup made in its home), for what only an
# unprivileged user sees under Wine: as root, Wine passes over the read-only attribute. The
# user's scratch folder is $KV_USER_TMP; the programs it runs must lie there (the checkout
# need not be readable by the user), and so must the folders they write to. Ends the test
# with status 77 (skipped) when not run as root.
kv_as_test_user() {
  local user=${KORVALIN_TEST_USER:-korvalin-test} home base
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root can run Wine as the test user $user"
    exit 77
  fi
  home=$(getent passwd "$user" | cut -d: -f6) || { echo "no user $user: run scripts/setup" >&2; exit 1; }
  base=$home/.cache/korvalin-portable/wine
  [ -f "$base/system.reg" ] || { echo "no Wine prefix of $user in $base: run scripts/setup" >&2; exit 1; }
  KV_TEST_USER=$user
  chmod 711 "$KV_TMP"
  KV_USER_TMP=$KV_TMP/user
  install -d -o "$user" -g "$(id -g "$user")" "$KV_USER_TMP" "$KV_USER_TMP/bin"
  install -o "$user" -m 755 "$KV_ROOT/scripts/wine-run" "$KV_ROOT/scripts/wine-env" "$KV_USER_TMP/bin/"
  export WINEPREFIX=$KV_USER_TMP/prefix
  export KORVALIN_WINEPREFIX=$WINEPREFIX
  (cd / && runuser -u "$user" -- sh -c 'cp -al "$1" "$2" && rm -f "$2"/*.reg && cp -p "$1"/*.reg "$2"/' sh \
    "$base" "$WINEPREFIX")
  # Wine keeps its server's folder under TMPDIR, which must be the user's own: the test's
  # TMPDIR may be a folder only root can write to.
  KV_WINE_RUN=(runuser -u "$user" -- env TMPDIR="$KV_USER_TMP" "$KV_USER_TMP/bin/wine-run")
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

# kv_start_xvfb [WxH]: a private X server for tests that draw. The server picks a free
# display itself and names it once it accepts connections, so tests that start servers at
# the same moment never share one (a display taken from another test goes when that test
# ends, and with it every window on it).
kv_start_xvfb() {
  local size=${1:-1920x1080} display=$KV_TMP/xvfb-display
  : >"$display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display" </dev/null >/dev/null 2>&1 &
  KV_XVFB_PID=$!
  kv_wait_for 60 kv_xvfb_settled "$display" || true
  if [ -s "$display" ] && kill -0 "$KV_XVFB_PID" 2>/dev/null; then
    export DISPLAY=:$(cat "$display")
    return 0
  fi
  echo "no X server" >&2
  return 1
}
kv_xvfb_settled() { [ -s "$1" ] || ! kill -0 "$KV_XVFB_PID" 2>/dev/null; }

# kv_wine PROGRAM ARGS...: runs a Windows program in the test's prefix.
kv_wine() { "${KV_WINE_RUN[@]}" "$@"; }

# kv_capture OUT_PREFIX COMMAND...: runs COMMAND with its output in OUT_PREFIX.out and
# OUT_PREFIX.err; its exit status in $status, whatever it is.
kv_capture() {
  local prefix=$1
  shift
  set +e
  "$@" >"$prefix.out" 2>"$prefix.err"
  status=$?
  set -e
}

# kv_resources_seen SPLASH_PROBE FILE: what the Windows API reads of FILE's resources (icon
# images and group, version record, manifest), one line each, as splash-probe's "resources"
# report gives them.
kv_resources_seen() {
  timeout 120 "${KV_WINE_RUN[@]}" "$1" resources "$(kv_winpath "$2")" </dev/null 2>&1 |
    sed -n 's/^probe: //p' | tr -d '\r'
}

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

KV_RUNS=0
# kv_run DIR INPUT PROGRAM ARGS...: runs a Windows program (through wine-run) from DIR with
# standard input from INPUT and standard output and error in $KV_TMP/out and $KV_TMP/err;
# its exit status in $KV_STATUS. Never hangs for long.
# Status 137 (Wine's process ended by SIGKILL) is never taken for a result: nothing is run
# again, the run counts as a failed check, and a diagnostics file outside the scratch
# folder (it outlives the test) keeps the command, its status, output and errors, the
# programs still running in the prefix and, with KV_WINE_TRACE=1, Wine's trace of the run;
# a note on standard error names it.
# KV_WINE_TRACE=1 runs the program with WINEDEBUG=-all,+process,+seh,+thread (process and
# thread starts and ends, exceptions). Cheap: about 28 lines a launcher run with its child,
# and a few ms on a run of 153-159 ms (measured over 30 runs each). Yet it is off by
# default: Wine writes its trace to the Unix standard error, which is the program's
# standard error and is inherited by every program it starts, so it cannot go to a file of
# its own. After the run the trace lines move from $KV_TMP/err to
# $KV_TMP/wine-trace.<run number>, and $KV_TMP/err is a new file; a program the run started
# writes what comes later (its own lines and its trace) into the old one, unseen, so a test
# that reads such a program's errors fails in this mode. Without the variable nothing is
# traced and nothing moves.
kv_run() {
  local dir=$1 input=$2 trace=
  shift 2
  KV_RUNS=$((KV_RUNS + 1))
  if [ "${KV_WINE_TRACE:-}" = 1 ]; then trace=$KV_TMP/wine-trace.$KV_RUNS; fi
  set +e
  (
    cd "$dir" || exit 2
    [ -z "$trace" ] || export WINEDEBUG=-all,+process,+seh,+thread
    timeout 120 "${KV_WINE_RUN[@]}" "$@" <"$input" >"$KV_TMP/out" 2>"$KV_TMP/err"
  )
  KV_STATUS=$?
  set -e
  if [ -n "$trace" ]; then
    grep -a -E "$KV_TRACE_LINE" "$KV_TMP/err" >"$trace" || true
    grep -a -v -E "$KV_TRACE_LINE" "$KV_TMP/err" >"$KV_TMP/err.program" || true
    mv -f "$KV_TMP/err.program" "$KV_TMP/err"
  fi
  if [ "$KV_STATUS" -eq 137 ]; then kv_save_diagnostics "$dir" "$trace" "$@"; fi
}
# A line of Wine's debugging output: "<pid>:<class>:<channel>:<function> ...".
KV_TRACE_LINE='^[0-9a-f]{4}:(trace|warn|err|fixme):[a-z0-9_]+:'

# kv_save_diagnostics DIR TRACE PROGRAM ARGS...: the diagnostics file of a run that Wine
# ended with SIGKILL (see kv_run).
kv_save_diagnostics() {
  local dir=$1 trace=$2 file
  shift 2
  file=$(mktemp "${TMPDIR:-/tmp}/kv-e2e-sigkill.XXXXXX")
  {
    echo "test: $0"
    echo "run $KV_RUNS, status 137, from $dir: $*"
    echo "time: $(date --iso-8601=seconds); load: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "--- programs still running in the prefix"
    kv_programs
    echo "--- standard output"
    cat "$KV_TMP/out"
    echo "--- standard error"
    cat "$KV_TMP/err"
    if [ -n "$trace" ]; then
      echo "--- Wine's trace (+process,+seh,+thread)"
      cat "$trace"
    else
      echo "--- no trace: run the test with KV_WINE_TRACE=1 for one"
    fi
  } >"$file" 2>&1
  KV_FAILS=$((KV_FAILS + 1))
  echo "FAILED: Wine ended $1 with SIGKILL (status 137); diagnostics in $file" >&2
}

# kv_reg_add ARGS...: Wine's "reg add" in the test's prefix, quiet. A failure (the script
# ends there under set -e) is named on standard error with its status and reg's output.
kv_reg_add() {
  local status=0
  kv_wine reg add "$@" >"$KV_TMP/reg.out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || return 0
  echo "reg add $1 failed with status $status: $(tr -d '\r' <"$KV_TMP/reg.out")" >&2
  return "$status"
}

# kv_set_local_appdata UNIX_DIR: points FOLDERID_LocalAppData of the prefix at a folder.
kv_set_local_appdata() {
  kv_reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /t REG_EXPAND_SZ /d "$(kv_winpath "$1")" /f
}

# kv_set_windows_version PROGRAM_FILE_NAME VERSION (e.g. win10, win7) for one program.
kv_set_windows_version() { kv_reg_add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f; }

# kv_errors_besides_splash: the last run's standard error without the splash's own failure
# lines. A splash that cannot open its window (an X server busy with tests running side by
# side) says so on standard error by design and the run goes on; tests about other output
# judge the rest.
kv_errors_besides_splash() { grep -a -v -E '^(InitializationError|ResourceCreationError|ImageDecoderError)\(' "$KV_TMP/err" || true; }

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
