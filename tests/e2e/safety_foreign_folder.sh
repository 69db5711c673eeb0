#!/usr/bin/env bash
# The launcher installs only into a folder of its own. Local AppData\microsoft of another
# program (files, sub-folders, an empty one, a read-only file and folder, a non-ASCII
# name; or a meta.toml of that program's own) and another program's Brindlecastor folder
# (the fallback of a program name that cannot name a folder) stay exactly as they were,
# byte for byte with modes and times, through a plain run, a --silent-install run, a run
# of an install-named copy and a second plain run: each prints one line on standard
# error, starts nothing and ends with status 0. An empty folder, and folders holding the
# launcher's meta.toml (with a stamp, or empty as a killed run leaves it), get a full
# install.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher_microsoft=$(realpath "$1")
launcher_fallback=$(realpath "$2")
kv_init
fault_init microsoft
work=$KV_TMP/work
mkdir -p "$work"
cp "$launcher_microsoft" "$work/microsoft-portable-install.exe"
cp "$launcher_fallback" "$work/fallback-portable-install.exe"
cd "$work"

# foreign_folder DIR: another program's folder, every item dated 2001 so that a rewrite
# shows in its time.
foreign_folder() {
  mkdir -p "$1/Sub Dir/deeper" "$1/empty" "$1/locked"
  printf '[window]\nwidth = 800\n' >"$1/settings.ini"
  head -c 70000 /dev/urandom >"$1/Sub Dir/cache.bin"
  echo "notes of the other program" >"$1/Sub Dir/deeper/notes.txt"
  echo "read-only file of the other program" >"$1/readonly.txt"
  echo "in a read-only folder" >"$1/locked/inside.txt"
  echo "a name that is not ASCII" >"$1/naïve 日本語.txt"
  chmod 444 "$1/readonly.txt"
  chmod 555 "$1/locked"
  find "$1" -depth -exec touch -d '2001-02-03 04:05:06' {} +
}

# refused NAME FOLDER LAUNCHER INSTALL_NAMED_COPY: FOLDER is not the launcher's; no kind
# of run changes anything under the scratch top.
refused() {
  local name=$1 folder=$2 launcher=$3 install_named=$4 before line run
  before=$(safety_state)
  line="not installing into $(kv_winpath "$folder"): it holds files and no meta.toml of the launcher"
  for run in plain --silent-install install-named "second plain"; do
    case $run in
      --silent-install) kv_run_launcher "$launcher" --silent-install ;;
      install-named) kv_run_launcher "$install_named" ;;
      *) kv_run_launcher "$launcher" ;;
    esac
    kv_expect_eq "$name, $run: exit status" 0 "$KV_STATUS"
    # Exactly: a splash would have added the line of its window that cannot open.
    kv_expect_eq "$name, $run: the one line and no splash" "$line" "$(cat "$KV_TMP/err")"
    kv_check "$name, $run: nothing changed" safety_same_state "$before"
  done
  # A program started by a run would write record.txt before it ends: once no program of
  # the runs is left, anything it did shows.
  kv_check "$name: no program left running" kv_wait_runs_over
  kv_check "$name: nothing started" safety_same_state "$before"
}

# installed NAME FOLDER LAUNCHER STAMP: a run ends with status 0 and no error, leaves the
# launcher's files, its meta.toml and no stale.txt in FOLDER, starts the program and
# changes nothing outside FOLDER.
installed() {
  local name=$1 folder=$2 launcher=$3 stamp=$4
  FAULT_FOLDER=$folder
  FAULT_OUTSIDE=$(fault_outside_state)
  kv_run_launcher "$launcher"
  kv_expect_eq "$name: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$name: no error" "" "$(safety_errors)"
  kv_check "$name: the program started" safety_appears "$folder/record.txt"
  kv_expect_eq "$name: installed" "readme of the launcher's application" "$(cat "$folder/readme.txt" 2>&1)"
  kv_expect_eq "$name: meta.toml" "timestamp = $stamp" "$(cat "$folder/meta.toml" 2>&1)"
  kv_check "$name: a full install (stale.txt gone)" test ! -e "$folder/stale.txt"
  kv_expect_eq "$name: nothing outside changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
}

microsoft=$FAULT_LOCAL/microsoft
fallback=$FAULT_LOCAL/Brindlecastor
reset() { rm -rf "$microsoft" "$fallback"; }

reset
foreign_folder "$microsoft"
refused "another program's microsoft folder" "$microsoft" "$launcher_microsoft" \
  "$work/microsoft-portable-install.exe"

# Its meta.toml names the launcher's stamp, but not on the first line.
reset
foreign_folder "$microsoft"
printf 'title = "Other"\ntimestamp = 9101\n' >"$microsoft/meta.toml"
touch -d '2001-02-03 04:05:06' "$microsoft/meta.toml" "$microsoft"
refused "a microsoft folder with a meta.toml of its own" "$microsoft" "$launcher_microsoft" \
  "$work/microsoft-portable-install.exe"

reset
foreign_folder "$fallback"
refused "another program's Brindlecastor folder" "$fallback" "$launcher_fallback" \
  "$work/fallback-portable-install.exe"

reset
mkdir "$microsoft"
installed "an empty folder" "$microsoft" "$launcher_microsoft" 9101

for meta in 'timestamp = 1\n' ''; do
  reset
  mkdir "$microsoft"
  # shellcheck disable=SC2059
  printf "$meta" >"$microsoft/meta.toml"
  echo "left by an earlier version" >"$microsoft/stale.txt"
  chmod 444 "$microsoft/stale.txt"
  installed "the launcher's meta.toml '${meta%\\n}'" "$microsoft" "$launcher_microsoft" 9101
done

reset
mkdir "$fallback"
printf 'timestamp = 77\n' >"$fallback/meta.toml"
echo "left by another launcher of the fallback folder" >"$fallback/stale.txt"
installed "a Brindlecastor folder of a launcher" "$fallback" "$launcher_fallback" 9102
kv_finish
