#!/usr/bin/env bash
# A test that ctest ends at its time-out leaves no Wine process and no scratch folder.
# ctest ends a test that ran out of time with SIGKILL to its process tree, so no trap of
# the test runs, and the prefix's persistent wineserver is no child of the test: kv_init's
# guard (scratch_guard.sh) does the cleaning. An inner ctest runs cleanup_sleeper.sh, whose
# holder.exe waits in Wine, with a TIMEOUT of 60 s (time enough for Wine to start
# holder.exe on a busy machine); once it has ended, nothing whose WINEPREFIX is the
# sleeper's prefix runs and its scratch folder is gone.
#   cleanup_timeout.sh HOLDER
. "$(dirname "$0")/lib.sh"
holder=$(realpath "$1")
kv_init
mkdir -p "$KV_TMP/inner"
marker=$KV_TMP/marker
cat >"$KV_TMP/inner/CTestTestfile.cmake" <<CTEST
add_test(sleeper "bash" "$KV_ROOT/tests/e2e/cleanup_sleeper.sh" "$holder" "$marker")
set_tests_properties(sleeper PROPERTIES TIMEOUT 60)
CTEST
kv_capture "$KV_TMP/ctest" bash -c "cd '$KV_TMP/inner' && ctest"
kv_check "the inner test ended at its time-out" grep -q 'sleeper .*Timeout' "$KV_TMP/ctest.out"
scratch=$(head -n 1 "$marker" 2>/dev/null || true)
kv_check "the inner test made its scratch folder ($scratch)" test -n "$scratch"
kv_expect_eq "holder.exe ran in Wine when ctest ended the test" running "$(sed -n 2p "$marker" 2>/dev/null)"
# prefix_processes: the processes whose WINEPREFIX is the sleeper's prefix (its wineserver
# among them).
prefix_processes() { grep -l -z -x -F "WINEPREFIX=$scratch/prefix" /proc/[0-9]*/environ 2>/dev/null || true; }
nothing_left() { [ -z "$(prefix_processes)" ] && [ ! -e "$scratch" ]; }
if [ -n "$scratch" ]; then
  kv_wait_for 60 nothing_left || true
  kv_expect_eq "no process of the sleeper's prefix left" "" "$(prefix_processes)"
  kv_check "the sleeper's scratch folder removed" test ! -e "$scratch"
fi
kv_finish
