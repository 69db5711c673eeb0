#!/usr/bin/env bash
# A first install killed (TerminateProcess) at many points: when a chosen file of the
# package comes into being (spread over the package order, the largest files among them,
# meta.toml last), when meta.toml's partial file does, and when the largest files are
# half written. After every kill the next normal run leaves exactly the package's files
# with their right content and a meta.toml of the stamp line alone, and nothing outside
# the install folder changes. The same for a forced full install over an installed folder.
# The parts (--part, see fault_lib.sh): the files spread over the package order (spread),
# the largest files and meta.toml (largest), the forced full install (forced).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_parts spread largest forced
fault_kill_init "$@"
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 5001\n'
names=$(fault_package_names "$launcher")
by_size=$(cd "$app" && find . -type f -printf '%s %P\n' | sort -n -r)

if fault_part spread; then
  # An uninterrupted install.
  fault_kill never "$launcher"
  kv_check "uninterrupted install: runs to its end ($FAULT_KILL)" test "${FAULT_KILL%% *}" == exited
  kv_check "uninterrupted install: every file right" fault_tree_is "$expected"
  kv_expect_eq "the package's entries" "$(find "$app" -type f | wc -l)" "$(printf '%s\n' "$names" | wc -l)"

  triggers=()
  while IFS= read -r name; do
    triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
  done < <(printf '%s\n' "$names" | fault_spread 8)
  for trigger in "${triggers[@]}"; do
    rm -rf "$FAULT_FOLDER"
    fault_kill_point "$trigger" "$expected" "$launcher"
  done
  fault_kill_summary "first install"
fi

if fault_part largest; then
  largest=$(printf '%s\n' "$by_size" | sed -n 1,2p | cut -d' ' -f2-)
  triggers=()
  while IFS= read -r path; do triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$path")"); done <<<"$largest"
  triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/meta.toml")")
  # The four largest files, each caught half written.
  while read -r size path; do
    triggers+=("grown:$((size / 2)):$(kv_winpath "$FAULT_FOLDER/$path")")
  done < <(printf '%s\n' "$by_size" | sed -n 1,4p)
  for trigger in "${triggers[@]}"; do
    rm -rf "$FAULT_FOLDER"
    fault_kill_point "$trigger" "$expected" "$launcher"
  done
  fault_kill_summary "first install at the largest files"

  # meta.toml's partial file lives for a moment only, so the kill may come too late; when in
  # time it leaves a new folder that holds the partial file alone, which the next run still
  # takes for its own and installs.
  rm -rf "$FAULT_FOLDER"
  trigger="exists:$(kv_winpath "$FAULT_FOLDER/~korvalin-meta.tmp")"
  fault_kill "$trigger" "$launcher"
  echo "kill at $trigger: $FAULT_KILL; left: $(ls -A "$FAULT_FOLDER" 2>/dev/null | head -n 3 | tr '\n' ' ')"
  fault_repaired "kill at $trigger ($FAULT_KILL)" "$expected" "$launcher"
fi

# A forced full install ("--silent-install", which records stamp 0) over an installed
# folder, killed while it deletes (when a file goes, and when a whole sub-folder has gone;
# meta.toml stays until the folder is empty) and while it writes (when the largest file,
# deleted first, is half written again, and when the entry four fifths down the package
# order comes back): the next normal run installs in full or refreshes, and either way
# leaves the right files and stamp.
if fault_part forced; then
  middle=$(printf '%s\n' "$names" | sed -n 100p)
  middle_top=$(fault_unix_name "$middle" | cut -d/ -f1)
  kv_check "the middle entry lies in a sub-folder: $middle" test -d "$expected/$middle_top"
  read -r largest_size largest_path <<<"$by_size"
  late=$(fault_unix_name "$(printf '%s\n' "$names" | sed -n "$(($(printf '%s\n' "$names" | wc -l) * 4 / 5))p")")
  for trigger in "missing:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$middle")")" \
    "missing:$(kv_winpath "$FAULT_FOLDER/$middle_top")" \
    "grown:$((largest_size / 2)):$(kv_winpath "$FAULT_FOLDER/$largest_path")" \
    "grown:0:$(kv_winpath "$FAULT_FOLDER/$late")"; do
    rm -rf "$FAULT_FOLDER"
    cp -r "$expected" "$FAULT_FOLDER"
    fault_kill "$trigger" "$launcher" --silent-install
    kv_expect_eq "forced install killed at $trigger" killed "${FAULT_KILL%% *}"
    fault_repaired "forced install killed at $trigger ($FAULT_KILL)" "$expected" "$launcher"
  done
fi
kv_finish
