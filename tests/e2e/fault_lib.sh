# Helpers of the fault-injection tests (sourced after lib.sh and install_lib.sh).
#
# A kill test runs dozens of launchers, so its script is split in parts, each a test of its
# own (see faults.cmake): its arguments may begin with "--part NAME", which this file,
# sourced without arguments and so sharing the script's, reads and drops. fault_parts
# NAME... names a script's parts (ending it with status 2 on another); fault_part NAME:
# whether part NAME runs (every part without --part).
FAULT_PART=
if [ "${1:-}" = --part ]; then
  FAULT_PART=$2
  shift 2
fi
fault_parts() {
  [ -z "$FAULT_PART" ] || [[ " $* " == *" $FAULT_PART "* ]] || { echo "unknown part $FAULT_PART (the parts: $*)" >&2; exit 2; }
}
fault_part() { [ -z "$FAULT_PART" ] || [ "$FAULT_PART" = "$1" ]; }

# fault_init APP_FOLDER_NAME: Local AppData is $FAULT_TOP/local, the install folder
# $FAULT_FOLDER, Python $FAULT_PYTHON; files that are not the launcher's lie beside the install folder and above
# Local AppData, and fault_outside_state sums them up.
fault_init() {
  FAULT_TOP=$KV_TMP/top
  FAULT_LOCAL=$FAULT_TOP/local
  FAULT_FOLDER=$FAULT_LOCAL/$1
  mkdir -p "$FAULT_LOCAL/Other Vendor/cache"
  echo "sentinel above Local AppData" >"$FAULT_TOP/sentinel.txt"
  echo "sentinel beside the install folder" >"$FAULT_LOCAL/sentinel.txt"
  echo "another program's settings" >"$FAULT_LOCAL/Other Vendor/settings.ini"
  head -c 100000 /dev/zero >"$FAULT_LOCAL/Other Vendor/cache/blob.bin"
  kv_set_local_appdata "$FAULT_LOCAL"
  # The interpreter itself: a version manager's wrapper can cost half a second a call.
  FAULT_PYTHON=$(python3 -c 'import sys; print(sys.executable)')
  FAULT_OUTSIDE=$(fault_outside_state)
}

# fault_kill_init KILLER KVPACK LAUNCHER APP: the start of a kill test over one launcher:
# FAULT_KILLER, FAULT_KVPACK, $launcher and $app (its application folder), a private prefix
# and fault_init app.
fault_kill_init() {
  FAULT_KILLER=$(realpath "$1")
  FAULT_KVPACK=$2
  launcher=$(realpath "$3")
  app=$(realpath "$4")
  kv_init
  fault_init app
}

# fault_versions_init KVPACK LAUNCHER_V1 LAUNCHER_V2 APP1 APP2: the start of a test over
# the two launcher versions: FAULT_KVPACK, $launcher_v1, $launcher_v2, $app1, $app2, a
# private prefix, fault_init app, and in $expected1 and $expected2 the folders each
# version installs (stamps 5001 and 5002).
fault_versions_init() {
  FAULT_KVPACK=$1
  launcher_v1=$(realpath "$2")
  launcher_v2=$(realpath "$3")
  app1=$(realpath "$4")
  app2=$(realpath "$5")
  kv_init
  fault_init app
  expected1=$KV_TMP/expected1
  expected2=$KV_TMP/expected2
  fault_expected_tree "$app1" "$expected1" 'timestamp = 5001\n'
  fault_expected_tree "$app2" "$expected2" 'timestamp = 5002\n'
}

# fault_outside_state: every path under $FAULT_TOP but the install folder: type, mode, size
# and name, and for files their time of last change and content digest.
fault_outside_state() {
  local skip="./local/${FAULT_FOLDER##*/}"
  (
    cd "$FAULT_TOP"
    find . -path "$skip" -prune -o -type f -printf '%y %m %s %T@ %p\n' -o -printf '%y %m %p\n' | LC_ALL=C sort
    find . -path "$skip" -prune -o -type f -print0 | xargs -0 -r md5sum | LC_ALL=C sort
  )
}

