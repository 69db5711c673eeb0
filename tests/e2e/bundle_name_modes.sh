#!/usr/bin/env bash
# Name modes of a bundle. kvpack bundle leaves them off: renamed X-Install.exe or x-qs.exe,
# the bundled program starts with the user's arguments only (none: no --install, no
# --quick_support) and the run is a normal one (a refresh); --silent-install still forces a
# full install. A bundle made with --name-modes passes --install under X-Install.exe, with a
# full install, and --quick_support under x-qs.exe.
#
#   bundle_name_modes.sh <korvalin-stub.exe> <native kvpack> <recorder.exe>
. "$(dirname "$0")/stub_lib.sh"

mkdir -p "$T/app/docs"
cp "$recorder" "$T/app/recorder.exe"
printf 'the companion file\n' >"$T/app/docs/readme.txt"
"$kvpack" bundle "$T/app" --exe recorder.exe --stub "$stub" -o "$T/off.exe" --app-id Recorder --quiet
"$kvpack" bundle "$T/app" --exe recorder.exe --stub "$stub" -o "$T/on.exe" --app-id Recorder --name-modes --quiet

# check NAME LAUNCHER full|refresh ARGS... -- EXPECTED...: LAUNCHER copied as NAME and run
# with ARGS after a plain run put the folder at the launcher's own stamp; the kind of
# install and the program's arguments.
check() {
  local name=$1 launcher=$2 install=$3; shift 3
  local args=() expected=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  expected=("$@")
  cp "$T/$launcher" "$KV_BIN/plain.exe"
  launch_run "$KV_BIN/plain.exe"
  launch_wait_record || true
  kv_wait_runs_over || true
  cp "$T/$launcher" "$KV_BIN/$name"
  launch_run "$KV_BIN/$name" "${args[@]}"
  local label="$launcher as $name${args[*]:+ ${args[*]}}"
  kv_expect_eq "$label: exit status" 0 "$KV_STATUS"
  if ! launch_wait_record; then kv_check "$label: the program ran" false; return; fi
  kv_expect_eq "$label: the program's arguments" "$(expected_args "${expected[@]}")" "$(record_args)"
  if [ "$install" = full ]; then
    kv_expect_eq "$label: a full install" 0 "$(launch_skip_count)"
  else
    kv_check "$label: a refresh" test "$(launch_skip_count)" -gt 0
  fi
  kv_wait_runs_over || true
  rm -f "$KV_BIN/$name"
}

check X-Install.exe off.exe refresh --
check x-qs.exe off.exe refresh --
check App_QS.exe off.exe refresh --
check X-Install.exe off.exe refresh "a b" c -- "a b" c
check X-Install.exe off.exe full --silent-install -- --silent-install
check app.exe off.exe full x --silent-install -- x --silent-install
check X-Install.exe on.exe full -- --install
check x-qs.exe on.exe refresh -- --quick_support
check app.exe on.exe refresh --
kv_finish
