#!/usr/bin/env bash
# Temporary files "~korvalin-partial.tmp" that a killed refresh left in folders holding
# entries (the install folder itself, a sub-folder, a sub-folder of that): the next
# refresh removes them and leaves every other file as the package has it, both when
# nothing else needs rewriting and when a file beside a stray one does.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
launcher=$(realpath "$1")
app=$(realpath "$2")
kv_init
fault_init app
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 7101\n'
stray_folders=(. data data/deep)

# An argument keeps the splash of a full install away (this test draws nothing).
kv_run_launcher "$launcher" first-run
kv_expect_eq "install: exit status" 0 "$KV_STATUS"
kv_check "install: every file right" fault_tree_is "$expected"

# leave_strays: a stray temporary file in each of the folders, as a kill in the middle of
# writing leaves it (part of a file's new content).
leave_strays() {
  local f
  for f in "${stray_folders[@]}"; do
    head -c 3000 "$app/App.exe" >"$FAULT_FOLDER/$f/~korvalin-partial.tmp"
  done
}

leave_strays
kv_check "the stray files are there" test -f "$FAULT_FOLDER/data/deep/~korvalin-partial.tmp"
fault_repaired "nothing to rewrite" "$expected" "$launcher"
kv_check "nothing to rewrite: a refresh" grep -q '^skip \.\\App\.exe' "$KV_TMP/out"

leave_strays
printf 'changed beside a stray file\n' >>"$FAULT_FOLDER/data/deep/more.txt"
fault_repaired "a changed file beside them" "$expected" "$launcher"
kv_check "a changed file beside them: a refresh" grep -q '^skip \.\\App\.exe' "$KV_TMP/out"
kv_check "a changed file beside them: the changed file is written" grep -q '^writing .*more\.txt' "$KV_TMP/out"
kv_finish
