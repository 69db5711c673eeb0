#!/usr/bin/env bash
# A first install killed (TerminateProcess) at many points: when a chosen file of the
# package comes into being (spread over the package order, the largest files among them,
# meta.toml last) and at times spread over an uninterrupted install. After every kill the
# next normal run leaves exactly the package's files with their right content and a
# meta.toml of the stamp line alone, and nothing outside the install folder changes. The
# same for a forced full install over an installed folder.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_kill_init "$@"
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 5001\n'

# An uninterrupted install, for its length.
fault_kill never "$launcher"
kv_check "uninterrupted install: runs to its end ($FAULT_KILL)" test "${FAULT_KILL%% *}" == exited
length=$(echo "$FAULT_KILL" | cut -d' ' -f3)
kv_check "uninterrupted install: every file right" fault_tree_is "$expected"

names=$(fault_package_names "$launcher")
kv_expect_eq "the package's entries" "$(find "$app" -type f | wc -l)" "$(printf '%s\n' "$names" | wc -l)"
largest=$(cd "$app" && find . -type f -printf '%s %P\n' | sort -n -r | sed -n 1,2p | cut -d' ' -f2-)
triggers=()
while IFS= read -r name; do
  triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
done < <(printf '%s\n' "$names" | fault_spread 8)
while IFS= read -r path; do triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$path")"); done <<<"$largest"
triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/meta.toml")")
for fifth in 1 2 3 4; do triggers+=("after:$((length * fifth / 5))"); done

for trigger in "${triggers[@]}"; do
  rm -rf "$FAULT_FOLDER"
  fault_kill_point "$trigger" "$expected" "$launcher"
done
fault_kill_summary "first install"

# A forced full install ("--silent-install", which records stamp 0) over an installed
# folder, killed while it deletes (when a file goes, and when a whole sub-folder has gone;
# meta.toml stays until the folder is empty) and while it writes: the next normal run
# installs in full or refreshes, and either way leaves the right files and stamp.
middle=$(printf '%s\n' "$names" | sed -n 100p)
middle_top=$(fault_unix_name "$middle" | cut -d/ -f1)
kv_check "the middle entry lies in a sub-folder: $middle" test -d "$expected/$middle_top"
for trigger in "missing:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$middle")")" \
  "missing:$(kv_winpath "$FAULT_FOLDER/$middle_top")" "after:$((length / 2))" "after:$((length * 4 / 5))"; do
  rm -rf "$FAULT_FOLDER"
  cp -r "$expected" "$FAULT_FOLDER"
  fault_kill "$trigger" "$launcher" --silent-install
  [ "${trigger%%:*}" == after ] || kv_expect_eq "forced install killed at $trigger" killed "${FAULT_KILL%% *}"
  fault_repaired "forced install killed at $trigger ($FAULT_KILL)" "$expected" "$launcher"
done
kv_finish
