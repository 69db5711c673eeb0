#!/usr/bin/env bash
# A program path that the path-safety rule rejects is never started. The recorder waits
# outside the install folder as victim.exe under every path a case names (beside Local
# AppData, on C:, through prefixes); each run installs the package's files as usual,
# prints "not starting unsafe program path <executable>" on standard error and ends with
# status 0, and no victim ever writes its record. The package's own recorder,
# .\safe\victim.exe, does start, so the test sees a start when there is one; so does
# " .\safe\victim.exe", whose first component (a blank and a dot) stays in the folder.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher=$(realpath "$1")
SAFETY_KVPACK=$2
SAFETY_PACKAGES=$3
make_package=$4
recorder=$(realpath "$5")
kv_init
fault_init victim
work=$KV_TMP/work
mkdir -p "$work"
drive_c=$WINEPREFIX/drive_c
top=$(kv_winpath "$FAULT_TOP")
# The current folder is on Z:, so a rooted path without a drive lands there.
cd "$work"

# "case|executable|app folder": an empty executable runs the launcher as built (its
# executable is ..\..\outside\victim.exe), any other one comes in a package resource.
cases=(
  "parent components, built in||victim"
  "parent components in the middle|.\\safe\\..\\..\\..\\outside\\middle\\victim.exe|victim"
  "forward slashes|../../outside/forward/victim.exe|victim"
  "drive Z:|$top\\outside\\drive\\victim.exe|victim"
  "drive C:|C:\\outside\\victim.exe|victim"
  "root of the current drive|${top#Z:}\\outside\\rooted\\victim.exe|victim"
  "verbatim prefix|\\\\?\\$top\\outside\\verbatim\\victim.exe|victim"
  "device prefix|\\\\.\\$top\\outside\\device\\victim.exe|victim"
  "UNC|\\\\localhost\\share\\victim.exe|victim"
  "device name|.\\safe\\CON.exe|Brindlecastor"
  "alternate data stream|.\\safe\\victim.exe:stream|victim"
  "names nothing|.\\|Brindlecastor"
)

# victim_path EXECUTABLE: where the victim of a case lies, as a Unix path.
victim_path() {
  case $1 in
    "") echo "$FAULT_TOP/outside/victim.exe" ;;
    C:*) echo "$drive_c/outside/victim.exe" ;;
    *outside*) echo "$FAULT_TOP/outside/$(basename "$(dirname "${1//\\//}")")/victim.exe" ;;
  esac
}

for c in "${cases[@]}"; do
  IFS='|' read -r name exe _ <<<"$c"
  victim=$(victim_path "$exe")
  if [ -n "$victim" ]; then
    mkdir -p "$(dirname "$victim")"
    cp "$recorder" "$victim"
  fi
done

for c in "${cases[@]}"; do
  IFS='|' read -r name exe app <<<"$c"
  run_launcher=$launcher
  stored=$exe
  if [ -z "$exe" ]; then
    stored='..\..\outside\victim.exe'
  else
    "$FAULT_PYTHON" "$make_package" -o "$work/resource.kvpkg" --exe "$exe"
    safety_attach "$launcher" "$work/resource.kvpkg" "$work/with-resource.exe"
    run_launcher=$work/with-resource.exe
  fi
  kv_run_launcher "$run_launcher"
  kv_expect_eq "$name: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$name: the one line" "not starting unsafe program path $stored" "$(safety_errors)"
  kv_expect_eq "$name: the package's files installed" "readme of the launcher's application" \
    "$(cat "$FAULT_LOCAL/$app/readme.txt" 2>&1)"
done

# The package's own program starts (and shows that a start is seen).
"$FAULT_PYTHON" "$make_package" -o "$work/resource.kvpkg" --exe '.\safe\victim.exe'
safety_attach "$launcher" "$work/resource.kvpkg" "$work/with-resource.exe"
kv_run_launcher "$work/with-resource.exe"
kv_expect_eq "the package's own program: exit status" 0 "$KV_STATUS"
kv_expect_eq "the package's own program: no line" "" "$(safety_errors)"
kv_check "the package's own program: started" safety_appears "$FAULT_LOCAL/victim/safe/record.txt"

# A component of a blank and one dot stays inside the folder, so the program path
# " .\safe\victim.exe" is accepted and started as stored: the install folder joined with
# it. Windows (and Wine) drop only the one trailing dot of an inner component, so that path
# is the folder's subfolder " " (a blank), not .\safe: the recorder waits there.
kv_check "the package's own program: ended" kv_wait_runs_over
rm "$FAULT_LOCAL/victim/safe/record.txt"
mkdir -p "$FAULT_LOCAL/victim/ /safe"
cp "$recorder" "$FAULT_LOCAL/victim/ /safe/victim.exe"
"$FAULT_PYTHON" "$make_package" -o "$work/resource.kvpkg" --exe ' .\safe\victim.exe'
safety_attach "$launcher" "$work/resource.kvpkg" "$work/with-resource.exe"
kv_run_launcher "$work/with-resource.exe"
kv_expect_eq "a leading blank: exit status" 0 "$KV_STATUS"
kv_expect_eq "a leading blank: no line" "" "$(safety_errors)"
kv_check "a leading blank: started as stored" safety_appears "$FAULT_LOCAL/victim/ /safe/record.txt"
kv_check "a leading blank: ended" kv_wait_runs_over
kv_check "a leading blank: not the program of .\safe" test ! -e "$FAULT_LOCAL/victim/safe/record.txt"

# A victim that was started writes record.txt beside itself before it ends: once no program
# of the runs is left, every record that will ever come is there.
kv_check "every program the runs started has ended" kv_wait_runs_over
for c in "${cases[@]}"; do
  IFS='|' read -r name exe _ <<<"$c"
  victim=$(victim_path "$exe")
  [ -z "$victim" ] || kv_check "$name: the victim never started" test ! -e "$(dirname "$victim")/record.txt"
done
kv_expect_eq "nothing but the victims outside" "" \
  "$(find "$FAULT_TOP/outside" "$drive_c/outside" -mindepth 1 ! -type d ! -name victim.exe)"
kv_finish
