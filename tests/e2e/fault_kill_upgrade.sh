#!/usr/bin/env bash
# A launcher with a new stamp over an installed older version: a full install killed while
# the old folder is being deleted (when a chosen old file or meta.toml goes), and while the
# new files are written (when a chosen one comes into being, and when the largest ones are
# half written). After every kill the next run of the new launcher leaves exactly the new
# version's files (none of the old version's left over) and its stamp, and nothing outside
# the install folder changes. The old launcher run after a killed upgrade brings back
# exactly the old version. The parts (--part, see fault_lib.sh): the kills while the old
# folder is deleted and the way back to the old launcher (deleting), the kills while the
# new files are written (writing).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_parts deleting writing
FAULT_KILLER=$(realpath "$1")
fault_versions_init "${@:2}"

# install_v1: the folder as the old launcher leaves it (a copy, never links to the source).
install_v1() {
  rm -rf "$FAULT_FOLDER"
  cp -r "$expected1" "$FAULT_FOLDER"
}

if fault_part deleting; then
  install_v1
  fault_kill never "$launcher_v2"
  kv_check "uninterrupted upgrade: runs to its end ($FAULT_KILL)" test "${FAULT_KILL%% *}" == exited
  kv_check "uninterrupted upgrade: exactly the new version" fault_tree_is "$expected2"

  triggers=("missing:$(kv_winpath "$FAULT_FOLDER/meta.toml")")
  while IFS= read -r name; do
    triggers+=("missing:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
  done < <(fault_package_names "$launcher_v1" | fault_spread 4)
  for trigger in "${triggers[@]}"; do
    install_v1
    fault_kill_point "$trigger" "$expected2" "$launcher_v2"
  done
  fault_kill_summary "upgrade, deleting the old files"

  # Back to the old launcher after an upgrade killed half way (when the new package's middle
  # entry has been written anew): the old version again.
  v2_names=$(fault_package_names "$launcher_v2")
  halfway=$(fault_unix_name "$(printf '%s\n' "$v2_names" | sed -n "$(($(printf '%s\n' "$v2_names" | wc -l) / 2))p")")
  install_v1
  fault_kill "grown:0:$(kv_winpath "$FAULT_FOLDER/$halfway")" "$launcher_v2"
  kv_expect_eq "upgrade killed half way" killed "${FAULT_KILL%% *}"
  fault_repaired "old launcher after a killed upgrade ($FAULT_KILL)" "$expected1" "$launcher_v1"
fi

if fault_part writing; then
  triggers=()
  while IFS= read -r name; do
    triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
  done < <(fault_package_names "$launcher_v2" | fault_spread 4)
  # The three largest new files, each caught half written (an old file of the same name is
  # deleted first).
  while read -r size path; do
    triggers+=("grown:$((size / 2)):$(kv_winpath "$FAULT_FOLDER/$path")")
  done < <(cd "$app2" && find . -type f -printf '%s %P\n' | sort -n -r | sed -n 1,3p)
  for trigger in "${triggers[@]}"; do
    install_v1
    fault_kill_point "$trigger" "$expected2" "$launcher_v2"
  done
  fault_kill_summary "upgrade, writing the new files"
fi
kv_finish
