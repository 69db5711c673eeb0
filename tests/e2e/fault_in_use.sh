#!/usr/bin/env bash
# A refresh that would replace a file in use changes nothing. Release 1 is installed and its
# program keeps running; starting release 2 then leaves every file of the folder as it was
# (meta.toml too, and no new file written), prints one line naming the program, and starts
# the installed program. Once the program has ended, the next start of release 2 applies
# every change. The same holds when the program has ended but a data file that the refresh
# would replace is held open by another process without sharing deletion or writing.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
FAULT_LOCKER=$(realpath "$1")
holder=$(realpath "$2")
FAULT_KVPACK=$3
launcher_v1=$(realpath "$4")
launcher_v2=$(realpath "$5")
app1=$(realpath "$6")
app2=$(realpath "$7")
kv_init
fault_init runner
win_folder=$(kv_winpath "$FAULT_FOLDER")
# What each release leaves: its files, and meta.toml with stamp 0 (built without a stamp).
# Release 1 over release 2 keeps the file only release 2 has.
expected1=$KV_TMP/expected1
expected2=$KV_TMP/expected2
expected1_after2=$KV_TMP/expected1-after-2
fault_expected_tree "$app1" "$expected1" 'timestamp = 0\n'
fault_expected_tree "$app2" "$expected2" 'timestamp = 0\n'
fault_expected_tree "$app1" "$expected1_after2" 'timestamp = 0\n'
cp "$app2/data/new-in-2.txt" "$expected1_after2/data/new-in-2.txt"
kv_check "the releases' programs differ" test "$(kv_md5 "$app1/Runner.exe")" != "$(kv_md5 "$app2/Runner.exe")"

# The program (holder.exe) holds a file outside the folder, says it runs by creating its
# ready file, and ends once $KV_TMP/release exists (fault_release creates it).
echo "held by the program" >"$KV_TMP/program-held.txt"
STARTS=0
# start LAUNCHER: runs LAUNCHER (output in $KV_TMP/out and err); $ready is the file the
# program it starts creates.
start() {
  STARTS=$((STARTS + 1))
  ready=$KV_TMP/ready-$STARTS
  kv_run_launcher "$1" "$(kv_winpath "$KV_TMP/program-held.txt")" "$(kv_winpath "$ready")" \
    "$(kv_winpath "$KV_TMP/release")"
}
# end_programs: every program and hold ends, and the test waits until their processes are
# gone.
end_programs() {
  fault_release
  kv_check "the programs have ended" kv_wait_runs_over 60
  rm -f "$KV_TMP/release"
}
# The whole folder as a list of paths with their type, size, mode and time of last change,
# then the digest of every file: what a run that changes nothing leaves as it was (every
# run adds its lines to korvalin.log, which is passed over).
folder_state() {
  (
    cd "$FAULT_FOLDER"
    find . -path ./korvalin.log -prune -o -type f -printf '%y %s %m %T@ %p\n' -o -printf '%y %m %p\n' | LC_ALL=C sort
    find . -path ./korvalin.log -prune -o -type f -print0 | xargs -0 -r md5sum | LC_ALL=C sort
  )
}
# waits LABEL NAME: the last start changed nothing, said so in one line naming NAME, and
# started the program installed.
waits() {
  kv_expect_eq "$1: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$1: one line, naming the file in use" "update waits for the next start: $2 is in use" \
    "$(grep '^update waits' "$KV_TMP/out")"
  kv_expect_eq "$1: no line of a file" "" "$(kv_install_lines)"
  kv_expect_eq "$1: no failure line" "" "$(grep -E '^(failed|damaged|skipping)' "$KV_TMP/err" || true)"
  kv_expect_eq "$1: the folder is as it was" "$before" "$(folder_state)"
  kv_expect_eq "$1: the installed program is started" "executing $win_folder\\.\\Runner.exe" \
    "$(grep '^executing ' "$KV_TMP/out")"
  kv_check "$1: the program runs" kv_wait_for 60 test -e "$ready"
}
# refresh_lines LAUNCHER OLD_APP: the lines a refresh by LAUNCHER prints over the files of
# OLD_APP: "skip" for a file that is the same, "writing" for one that differs, nothing for
# a file OLD_APP does not have.
refresh_lines() {
  local md5 name file
  fault_package_md5s "$1" | while read -r md5 name; do
    file=$2/$(fault_unix_name "$name")
    if [ ! -e "$file" ]; then
      continue
    elif [ "$(kv_md5 "$file")" = "$md5" ]; then
      printf 'skip %s\n' "$name"
    else
      printf 'writing %s\\%s\n%s -> %s\n' "$win_folder" "$name" "$md5" "$(kv_md5 "$file")"
    fi
  done
}
# applied LABEL EXPECTED: the last start applied every change and started the program.
applied() {
  kv_expect_eq "$1: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$1: no waiting" "" "$(grep '^update waits' "$KV_TMP/out" || true)"
  kv_expect_eq "$1: no failure line" "" "$(grep -E '^(failed|damaged|skipping)' "$KV_TMP/err" || true)"
  kv_check "$1: every change applied" fault_tree_is "$2"
  kv_check "$1: the program runs" kv_wait_for 60 test -e "$ready"
}