# fault_kill TRIGGER LAUNCHER ARGS...: runs LAUNCHER under killer.exe (see
# tests/programs/killer) with standard output and error in $KV_TMP/out and $KV_TMP/err;
# $FAULT_KILL is killer's last line, "killed <ms>" or "exited <status> <ms>". A trigger
# "lines:<count>" without a path counts the lines of the launcher's own output.
fault_kill() {
  local trigger=$1 launcher=$2
  shift 2
  [[ ! $trigger =~ ^lines:[0-9]+$ ]] || trigger+=":$(kv_winpath "$KV_TMP/out")"
  set +e
  timeout 120 "$KV_ROOT/scripts/wine-run" "$FAULT_KILLER" "$trigger" "$(kv_winpath "$launcher")" "$@" \
    >"$KV_TMP/out" 2>"$KV_TMP/err"
  local status=$?
  set -e
  FAULT_KILL=$(tail -n 1 "$KV_TMP/out")
  [ "$status" -eq 0 ] || FAULT_KILL="killer failed with status $status"
}

# fault_expected_tree APP OUT META_TEXT [OVERLAY_DIR]: OUT becomes what an install folder
# must hold: the files of APP (hard links), those of OVERLAY_DIR over them, and meta.toml
# with META_TEXT (printf format: give "\n" for the line ends).
fault_expected_tree() {
  rm -rf "$2"
  cp -al "$1" "$2"
  if [ -n "${4:-}" ]; then
    (cd "$4" && find . -type f) | while IFS= read -r f; do
      mkdir -p "$(dirname "$2/$f")"
      rm -f "$2/$f"
      cp "$4/$f" "$2/$f"
    done
  fi
  # shellcheck disable=SC2059
  printf "$3" >"$2/meta.toml"
}

# fault_tree_is EXPECTED: the install folder holds exactly the files and folders of
# EXPECTED with the same bytes (meta.toml included), besides the log of the runs
# (korvalin.log: no test package carries a file of that name); the differences on standard
# error.
fault_tree_is() { diff -r --no-dereference -x korvalin.log "$1" "$FAULT_FOLDER" >&2; }

# fault_repaired NAME EXPECTED LAUNCHER ARGS...: the next normal run of LAUNCHER ends with
# status 0 and leaves the install folder exactly as EXPECTED (so no partial meta.toml is
# left either), and nothing outside changed. A kill before the last meta.toml leaves
# stamp 0 or none, so the next run installs afresh: then folders that only removed files
# had left behind are gone too, and EXPECTED counts without its empty folders.
fault_repaired() {
  local name=$1 expected=$2
  shift 2
  kv_run_launcher "$@"
  kv_expect_eq "$name: exit status of the next run" 0 "$KV_STATUS"
  if ! grep -q '^skip ' "$KV_TMP/out"; then
    rm -rf "$KV_TMP/expected-after-full-install"
    cp -al "$expected" "$KV_TMP/expected-after-full-install"  # links: only read, and its empty folders go
    find "$KV_TMP/expected-after-full-install" -type d -empty -delete
    expected=$KV_TMP/expected-after-full-install
  fi
  kv_check "$name: the next run leaves every file right" fault_tree_is "$expected"
  kv_expect_eq "$name: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
}

# fault_kill_point TRIGGER EXPECTED LAUNCHER ARGS...: kills a run of LAUNCHER at TRIGGER
# (see fault_kill), then checks that the next normal run repairs what the kill left
# (fault_repaired). Counts in FAULT_POINTS, and for the triggers whose moment lies inside
# the run (all but those on meta.toml, written last) in FAULT_FILE_POINTS, FAULT_KILLED
# (the launcher was still running) and FAULT_UNFINISHED (the folder was not yet as
# EXPECTED).
FAULT_POINTS=0
FAULT_FILE_POINTS=0
FAULT_KILLED=0
FAULT_UNFINISHED=0
fault_kill_point() {
  local trigger=$1 expected=$2
  shift 2
  fault_kill "$trigger" "$@"
  FAULT_POINTS=$((FAULT_POINTS + 1))
  case $FAULT_KILL in
    killed* | exited*) ;;
    *) kv_check "kill at $trigger: $FAULT_KILL" false ;;
  esac
  if [ "${trigger%\\meta.toml}" == "$trigger" ]; then
    FAULT_FILE_POINTS=$((FAULT_FILE_POINTS + 1))
    [ "${FAULT_KILL%% *}" != killed ] || FAULT_KILLED=$((FAULT_KILLED + 1))
    fault_tree_is "$expected" 2>/dev/null || FAULT_UNFINISHED=$((FAULT_UNFINISHED + 1))
  fi
  fault_repaired "kill at $trigger ($FAULT_KILL)" "$expected" "$@"
}

