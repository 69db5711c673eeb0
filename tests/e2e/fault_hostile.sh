#!/usr/bin/env bash
# Hostile names (the table in fault_hostile.py: climbing out, roots and drives, UNC, device
# and namespace prefixes, alternate data streams, reserved device names, trailing dots and
# spaces, characters Windows cannot hold, very long and non-ASCII names, NUL bytes) in the
# built-in package, in a package resource and in meta.toml. Nothing outside the install folder is written or deleted: the
# whole of the prefix's drive_c and of the scratch folder look the same before and after
# every run. Each unsafe entry gives one "skipping unsafe path " line, the run ends with
# status 0 and starts the program; ordinary names that only look odd are written; recorded
# names that reach outside are passed over without a line.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
launcher=$(realpath "$1")
FAULT_KVPACK=$(realpath "$2")
hostile=$(realpath "$3")
safety_packages=$(dirname "$(realpath "$0")")/safety_packages.py
kv_init
fault_init recorder
work=$KV_TMP/work
mkdir -p "$work"
drive_c=$WINEPREFIX/drive_c
scratch=$(kv_winpath "$FAULT_TOP")
echo "a file on C: that recorded names point at" >"$drive_c/meta-victim.txt"
# The current folder is C:\, so rooted and drive-relative names would land there.
cd "$drive_c"

# world: every path a run could reach and must leave alone (the install folder, the
# prefix's own files but drive_c, and this script's and kv_run's files excepted).
world() {
  find "$drive_c" "$KV_TMP" \( -path "$WINEPREFIX" -o -path "$WINEPREFIX.lock" -o -path "$FAULT_FOLDER" -o -path "$work" \
    -o -path "$KV_TMP/out" -o -path "$KV_TMP/err" -o -path "$KV_TMP/wine-trace.*" \) -prune \
    -o -type f -printf '%y %m %s %T@ %p\n' -o -printf '%y %m %p\n' |
    LC_ALL=C sort
}
world >"$work/world-before"
# same_world: the differences on standard error.
same_world() { diff "$work/world-before" <(world) >&2; }

hostile_py() { "$FAULT_PYTHON" "$hostile" "$@"; }
unsafe_builtin=$(hostile_py unsafe)
unsafe_resource=$(hostile_py unsafe --scratch "$scratch")

program_started() { kv_wait_for 60 test -e "$FAULT_FOLDER/record.txt"; }
kept_written() {
  local path md5 fails=0
  while IFS=$'\t' read -r path md5; do
    [ "$(kv_md5 "$FAULT_FOLDER/$path" 2>/dev/null)" == "$md5" ] || { echo "not written: $path" >&2; fails=1; }
  done < <(hostile_py kept)
  return $fails
}

# run NAME EXPECTED_UNSAFE_LINES LAUNCHER: one run and the checks every run must pass.
run() {
  rm -f "$FAULT_FOLDER/record.txt"
  kv_run_launcher "$3"
  kv_expect_eq "$1: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$1: one line per unsafe name" "$2" "$(grep -a '^skipping unsafe path ' "$KV_TMP/err" || true)"
  kv_check "$1: the program started" program_started
  kv_check "$1: ordinary odd names written" kept_written
  kv_check "$1: nothing outside the install folder changed" same_world
  local f
  for f in escape-z.txt rooted.txt rooted-slash.txt absolute.txt absolute-forward.txt meta-victim.txt; do
    kv_check "$1: no $f at the root" test ! -e "/$f"
  done
}

run "built-in, full install" "$unsafe_builtin" "$launcher"
kv_expect_eq "built-in, full install: meta.toml" "timestamp = 6001" "$(cat "$FAULT_FOLDER/meta.toml")"
run "built-in, refresh" "$unsafe_builtin" "$launcher"
kv_check "built-in, refresh: a refresh" grep -q -a '^skip \.\\recorder\.exe$' "$KV_TMP/out"

# The same names and names that point into the scratch folder, in a package resource:
# they replace the built-in entries of the same names, and all are recorded.
hostile_py package -o "$work/resource.kvpkg" --scratch "$scratch"
# kvpack attach refuses such names: safety_packages.py attaches them all the same.
"$FAULT_PYTHON" "$safety_packages" attach --kvpack "$FAULT_KVPACK" "$launcher" "$work/resource.kvpkg" \
  -o "$work/with-resource.exe"
hostile_py meta -o "$work/resource-meta.toml" --stamp 6001 --scratch "$scratch"
run "package resource" "$unsafe_resource" "$work/with-resource.exe"
kv_check "package resource: every resource name recorded as it is" cmp "$work/resource-meta.toml" "$FAULT_FOLDER/meta.toml"

# Without the resource again: the recorded names that reach outside are passed over; the
# ordinary ones are removed and written back from the built-in package.
run "resource gone" "$unsafe_builtin" "$launcher"
kv_expect_eq "resource gone: no failed removal" "" "$(kv_install_errors | grep -a -v '^skipping unsafe path ' || true)"
kv_expect_eq "resource gone: nothing removed that reaches outside" "" \
  "$(grep -a '^removing dropped ' "$KV_TMP/out" | sed 's/^removing dropped /skipping unsafe path /' |
    grep -a -x -F -f <(printf '%s\n' "$unsafe_resource") || true)"
kv_expect_eq "resource gone: meta.toml" "timestamp = 6001" "$(cat "$FAULT_FOLDER/meta.toml")"

# A meta.toml of recorded names that point at the sentinels, at C:, through prefixes and
# wildcards, and one ordinary dropped file.
hostile_py hostile-meta -o "$FAULT_FOLDER/meta.toml" --stamp 6001 --scratch "$scratch"
echo "not the launcher's, must stay" >"$FAULT_FOLDER/keep.txt"
echo "dropped" >"$FAULT_FOLDER/stale-addon.dll"
run "hostile meta.toml" "$unsafe_builtin" "$launcher"
kv_expect_eq "hostile meta.toml: only the ordinary dropped file removed" 'removing dropped .\stale-addon.dll' \
  "$(grep -a '^removing dropped ' "$KV_TMP/out" || true)"
kv_expect_eq "hostile meta.toml: no failed removal" "" "$(grep -a '^failed to remove dropped ' "$KV_TMP/err" || true)"
kv_check "hostile meta.toml: the dropped file is gone" test ! -e "$FAULT_FOLDER/stale-addon.dll"
kv_check "hostile meta.toml: wildcards remove nothing" test -f "$FAULT_FOLDER/keep.txt"
kv_expect_eq "hostile meta.toml: rewritten" "timestamp = 6001" "$(cat "$FAULT_FOLDER/meta.toml")"
kv_finish