### Release 1 installed; its program keeps running.
start "$launcher_v1"
kv_expect_eq "release 1: exit status" 0 "$KV_STATUS"
kv_check "release 1: installed" fault_tree_is "$expected1"
kv_check "release 1: its program runs" kv_wait_for 60 test -e "$ready"

### Release 2 while the program runs: nothing changes, the installed program is started.
before=$(folder_state)
start "$launcher_v2"
waits "release 2 while the program runs" '.\Runner.exe'
kv_check "release 2 while the program runs: the program file is release 1's" \
  cmp -s "$app1/Runner.exe" "$FAULT_FOLDER/Runner.exe"

### After the program has ended, release 2 again: every change.
end_programs
start "$launcher_v2"
applied "release 2 after the program ended" "$expected2"
kv_expect_eq "release 2 after the program ended: the lines of a refresh, in package order" \
  "$(refresh_lines "$launcher_v2" "$app1")" "$(kv_install_lines)"
end_programs

### A data file held by another process (the program has ended): the same waiting, for
### each way of holding it; after the hold is gone the next start applies every change.
# hold_with HOW PATH: HOW is "locker-none" or "locker-read" (tests/programs/locker: nobody
# else may read; others may read only) or "holder" (tests/programs/holder: others may read
# and write, not delete).
hold_with() {
  case $1 in
    locker-none) fault_hold none "$2" ;;
    locker-read) fault_hold read "$2" ;;
    holder)
      local tag=${#FAULT_LOCKER_JOBS[@]}
      rm -f "$KV_TMP/held-$tag" "$KV_TMP/release"
      "$KV_ROOT/scripts/wine-run" "$holder" "$(kv_winpath "$2")" "$(kv_winpath "$KV_TMP/held-$tag")" \
        "$(kv_winpath "$KV_TMP/release")" >/dev/null 2>&1 &
      FAULT_LOCKER_JOBS+=($!)
      kv_check "holder took hold" kv_wait_for 60 test -e "$KV_TMP/held-$tag"
      ;;
  esac
}
installed=2
for how in locker-none locker-read holder; do
  if [ $installed = 2 ]; then
    other=$launcher_v1 other_expected=$expected1_after2 installed=1
  else
    other=$launcher_v2 other_expected=$expected2 installed=2
  fi
  hold_with "$how" "$FAULT_FOLDER/data/levels/one.txt"
  before=$(folder_state)
  start "$other"
  waits "data file held ($how)" '.\data\levels\one.txt'
  end_programs
  start "$other"
  applied "data file held ($how), after the hold ended" "$other_expected"
  end_programs
done
kv_finish
