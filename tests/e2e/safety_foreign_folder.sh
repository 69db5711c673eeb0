#!/usr/bin/env bash
# The launcher installs only into a folder of its own. Local AppData\microsoft of another
# program (files, sub-folders, an empty one, a read-only file and folder, a non-ASCII
# name; or a meta.toml of that program's own) and another program's Brindlecastor folder
# (the fallback of a program name that cannot name a folder) stay exactly as they were,
# byte for byte with modes and times, through a plain run, a --silent-install run, a run
# of an install-named copy and a second plain run: each prints one line on standard
# error, starts nothing and ends with status 0. So do folders whose meta.toml is empty, or
# a second name (hard link) of a file outside that starts with the launcher's stamp line
# (that file stays byte for byte), and, with a line of its own, a folder of the launcher
# whose meta.toml another program holds open without sharing it. An empty folder, one
# holding only a partial meta.toml that a killed run left, and folders holding the
# launcher's meta.toml get a full install, and no partial meta.toml is left. A meta.toml
# that is a symbolic link to a file outside starting with the stamp line (under Wine a
# Linux link to a file looks like a plain file, so the launcher takes it for its own) is
# replaced by a rename through a refresh and a full install alike: the file it pointed to
# stays byte for byte.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher_microsoft=$(realpath "$1")
launcher_fallback=$(realpath "$2")
FAULT_LOCKER=$(realpath "$3")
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

# refused NAME FOLDER LAUNCHER INSTALL_NAMED_COPY [REASON]: FOLDER is not the launcher's
# (or cannot be told while REASON holds); no kind of run changes anything under the
# scratch top.
refused() {
  local name=$1 folder=$2 launcher=$3 install_named=$4 before line run
  local reason=${5:-"it holds files and no meta.toml of the launcher"}
  before=$(safety_state)
  line="not installing into $(kv_winpath "$folder"): $reason"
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
  kv_check "$name: no partial meta.toml left" test ! -e "$folder/~korvalin-meta.tmp"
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

# An empty meta.toml: the launcher never leaves one, so it is another program's.
reset
foreign_folder "$microsoft"
: >"$microsoft/meta.toml"
touch -d '2001-02-03 04:05:06' "$microsoft/meta.toml" "$microsoft"
refused "a microsoft folder with an empty meta.toml" "$microsoft" "$launcher_microsoft" \
  "$work/microsoft-portable-install.exe"

# meta.toml is a second name of a file outside that reads like the launcher's own (the
# built-in stamp, so a run would refresh and rewrite it).
outside=$FAULT_TOP/outside
mkdir -p "$outside"
printf 'timestamp = 9101\n# the notes of another program, kept in this file\n' >"$outside/notes.toml"
cp -p "$outside/notes.toml" "$KV_TMP/notes.toml.before"
reset
foreign_folder "$microsoft"
ln "$outside/notes.toml" "$microsoft/meta.toml"
touch -d '2001-02-03 04:05:06' "$microsoft"
refused "a microsoft folder whose meta.toml is a hard link" "$microsoft" "$launcher_microsoft" \
  "$work/microsoft-portable-install.exe"
kv_check "the hard link's other name stays byte for byte" cmp "$KV_TMP/notes.toml.before" "$outside/notes.toml"

# The launcher's own folder, its meta.toml held open without sharing by another program:
# nothing can be told, nothing is touched; once the program lets go, the run refreshes.
reset
mkdir "$microsoft"
printf 'timestamp = 9101\n' >"$microsoft/meta.toml"
printf '%s' "readme of the launcher's application" >"$microsoft/readme.txt"
touch -d '2001-02-03 04:05:06' "$microsoft/meta.toml" "$microsoft/readme.txt" "$microsoft"
kv_check "the meta.toml is held" fault_hold none "$microsoft/meta.toml"
KV_OWN_PROGRAMS='locker'
refused "a folder of the launcher whose meta.toml is in use" "$microsoft" "$launcher_microsoft" \
  "$work/microsoft-portable-install.exe" "its meta.toml is in use by another program"
fault_release
KV_OWN_PROGRAMS=
kv_run_launcher "$launcher_microsoft"
kv_expect_eq "meta.toml let go: exit status" 0 "$KV_STATUS"
kv_expect_eq "meta.toml let go: no error" "" "$(safety_errors)"
kv_check "meta.toml let go: a refresh" grep -q -x 'skip .\\readme.txt' "$KV_TMP/out"
kv_check "meta.toml let go: the program started" safety_appears "$microsoft/record.txt"

reset
mkdir "$microsoft"
installed "an empty folder" "$microsoft" "$launcher_microsoft" 9101

# A run killed while it wrote the first meta.toml of a new folder leaves only its partial
# file; a run killed while replacing meta.toml leaves it beside the old one.
reset
mkdir "$microsoft"
printf 'timest' >"$microsoft/~korvalin-meta.tmp"
installed "a folder holding a partial meta.toml alone" "$microsoft" "$launcher_microsoft" 9101

reset
mkdir "$microsoft"
printf 'timestamp = 1\n' >"$microsoft/meta.toml"
printf 'timestamp = 1\nfile = half' >"$microsoft/~korvalin-meta.tmp"
echo "left by an earlier version" >"$microsoft/stale.txt"
chmod 444 "$microsoft/stale.txt"
installed "the launcher's meta.toml" "$microsoft" "$launcher_microsoft" 9101

# meta.toml a symbolic link to a file outside that starts with the stamp line: a refresh
# (the built-in stamp) and a full install (another stamp) both replace the link itself.
for stamp in 9101 1; do
  reset
  mkdir "$microsoft"
  printf 'timestamp = %s\n# the notes of another program, kept in this file\n' "$stamp" >"$outside/linked.toml"
  cp -p "$outside/linked.toml" "$KV_TMP/linked.toml.before"
  ln -s "$outside/linked.toml" "$microsoft/meta.toml"
  name="meta.toml a symbolic link to a file with stamp $stamp"
  FAULT_FOLDER=$microsoft
  FAULT_OUTSIDE=$(fault_outside_state)
  kv_run_launcher "$launcher_microsoft"
  kv_expect_eq "$name: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$name: no error" "" "$(safety_errors)"
  kv_check "$name: the program started" safety_appears "$microsoft/record.txt"
  kv_check "$name: the linked file stays byte for byte" cmp "$KV_TMP/linked.toml.before" "$outside/linked.toml"
  kv_check "$name: meta.toml is a file of its own now" test -f "$microsoft/meta.toml" -a ! -L "$microsoft/meta.toml"
  kv_expect_eq "$name: meta.toml" "timestamp = 9101" "$(cat "$microsoft/meta.toml" 2>&1)"
  kv_check "$name: no partial meta.toml left" test ! -e "$microsoft/~korvalin-meta.tmp"
  kv_expect_eq "$name: nothing outside changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
done

reset
mkdir "$fallback"
printf 'timestamp = 77\n' >"$fallback/meta.toml"
echo "left by another launcher of the fallback folder" >"$fallback/stale.txt"
installed "a Brindlecastor folder of a launcher" "$fallback" "$launcher_fallback" 9102
kv_finish
