#!/usr/bin/env bash
# meta.toml of 64 MiB: the launcher's stamp line, then line feeds (four times the 16 MiB a
# meta.toml may have). Such a file counts as invalid, so the next run installs afresh: it
# ends with no "skip" lines, and leaves the folder exactly as the package
# has it (a file the package does not know is gone, a changed file is right again). Its
# memory tells whether the file was read whole and split into lines (2 GiB before); its
# time is only printed (no timing check in a test: a busy machine would fail it), the
# timeout guards against a run that never ends.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
launcher=$(realpath "$1")
app=$(realpath "$2")
kv_init
fault_init app
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 7101\n'

# An argument keeps the splash of a full install away (this test draws nothing).
kv_run_launcher "$launcher" first-run
kv_expect_eq "install: exit status" 0 "$KV_STATUS"
kv_check "install: every file right" fault_tree_is "$expected"

{
  printf 'timestamp = 7101\n'
  head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' '\n'
} >"$FAULT_FOLDER/meta.toml"
echo "a file the package does not know" >"$FAULT_FOLDER/data/unknown.txt"
echo "changed" >>"$FAULT_FOLDER/data/notes.txt"

# The run under bench/peakmem.py (wine-run execs Wine in the same process), its output in
# $KV_TMP/out and $KV_TMP/err as from kv_run.
start=$(date +%s%N)
set +e
peak=$(KV_OUT=$KV_TMP/out KV_ERR=$KV_TMP/err timeout 120 "$FAULT_PYTHON" "$KV_ROOT/bench/peakmem.py" \
  bash -c 'exec "$0" "$@" >"$KV_OUT" 2>"$KV_ERR"' "$KV_ROOT/scripts/wine-run" "$launcher" next-run </dev/null)
KV_STATUS=$?
set -e
seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
peak_kib=${peak#* }
echo "the run on the large meta.toml took $seconds s and $peak_kib KiB of private memory at its peak"
kv_expect_eq "large meta.toml: exit status" 0 "$KV_STATUS"
# The whole process, Wine's own few MiB included: the Brotli window, a few MiB, and at most
# the 16 MiB of meta.toml that may count.
kv_check "large meta.toml: peak private memory below 48 MiB ($peak_kib KiB)" \
  test "${peak_kib:-0}" -gt 0 -a "${peak_kib:-0}" -lt $((48 * 1024))
kv_expect_eq "large meta.toml: a full install (no skip lines)" "" "$(grep '^skip ' "$KV_TMP/out" || true)"
kv_check "large meta.toml: every file right afterwards" fault_tree_is "$expected"
kv_expect_eq "large meta.toml: nothing outside the install folder changed" "$FAULT_OUTSIDE" "$(fault_outside_state)"
kv_finish