# fault_kill_summary LABEL: prints the counts and checks that the kill points since the
# last summary did their job: all but at most two of the triggers inside the run fired
# while the launcher ran and left the folder unfinished (the killer polls: a trigger near
# the end may be seen only after the launcher has ended); then counts afresh.
fault_kill_summary() {
  echo "$1: $FAULT_POINTS kill points; of the $FAULT_FILE_POINTS inside the run, $FAULT_KILLED ended the launcher and $FAULT_UNFINISHED left the folder unfinished"
  kv_check "$1: the triggers inside the run end the launcher ($FAULT_KILLED of $FAULT_FILE_POINTS)" \
    test "$FAULT_KILLED" -ge $((FAULT_FILE_POINTS - 2))
  kv_check "$1: the triggers inside the run leave the folder unfinished ($FAULT_UNFINISHED of $FAULT_FILE_POINTS)" \
    test "$FAULT_UNFINISHED" -ge $((FAULT_FILE_POINTS - 2))
  FAULT_POINTS=0
  FAULT_FILE_POINTS=0
  FAULT_KILLED=0
  FAULT_UNFINISHED=0
}

# fault_package_names PACKAGE_OR_LAUNCHER: the entry names in package order, one a line.
fault_package_names() {
  "$FAULT_KVPACK" list "$1" | sed -n -E 's/^ *[0-9]+ +[0-9]+ +[0-9a-f]{32}  (.*)$/\1/p'
}

# fault_package_md5s PACKAGE_OR_LAUNCHER: "<md5 text> <name>" per entry in package order.
fault_package_md5s() {
  "$FAULT_KVPACK" list "$1" | sed -n -E 's/^ *[0-9]+ +[0-9]+ +([0-9a-f]{32})  (.*)$/\1 \2/p'
}

# fault_hold SHARING PATH...: holds the paths open with locker.exe ($FAULT_LOCKER, see
# tests/programs/locker), sharing "none" or "read", until fault_release lets go of every
# hold.
FAULT_LOCKER_JOBS=()
fault_hold() {
  local sharing=$1 path
  shift
  local args=() tag=${#FAULT_LOCKER_JOBS[@]}
  for path in "$@"; do args+=("$(kv_winpath "$path")"); done
  rm -f "$KV_TMP/held-$tag" "$KV_TMP/release"
  "$KV_ROOT/scripts/wine-run" "$FAULT_LOCKER" "$sharing" "$(kv_winpath "$KV_TMP/held-$tag")" \
    "$(kv_winpath "$KV_TMP/release")" "${args[@]}" >/dev/null 2>"$KV_TMP/locker-err" &
  FAULT_LOCKER_JOBS+=($!)
  kv_wait_for 60 fault_locker_settled "$tag" || true
  [ -e "$KV_TMP/held-$tag" ] && return 0
  echo "locker did not take hold: $(cat "$KV_TMP/locker-err")" >&2
  return 1
}
# fault_locker_settled TAG: the locker of that hold has taken it, or has ended.
fault_locker_settled() { [ -e "$KV_TMP/held-$1" ] || ! kill -0 "${FAULT_LOCKER_JOBS[$1]}" 2>/dev/null; }
fault_release() {
  local job
  touch "$KV_TMP/release"
  for job in "${FAULT_LOCKER_JOBS[@]}"; do wait "$job" || true; done
  FAULT_LOCKER_JOBS=()
}

# fault_unix_name NAME: a package name (".\a\b") as a path below a folder ("a/b").
fault_unix_name() { local n=${1#.\\}; printf '%s' "${n//\\//}"; }

# fault_spread COUNT: COUNT line numbers spread evenly over the lines of standard input
# (the first and last included), then prints those lines.
fault_spread() {
  local lines count=$1
  lines=$(cat)
  local n
  n=$(printf '%s\n' "$lines" | wc -l)
  printf '%s\n' "$lines" | awk -v n="$n" -v c="$count" \
    'BEGIN { for (i = 0; i < c; i++) pick[int(i * (n - 1) / (c - 1)) + 1] = 1 } (NR in pick)'
}
