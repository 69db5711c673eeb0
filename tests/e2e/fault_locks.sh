#!/usr/bin/env bash
# Targets that cannot be written or deleted: files held open by another process that
# shares reading only, or nothing at all; a read-only file; a folder where a file belongs;
# a file where a sub-folder belongs; meta.toml held open. A refresh that would replace a
# held file changes nothing at all: one "update waits for the next start" line, and the
# program is started as installed. Otherwise, on a refresh and on a full install, each
# file that cannot be written gives one "failed to write " line on standard error and
# keeps its old content (the "writing " and " -> " lines are printed as for any target
# whose content differs; an unreadable one counts as empty), the run goes on and ends with
# status 0, and the next run after the hold is gone and the obstacle removed repairs
# everything.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
# The run's standard error without the splash's construction failure: without a display
# its window cannot be made, and whether that line comes before the launcher exits is a
# race with the splash thread.
# The lines of files that could not be written are taken apart by failed_writes.
own_failure_lines() {
  grep -vE '^(InitializationError|ResourceCreationError|ImageDecoderError)\(|^failed to write ' "$KV_TMP/err" || true
}
# failed_writes [EXCEPT]: the names of the run's "failed to write <name>: <error>" lines,
# sorted, without EXCEPT (a file whose write may or may not fail).
failed_writes() {
  sed -n 's/^failed to write \(.*\): [^:]*$/\1/p' "$KV_TMP/err" | grep -v -x -F -e "${1:-/}" | LC_ALL=C sort || true
}
sorted_lines() { printf '%s\n' "$@" | LC_ALL=C sort; }
FAULT_LOCKER=$(realpath "$1")
fault_versions_init "${@:2}"
win_folder=$(kv_winpath "$FAULT_FOLDER")
empty_md5=d41d8cd98f00b204e9800998ecf8427e
md5s1=$(fault_package_md5s "$launcher_v1")
md5s2=$(fault_package_md5s "$launcher_v2")

path_of() { printf '%s' "$FAULT_FOLDER/$(fault_unix_name "$1")"; }
damage() { printf 'damaged: %s\n' "$1" >"$(path_of "$1")"; }
# obstruct NAME FOLDER: a folder (with a file in it) where the entry NAME belongs, and a
# file where the sub-folder FOLDER belongs.
obstruct() {
  rm "$(path_of "$1")"
  mkdir -p "$(path_of "$1")/inside"
  echo "a file in the folder in the way" >"$(path_of "$1")/inside/file.txt"
  rm -rf "${FAULT_FOLDER:?}/$2"
  echo "a file where a folder belongs" >"$FAULT_FOLDER/$2"
}

