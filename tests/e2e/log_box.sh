#!/usr/bin/env bash
# The message box of a run that starts nothing, under a private X server, read back through
# the Windows API by box-watch.exe. Started without standard handles (as from the desktop;
# the child really has no standard error), a launcher refused by another program's folder
# shows one box, titled with its file name, that names the folder and what to do, and ends
# with status 0 once it is closed, with nothing written. With standard error, or with
# --silent-install, no box: the launcher ends by itself. A launcher whose package is
# invalid, or a user without a Local AppData folder, gets the box alone (nothing written). A program that cannot start
# after a full install is named in a box that also names korvalin.log, written before the
# box opened.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher_microsoft=$(realpath "$1")
launcher_invalid=$(realpath "$2")
launcher_control=$(realpath "$3")
box_watch=$(realpath "$4")
kv_init
fault_init microsoft
kv_start_xvfb
work=$KV_TMP/work
mkdir -p "$work"
cd "$work"

# watch MODE [FILE] -- LAUNCHER ARGS...: box-watch's report in $KV_TMP/out (generous limit:
# a first GUI start under Wine takes seconds).
watch() {
  local mode=$1 file=-
  shift
  if [ "$1" != -- ]; then file=$(kv_winpath "$1"); shift; fi
  shift
  kv_run . /dev/null "$box_watch" "$mode" 90 "$file" "$(kv_winpath "$1")" "${@:2}"
  kv_expect_eq "box-watch $mode $(basename "$1") ${*:2}: exit status" 0 "$KV_STATUS"
}
report() { tr -d '\r' <"$KV_TMP/out"; }

microsoft=$FAULT_FOLDER
mkdir -p "$microsoft"
echo "settings of another program" >"$microsoft/settings.ini"
before=$(safety_state)
folder=$(kv_winpath "$microsoft")

watch nostd -- "$launcher_microsoft"
kv_expect_eq "foreign folder without standard error: one box naming the folder" "child stderr: absent
box title: microsoft-portable.exe
box text: The application was not installed: its folder
box text: 
box text: $folder
box text: 
box text: holds files of another program, which the launcher leaves alone.
box text: 
box text: If the folder is left over from this application, remove or rename it and start the launcher again. Otherwise another program's folder has the same name as this application's.
exit status 0" "$(report)"
kv_check "foreign folder without standard error: no program left running" kv_wait_runs_over
kv_check "foreign folder without standard error: nothing changed, no log" safety_same_state "$before"

watch std -- "$launcher_microsoft"
kv_expect_eq "foreign folder with standard error: no box" "child stderr: present
no box
exit status 0" "$(report)"
kv_expect_eq "foreign folder with standard error: the line" \
  "not installing into $folder: it holds files and no meta.toml of the launcher" "$(tr -d '\r' <"$KV_TMP/err")"

watch nostd -- "$launcher_microsoft" --silent-install
kv_expect_eq "foreign folder, --silent-install without standard error: no box" "child stderr: absent
no box
exit status 0" "$(report)"
kv_check "foreign folder: no program left running" kv_wait_runs_over
kv_check "foreign folder: still nothing changed" safety_same_state "$before"

# An invalid package: the box alone, nothing written anywhere under the scratch top.
watch nostd -- "$launcher_invalid"
kv_expect_eq "invalid package without standard error: the box alone" "child stderr: absent
box title: invalid-package.exe
box text: This launcher file is damaged: the application it carries cannot be read (bin file is not valid!).
box text: 
box text: Download the launcher again.
exit status 1" "$(report)"
kv_check "invalid package: nothing changed" safety_same_state "$before"

# No Local AppData folder: the box alone, nothing written.
kv_set_local_appdata "$FAULT_TOP/missing"
watch nostd -- "$launcher_microsoft"
kv_expect_eq "no Local AppData without standard error: the box alone" "child stderr: absent
box title: microsoft-portable.exe
box text: Windows names no Local AppData folder for this user, so the application cannot be installed.
box text: 
box text: Make sure the user's Local AppData folder (%LOCALAPPDATA%) exists, then start the launcher again.
exit status 0" "$(report)"
kv_check "no Local AppData: nothing changed" safety_same_state "$before"
kv_set_local_appdata "$FAULT_LOCAL"

# A program that cannot start (a text file named .exe) after a full install with the
# splash: the box names it and the log, which holds the run's lines while the box is open.
FAULT_FOLDER=$FAULT_LOCAL/ledger
log=$FAULT_FOLDER/korvalin.log
watch nostd "$log" -- "$launcher_control"
program=$(kv_winpath "$FAULT_FOLDER/.\\Ledger.exe")
kv_expect_eq "program not started: exit status" "exit status 0" "$(report | tail -n 1)"
kv_expect_eq "program not started: one box" 1 "$(report | grep -c '^box title: ')"
kv_expect_eq "program not started: its title" "box title: control-names.exe" "$(report | grep '^box title: ')"
kv_expect_eq "program not started: names the program, the failure and the log" \
  "box text: The application's program could not be started:
box text: 
box text: $program
box text: 
box text: %1 is not a valid Win32 application. (os error 193)
box text: 
box text: If security software removed or blocked the program, restore or allow it. Otherwise download the launcher again.
box text: 
box text: The lines of this run are in
box text: 
box text: $(kv_winpath "$log")" "$(report | grep '^box text: ' | sed 's/^box text: .* (os error \([0-9]*\))$/box text: %1 is not a valid Win32 application. (os error \1)/')"
kv_check "program not started: the log was written before the box" \
  grep -Eqx 'file while the box is open: [1-9][0-9]* bytes' <(report)
# Both streams in the order written: the start's lines on standard output, then the failure
# on standard error (a splash that could not open its window would add its own line).
kv_expect_eq "program not started: the log, one run" 1 "$(grep -c '^--- ' "$log")"
kv_check "program not started: the log's header" \
  grep -Eqx -e '--- [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC control-names\.exe' <(head -n 1 "$log")
kv_expect_eq "program not started: the log's lines" "executing $program
Windows version: 6.1
is windows7: true
Os { code: 193, kind: InvalidExecutable, message: \"...\" }" \
  "$(tail -n +2 "$log" | grep -a -v -E '^(InitializationError|ResourceCreationError|ImageDecoderError)\(' |
     sed 's/message: ".*" }$/message: "..." }/')"
kv_finish
