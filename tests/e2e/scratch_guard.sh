#!/usr/bin/env bash
# scratch_guard.sh PID SCRATCH [keep]: started detached by kv_init (tests/e2e/lib.sh). Waits
# until the test's shell PID has ended, however it ended, then ends every Wine process of
# the prefixes under SCRATCH (`wineserver -k` as the prefix's owner, then SIGKILL for what
# is left) and removes SCRATCH (not with "keep"). A test that ends by itself has done that in
# its EXIT trap already, and the guard finds nothing to do; one that ctest killed at its
# time-out (SIGKILL to the test's process tree: no trap runs, and the prefix's persistent
# wineserver is no child of the test) leaves no Wine server or scratch folder behind.
pid=$1 scratch=$2 keep=${3:-}
. "$(dirname "$0")/../../scripts/wine-env"
# The process's start time tells it from a later process that got its id.
started() { cut -d' ' -f22 "/proc/$pid/stat" 2>/dev/null; }
start=$(started)
[ -n "$start" ] || exit 0
while [ "$(started)" = "$start" ]; do sleep 1; done
[ -d "$scratch" ] || exit 0
for prefix in "$scratch/prefix" "$scratch/user/prefix"; do
  [ -d "$prefix" ] || continue
  owner=$(stat -c %U "$prefix")
  if [ "$owner" = "$(id -un)" ]; then
    WINEPREFIX=$prefix timeout 30 "$WINESERVER" -k
  else
    timeout 30 runuser -u "$owner" -- env WINEPREFIX="$prefix" TMPDIR="$(dirname "$prefix")" "$WINESERVER" -k
  fi
done >/dev/null 2>&1
# Whatever did not go with its server: every process whose WINEPREFIX lies in the scratch.
for environ in $(grep -l -z -E "^WINEPREFIX=$(printf '%s' "$scratch" | sed 's/[][\.*^$]/\\&/g')/" \
                   /proc/[0-9]*/environ 2>/dev/null); do
  victim=${environ#/proc/}
  kill -KILL "${victim%/environ}" 2>/dev/null
done
[ -n "$keep" ] || rm -rf "$scratch"