# The files this test works on. The sub-folder that a file takes the place of holds
# several entries; none of the single files lies in it.
subfolder='data/levels/02'
names1=$(printf '%s\n' "$md5s1" | cut -d' ' -f2- | grep -v -F '.\data\levels\02\')
names2=$(printf '%s\n' "$md5s2" | cut -d' ' -f2-)
in_both_same=$(printf '%s\n' "$md5s1" | grep -v -F '.\data\levels\02\' | grep -x -F -f <(printf '%s\n' "$md5s2") |
  cut -d' ' -f2-)
pick() { printf '%s\n' "$1" | sed -n "$2p"; }
kv_check "the sub-folder holds several entries" test "$(printf '%s\n' "$md5s1" | grep -c -F '.\data\levels\02\')" -ge 5

# expected_lines PACKAGE_MD5S DEFAULT: the per-file lines a run prints, in package order.
# $found[name] is the digest text the run finds for that target; names in $silent print
# nothing; every other target is skipped (DEFAULT "skip") or missing (DEFAULT "missing").
declare -A found silent
expected_lines() {
  local md5 name
  while read -r md5 name; do
    if [ -n "${silent[$name]:-}" ]; then
      continue
    elif [ -n "${found[$name]:-}" ]; then
      if [ "${found[$name]}" == "$md5" ]; then
        printf 'skip %s\n' "$name"
      else
        printf 'writing %s\\%s\n%s -> %s\n' "$win_folder" "$name" "$md5" "${found[$name]}"
      fi
    elif [ "$2" == skip ]; then
      printf 'skip %s\n' "$name"
    fi
  done <<<"$1"
}

# A plain full install and a plain refresh, for the standard error lines every run has.
kv_run_launcher "$launcher_v1"
full_err=$(own_failure_lines)
kv_run_launcher "$launcher_v1"
refresh_err=$(own_failure_lines)
kv_check "installed" fault_tree_is "$expected1"

### A refresh.
held_read_damaged=$(pick "$names1" 10)
held_none_damaged=$(pick "$names1" 20)
held_none_right=$(pick "$names1" 30)
held_read_right=$(pick "$names1" 40)
readonly_damaged=$(pick "$names1" 50)
folder_target=$(pick "$names1" 60)
damage "$held_read_damaged"
damage "$held_none_damaged"
damage "$readonly_damaged"
chmod a-w "$(path_of "$readonly_damaged")"
obstruct "$folder_target" "$subfolder"
silent=()
while IFS= read -r name; do silent[$name]=1; done < <(printf '%s\n' "$md5s1" | cut -d' ' -f2- | grep -F '.\data\levels\02\')
cp -r "$FAULT_FOLDER" "$KV_TMP/before"
# Held files that the refresh would replace (their content differs, or cannot be read):
# it waits, and the first of them in package order is named.
fault_hold read "$(path_of "$held_read_damaged")" "$(path_of "$held_read_right")" "$FAULT_FOLDER/meta.toml"
fault_hold none "$(path_of "$held_none_damaged")" "$(path_of "$held_none_right")"
kv_run_launcher "$launcher_v1"
kv_expect_eq "refresh, held files to replace: exit status" 0 "$KV_STATUS"
kv_expect_eq "refresh, held files to replace: one line" \
  "update waits for the next start: $held_read_damaged is in use" "$(grep '^update waits' "$KV_TMP/out")"
kv_expect_eq "refresh, held files to replace: no line of a file" "" "$(kv_install_lines)"
kv_expect_eq "refresh, held files to replace: no other failure lines" "$refresh_err" "$(own_failure_lines)"
kv_expect_eq "refresh, held files to replace: nothing written" "" "$(failed_writes)"
kv_check "refresh, held files to replace: the program is started" grep -q '^executing ' "$KV_TMP/out"
# (korvalin.log gets the run's lines.)
kv_expect_eq "refresh, held files to replace: the folder as it was" "" \
  "$(diff -r --no-dereference -x korvalin.log "$KV_TMP/before" "$FAULT_FOLDER" 2>&1)"
fault_release
# Held files that the refresh leaves alone (current and readable, meta.toml): the refresh
# goes on, and the obstacles fail as they did.
found=(
  ["$held_read_damaged"]=$(kv_md5 "$(path_of "$held_read_damaged")")
  ["$held_none_damaged"]=$(kv_md5 "$(path_of "$held_none_damaged")")
  ["$held_read_right"]=$(kv_md5 "$(path_of "$held_read_right")")
  ["$readonly_damaged"]=$(kv_md5 "$(path_of "$readonly_damaged")")
  ["$folder_target"]=$empty_md5
)
fault_hold read "$(path_of "$held_read_right")" "$FAULT_FOLDER/meta.toml"
kv_run_launcher "$launcher_v1"
kv_expect_eq "refresh: exit status" 0 "$KV_STATUS"
kv_expect_eq "refresh: no waiting" "" "$(grep '^update waits' "$KV_TMP/out" || true)"
kv_expect_eq "refresh: lines" "$(expected_lines "$md5s1" skip)" "$(kv_install_lines)"
kv_expect_eq "refresh: no other failure lines" "$refresh_err" "$(own_failure_lines)"
# Under Wine as root a read-only file can be replaced; on Windows it cannot.
kv_expect_eq "refresh: one line per file that cannot be written" \
  "$( (sorted_lines "$folder_target"
      printf '%s\n' "$md5s1" | cut -d' ' -f2- | grep -F '.\data\levels\02\') | LC_ALL=C sort)" \
  "$(failed_writes "$readonly_damaged")"
kv_check "refresh: the program is started" grep -q '^executing ' "$KV_TMP/out"
kv_check "refresh: held $held_read_right unchanged" \
  cmp -s "$KV_TMP/before/$(fault_unix_name "$held_read_right")" "$(path_of "$held_read_right")"
kv_check "refresh: the read-only file rewritten or left" eval \
  'cmp -s "$app1/$(fault_unix_name "$readonly_damaged")" "$(path_of "$readonly_damaged")" ||
   cmp -s "$KV_TMP/before/$(fault_unix_name "$readonly_damaged")" "$(path_of "$readonly_damaged")"'
kv_check "refresh: the folder in the way stays" test -f "$(path_of "$folder_target")/inside/file.txt"
kv_check "refresh: the file in the way stays" test -f "$FAULT_FOLDER/$subfolder"
kv_expect_eq "refresh: meta.toml held, unchanged" "timestamp = 5001" "$(cat "$FAULT_FOLDER/meta.toml")"
kv_expect_eq "refresh: every other file right" "" "$(diff -rq -x korvalin.log "$expected1" "$FAULT_FOLDER" 2>&1 |
  grep -v -F -e "$(fault_unix_name "$readonly_damaged")" -e "$(fault_unix_name "$folder_target")" -e "$subfolder")"
fault_release
rm -rf "$(path_of "$folder_target")" "${FAULT_FOLDER:?}/$subfolder"
chmod u+w "$(path_of "$readonly_damaged")"
fault_repaired "refresh with holds and obstacles" "$expected1" "$launcher_v1"

### A full install (another stamp) over the first version.
held_damaged=$(pick "$in_both_same" 15)
held_none=$(pick "$in_both_same" 25)
held_right=$(pick "$in_both_same" 35)
held_old_only=$(comm -23 <(printf '%s\n' "$names1" | LC_ALL=C sort) <(printf '%s\n' "$names2" | LC_ALL=C sort) |
  grep -F '.\lib\' | sed -n 1p)
kv_check "a file of the old version only: $held_old_only" test -n "$held_old_only"
readonly_damaged=$(pick "$in_both_same" 45)
folder_target=$(pick "$in_both_same" 55)
damage "$held_damaged"
damage "$readonly_damaged"
chmod a-w "$(path_of "$readonly_damaged")" "$(dirname "$(path_of "$readonly_damaged")")"
obstruct "$folder_target" "$subfolder"
found=(
  ["$held_damaged"]=$(kv_md5 "$(path_of "$held_damaged")")
  ["$held_none"]=$empty_md5
  ["$held_right"]=$(kv_md5 "$(path_of "$held_right")")
)
silent=()
rm -rf "$KV_TMP/before"
cp -r "$FAULT_FOLDER" "$KV_TMP/before"
fault_hold read "$(path_of "$held_damaged")" "$(path_of "$held_right")" "$(path_of "$held_old_only")"
fault_hold none "$(path_of "$held_none")"
kv_run_launcher "$launcher_v2"
kv_expect_eq "full install: exit status" 0 "$KV_STATUS"
kv_expect_eq "full install: lines for the held files only" "$(expected_lines "$md5s2" missing)" "$(kv_install_lines)"
kv_expect_eq "full install: no other failure lines" "$full_err" "$(own_failure_lines)"
kv_expect_eq "full install: one line per held file that differs" "$(sorted_lines "$held_damaged" "$held_none")" \
  "$(failed_writes)"
for name in "$held_damaged" "$held_none" "$held_right" "$held_old_only"; do
  kv_check "full install: held $name unchanged" cmp -s "$KV_TMP/before/$(fault_unix_name "$name")" "$(path_of "$name")"
done
kv_expect_eq "full install: meta.toml" "timestamp = 5002" "$(cat "$FAULT_FOLDER/meta.toml")"
# The read-only file, the folder and the file in the way were deleted and written anew.
kv_expect_eq "full install: every other file right" \
  "Files E/$(fault_unix_name "$held_damaged") and F/$(fault_unix_name "$held_damaged") differ
Only in F/$(dirname "$(fault_unix_name "$held_old_only")"): $(basename "$(fault_unix_name "$held_old_only")")" \
  "$(diff -rq -x korvalin.log "$expected2" "$FAULT_FOLDER" 2>&1 | sed "s|$expected2|E|g; s|$FAULT_FOLDER|F|g" | LC_ALL=C sort)"
fault_release
# The old version's held file was not deleted and the new stamp is recorded: it stays.
cp -al "$expected2" "$KV_TMP/expected2-leftover"
cp "$app1/$(fault_unix_name "$held_old_only")" "$KV_TMP/expected2-leftover/$(fault_unix_name "$held_old_only")"
fault_repaired "full install with holds" "$KV_TMP/expected2-leftover" "$launcher_v2"

### A full install whose meta.toml is held: it keeps the old stamp, so the next run after
### the hold is gone installs in full again.
rm -rf "$FAULT_FOLDER"
cp -r "$expected1" "$FAULT_FOLDER"
damage "$held_damaged"
found=(["$held_damaged"]=$(kv_md5 "$(path_of "$held_damaged")"))
cp "$FAULT_FOLDER/meta.toml" "$KV_TMP/meta-before"
fault_hold read "$FAULT_FOLDER/meta.toml" "$(path_of "$held_damaged")"
kv_run_launcher "$launcher_v2"
kv_expect_eq "meta.toml held: exit status" 0 "$KV_STATUS"
kv_expect_eq "meta.toml held: lines" "$(expected_lines "$md5s2" missing)" "$(kv_install_lines)"
kv_expect_eq "meta.toml held: no other failure lines" "$full_err" "$(own_failure_lines)"
kv_expect_eq "meta.toml held: one line for the held file" "$held_damaged" "$(failed_writes)"
kv_check "meta.toml held: unchanged" cmp -s "$KV_TMP/meta-before" "$FAULT_FOLDER/meta.toml"
fault_release
fault_repaired "meta.toml held" "$expected2" "$launcher_v2"
kv_finish
