#!/usr/bin/env bash
# A package entry 16,000 folders deep ("a\a\...\a\f.txt") between two ordinary entries.
# The path is longer than Windows allows, so the launcher may fail to create it; every
# run still ends with status 0 (no crash on the way through the folders) and writes the
# entries around it: the first run (full install), a refresh, and a forced full install,
# which deletes whatever part of the folder chain the runs before created.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
launcher=$(realpath "$1")
kv_init
fault_init app

# run NAME ARGS...: one run and the checks every run must pass.
run() {
  local name=$1
  shift
  kv_run_launcher "$launcher" "$@"
  kv_expect_eq "$name: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$name: the entry before" "before the deep entry" "$(cat "$FAULT_FOLDER/before.txt" 2>&1)"
  kv_expect_eq "$name: the entry after" "after the deep entry" "$(cat "$FAULT_FOLDER/after.txt" 2>&1)"
  kv_expect_eq "$name: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
  local depth
  depth=$(find "$FAULT_FOLDER" -type d -name a | wc -l)
  echo "$name: the chain of folders is $depth deep"
}

# An argument keeps the splash of a full install away (this test draws nothing).
run "first run" first-run
run "refresh" next-run
kv_check "refresh: a refresh" grep -q '^skip \.\\before\.txt' "$KV_TMP/out"
run "forced full install" --silent-install
kv_finish
