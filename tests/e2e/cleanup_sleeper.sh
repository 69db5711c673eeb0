#!/usr/bin/env bash
# The inner test of cleanup_timeout.sh, which an inner ctest ends at its time-out: its own
# prefix and scratch (kv_init), holder.exe waiting in Wine for a file that never comes.
# MARKER gets the scratch folder's path, then "running" once holder.exe has started.
#   cleanup_sleeper.sh HOLDER MARKER
. "$(dirname "$0")/lib.sh"
holder=$1 marker=$2
kv_init
echo "$KV_TMP" >"$marker"
: >"$KV_TMP/held"
kv_wine "$holder" "$(kv_winpath "$KV_TMP/held")" "$(kv_winpath "$KV_TMP/ready")" "$(kv_winpath "$KV_TMP/never")" \
  </dev/null >/dev/null 2>&1 &
kv_wait_for 120 test -e "$KV_TMP/ready"
echo running >>"$marker"
wait
