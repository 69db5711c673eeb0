#!/usr/bin/env bash
# The name the launcher is started under: an install-named file passes exactly --install
# (and installs in full), a quick-support-named one exactly --quick_support; with any
# argument, or under other names, the user's arguments pass unchanged.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
launch_init

# Install once, so later runs would refresh unless something forces a full install.
launch_run "$launcher" first
kv_check "first install: recorder started" launch_wait_record

# check_run LABEL full|refresh PROGRAM ARGS... -- EXPECTED...: runs PROGRAM with ARGS on an
# install made by the plain launcher, expects a forced full install or a refresh, and
# EXPECTED as the child's arguments.
check_run() {
  local label=$1 install=$2 program=$3; shift 3
  local args=() expected=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  expected=("$@")
  # A forced install records stamp 0, after which any run installs in full: a case that
  # expects a full install first brings the folder back to the launcher's own stamp.
  if [ "$install" = full ]; then
    launch_run "$launcher" reset
    launch_wait_record || true
  fi
  launch_run "$program" "${args[@]}"
  kv_expect_eq "$label: exit status" 0 "$KV_STATUS"
  if ! launch_wait_record; then kv_check "$label: recorder started" false; return; fi
  kv_expect_eq "$label: child arguments" "$(expected_args "${expected[@]}")" "$(record_args)"
  if [ "$install" = full ]; then
    kv_expect_eq "$label: full install" 0 "$(launch_skip_count)"
    kv_expect_eq "$label: forced install records stamp 0" "timestamp = 0" "$(head -n 1 "$KV_APP/meta.toml")"
  else
    kv_check "$label: refresh" test "$(launch_skip_count)" -gt 0
  fi
}

mkdir -p "$KV_BIN/tools-qs-old" "$KV_BIN/My Tools"
for name in AppInstall.exe APPINSTALL.EXE x-qs-AppInstall.exe app-qs.exe app_QS.exe appqs.exe app-qs-x.exe \
            tools-qs-old/app.exe "My Tools/AppInstall.exe" app-qs.exe.install.exe app.exe; do
  cp "$launcher" "$KV_BIN/$name"
done

# Refreshes first: they leave the folder at the launcher's own stamp.
check_run "install-named with an argument" refresh "$KV_BIN/AppInstall.exe" x -- x
check_run "install-named with an empty argument" refresh "$KV_BIN/AppInstall.exe" "" -- ""
check_run "typed without the extension" refresh cmd:AppInstall --
check_run "app-qs.exe" refresh "$KV_BIN/app-qs.exe" -- --quick_support
check_run "app_QS.exe" refresh "$KV_BIN/app_QS.exe" -- --quick_support
check_run "-qs- inside the name" refresh "$KV_BIN/app-qs-x.exe" -- --quick_support
check_run "-qs- in a folder name" refresh "$KV_BIN/tools-qs-old/app.exe" -- --quick_support
check_run "quick-support-named with arguments" refresh "$KV_BIN/app-qs.exe" --update a -- --update a
check_run "appqs.exe" refresh "$KV_BIN/appqs.exe" --
check_run "app.exe" refresh "$KV_BIN/app.exe" --
check_run "--Silent-Install does not" refresh "$KV_BIN/app.exe" --Silent-Install -- --Silent-Install

# Forced full installs, each on a current folder.
check_run "AppInstall.exe" full "$KV_BIN/AppInstall.exe" -- --install
check_run "upper-case APPINSTALL.EXE" full "$KV_BIN/APPINSTALL.EXE" -- --install
check_run "a path with a blank" full "$KV_BIN/My Tools/AppInstall.exe" -- --install
check_run "install and quick support: install wins" full "$KV_BIN/x-qs-AppInstall.exe" -- --install
check_run "-qs.exe and install.exe" full "$KV_BIN/app-qs.exe.install.exe" -- --install
check_run "--silent-install forces a full install" full "$KV_BIN/app.exe" a --silent-install -- a --silent-install

kv_finish
