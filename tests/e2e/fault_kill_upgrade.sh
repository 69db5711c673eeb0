#!/usr/bin/env bash
# A launcher with a new stamp over an installed older version: a full install killed while
# the old folder is being deleted (when a chosen old file or meta.toml goes), while the new
# files are written, and at times spread over an uninterrupted upgrade. After every kill the
# next run of the new launcher leaves exactly the new version's files (none of the old
# version's left over) and its stamp, and nothing outside the install folder changes. The
# old launcher run after a killed upgrade brings back exactly the old version.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
FAULT_KILLER=$(realpath "$1")
fault_versions_init "${@:2}"

# install_v1: the folder as the old launcher leaves it (a copy, never links to the source).
install_v1() {
  rm -rf "$FAULT_FOLDER"
  cp -r "$expected1" "$FAULT_FOLDER"
}

install_v1
fault_kill never "$launcher_v2"
kv_check "uninterrupted upgrade: runs to its end ($FAULT_KILL)" test "${FAULT_KILL%% *}" == exited
length=$(echo "$FAULT_KILL" | cut -d' ' -f3)
kv_check "uninterrupted upgrade: exactly the new version" fault_tree_is "$expected2"

triggers=("missing:$(kv_winpath "$FAULT_FOLDER/meta.toml")")
while IFS= read -r name; do
  triggers+=("missing:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
done < <(fault_package_names "$launcher_v1" | fault_spread 4)
while IFS= read -r name; do
  triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
done < <(fault_package_names "$launcher_v2" | fault_spread 4)
for quarter in 1 2 3; do triggers+=("after:$((length * quarter / 4))"); done

for trigger in "${triggers[@]}"; do
  install_v1
  fault_kill_point "$trigger" "$expected2" "$launcher_v2"
done
fault_kill_summary upgrade

# Back to the old launcher after an upgrade killed half way: the old version again.
install_v1
fault_kill "after:$((length / 2))" "$launcher_v2"
fault_repaired "old launcher after a killed upgrade ($FAULT_KILL)" "$expected1" "$launcher_v1"
kv_finish
