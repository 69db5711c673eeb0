#!/usr/bin/env bash
# A package entry 16,000 folders deep ("a\a\...\a\f.txt") between two ordinary entries,
# after an entry ".\a\a\a" that puts a file where its third folder belongs (see
# bounds.cmake). The launcher cannot make the deep entry's folders; every run still ends
# with status 0 (no crash on the way through the 16,000 folder names) and writes the
# entries around it, the first run (a full install) and the next (a refresh).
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
  kv_expect_eq "$name: the file in the way" "in the way" "$(cat "$FAULT_FOLDER/a/a/a" 2>&1)"
  kv_expect_eq "$name: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
}

# An argument keeps the splash of a full install away (this test draws nothing).
run "first run" first-run
run "refresh" next-run
kv_check "refresh: a refresh" grep -q '^skip \.\\before\.txt' "$KV_TMP/out"
kv_finish
