#!/usr/bin/env bash
# A failure nothing handles ends a launcher with status 3 after exactly one line
# "fatal error: <what>" on standard error and nothing on standard output: fatal-probe.exe,
# linked with the launcher's fatal path, fails each way (see
# tests/programs/fatal_probe/main.cpp).
#   fatal_path.sh FATAL_PROBE
. "$(dirname "$0")/lib.sh"
probe=$(realpath "$1")
kv_init

# The way, and the line it must end with.
ways=(memory length range function exception other)
lines=('fatal error: out of memory'
       'fatal error: vector::reserve'
       'fatal error: vector::_M_range_check: __n (which is %zu) >= this->size() (which is %zu)'
       'fatal error: bad function call'
       "fatal error: the probe's own failure"
       'fatal error: unhandled failure')
for i in "${!ways[@]}"; do
  kv_run "$KV_TMP" /dev/null "$probe" "${ways[$i]}"
  kv_expect_eq "${ways[$i]}: exit status 3" 3 "$KV_STATUS"
  kv_expect_eq "${ways[$i]}: the one line" "${lines[$i]}" "$(tr -d '\r' <"$KV_TMP/err")"
  kv_expect_eq "${ways[$i]}: nothing on standard output" "" "$(cat "$KV_TMP/out")"
done
# An unknown way is no failure: the probe itself is sound.
kv_run "$KV_TMP" /dev/null "$probe" none
kv_expect_eq "unknown way: status 2, no fatal line" "2:" "$KV_STATUS:$(cat "$KV_TMP/err")"
kv_finish
