#!/usr/bin/env bash
# "--update" as the first argument of a launcher whose file is a verified update file
# ("korvalin-verified-" + anything + ".exe") registers that file for deletion at the next
# restart, and the run goes on: install, start, "--update" passed on. Other names, other
# positions and other letter cases register nothing. Wine keeps the registration in
# PendingFileRenameOperations until its next server session starts, so it is read back
# within the session.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
export LC_ALL=C.UTF-8  # Wine's arguments and the output of its reg tool in UTF-8
launch_init
session_manager='HKLM\System\CurrentControlSet\Control\Session Manager'

# The files registered for deletion, one Windows path per line (the "\??\" prefix removed).
# Read from an export of the key: reg query writes through the console code page, which
# loses non-ASCII names.
pending() {
  rm -f "$KV_TMP/session.reg"
  timeout 60 "$KV_ROOT/scripts/wine-run" reg export "$session_manager" "$(kv_winpath "$KV_TMP/session.reg")" /y \
    >/dev/null 2>&1 || true
  [ -f "$KV_TMP/session.reg" ] || return 0
  python3 - "$KV_TMP/session.reg" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
text = text.replace("\\\r\n", "").replace("\\\n", "")
section = None
for line in text.splitlines():
    if line.startswith("["):
        section = line
    elif section and section.lower().endswith("\\session manager]") and \
            line.startswith('"PendingFileRenameOperations"=hex(7):'):
        data = bytes(int(h, 16) for h in re.findall(r"[0-9a-fA-F]{2}", line.split(":", 1)[1]))
        for item in data.decode("utf-16-le").split("\0"):
            if item.startswith("\\??\\"):
                print(item[4:])
PY
}
clear_pending() {
  timeout 60 "$KV_ROOT/scripts/wine-run" reg delete "$session_manager" /v PendingFileRenameOperations /f \
    >/dev/null 2>&1 || true
}

# check_update LABEL registered|none FILE_NAME ARGS...: runs a copy named FILE_NAME with
# ARGS; the child must get ARGS unchanged and the registration must be as expected.
check_update() {
  local label=$1 expect=$2 name=$3; shift 3
  local program file=${name#cmd:} found
  if [[ $name == cmd:* ]]; then
    file=$file.exe
    launch_copy "$launcher" "$file" >/dev/null
    program=$name
  else
    program=$(launch_copy "$launcher" "$file")
  fi
  launch_run "$program" "$@"
  kv_expect_eq "$label: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$label: no failure line" "" "$(cat "$KV_TMP/err")"
  if launch_wait_record; then
    kv_expect_eq "$label: the run went on with the arguments unchanged" "$(expected_args "$@")" "$(record_args)"
  else
    kv_check "$label: recorder started" false
  fi
  found=$(pending)
  if [ "$expect" = registered ]; then
    kv_expect_eq "$label: registered for deletion" "$(kv_winpath "$KV_BIN/$file")" "$found"
    kv_check "$label: the file stays for this run" test -f "$KV_BIN/$file"
  else
    kv_expect_eq "$label: nothing registered" "" "$found"
  fi
  # The next case starts with an empty list.
  if [ -n "$found" ]; then clear_pending; fi
}

check_update "verified file with --update" registered korvalin-verified-2.5.0.exe --update "a b" --silent-install
check_update "shortest verified name" registered korvalin-verified-.exe --update
check_update "verified file, non-ASCII name" registered "korvalin-verified-é 日本.exe" --update
# Started through a first token that is not the file's name (no extension): the test uses
# the file the system reports, not the command line.
check_update "typed without the extension" registered cmd:korvalin-verified-3 --update
check_update "--update in second position" none korvalin-verified-2.5.0.exe x --update
check_update "--UPDATE" none korvalin-verified-2.5.0.exe --UPDATE
check_update "no arguments" none korvalin-verified-2.5.0.exe
check_update "upper-case marker" none KORVALIN-VERIFIED-2.5.0.exe --update
check_update "capitalised marker" none Korvalin-verified-2.5.0.exe --update
check_update "upper-case extension" none korvalin-verified-2.5.0.EXE --update
check_update "other name" none launch-portable.exe --update
check_update "marker inside the name" none my-korvalin-verified-2.exe --update

kv_finish
