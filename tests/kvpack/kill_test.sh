#!/usr/bin/env bash
# kvpack pack stopped from outside at a known point: held by the test-only switch
# KVPACK_TEST_HOLD right after its first entry went to the output's temporary (see
# hold_for_test in tools/kvpack/pack.cpp), then killed (SIGKILL: nothing of it runs),
# interrupted (SIGTERM: its handler removes the temporary) or released. A killed pack leaves
# its temporary and only complete cache entries: the next pack of that output removes the
# temporary and takes every entry it finds, and its package has the bytes of a pack without
# a cache. A released pack writes what an unheld one writes.
#
#   kill_test.sh --kvpack <kvpack>
. "$(dirname "$0")/lib.sh" "$@"
HELD=
kvpack_at_exit() { [ -z "$HELD" ] || kill -9 "$HELD" 2>/dev/null; }

cache_entries() { find "$1" -maxdepth 1 -name '*.br' | wc -l; }
cache_temporaries() { find "$1" -maxdepth 1 -type f ! -name '*.br' | wc -l; }
# held NAME ARGS...: starts `kvpack ARGS...` in the background, held at NAME (its id in
# $HELD), and waits until it says it reached the hold.
held() {
  local name=$1
  shift
  rm -f "$name.reached" "$name.release"
  KVPACK_TEST_HOLD=$KV_TMP/$name "$KVPACK" "$@" >"$name.out" 2>"$name.err" &
  HELD=$!
  kv_wait_for 120 test -e "$name.reached"
}
# finish: waits for the held pack; its status in $status.
finish() {
  set +e
  { wait "$HELD"; } 2>/dev/null
  status=$?
  set -e
  HELD=
}

# Seven files (six of text, the program) in a pack with two workers.
mkdir -p slow out
for i in 1 2 3 4 5 6; do seq $i 3 150000 > slow/t$i.txt; done
fake_program slow/run.exe 'the program'
kvp pack slow --exe run.exe -o fresh.kvpkg
kv_expect_eq "unheld pack: exit status" 0 "$status"

# --- Killed at the hold.
held kill pack slow --exe run.exe -o out/killed.kvpkg --cache kill-cache --jobs 2
pid=$HELD
kv_check "held: still running" kill -0 "$pid"
temporary=$(ls -A out)
kv_check "held: its temporary beside the output, nothing else ($temporary)" \
  grep -qxE "\.killed\.kvpkg\.kvpack-$pid-[0-9]+\.tmp" <<<"$temporary"
kill -9 "$pid"
finish
kv_expect_eq "killed: by SIGKILL" 137 "$status"
kv_expect_eq "killed: its temporary stays" "$temporary" "$(ls -A out)"
before=$(cache_entries kill-cache)
kv_check "killed: the entry it wrote is in the cache ($before)" test "$before" -ge 1
kvp pack slow --exe run.exe -o out/killed.kvpkg --cache kill-cache
kv_expect_eq "next pack: exit status" 0 "$status"
kv_check "next pack: every entry the killed one left is complete ($before)" \
  grep -qE "^7 files packed, $before from the cache: " out.txt
kv_expect_eq "next pack: the killed pack's temporary removed" "killed.kvpkg" "$(ls -A out)"
kv_check "next pack: the bytes of a pack without a cache" cmp -s out/killed.kvpkg fresh.kvpkg
kv_expect_eq "next pack: no temporary in the cache" 0 "$(cache_temporaries kill-cache)"
kv_expect_eq "next pack: an entry per file" 7 "$(cache_entries kill-cache)"

# --- Interrupted at the hold: the temporary goes, the target is never made.
held term pack slow --exe run.exe -o out/term.kvpkg --jobs 2
kill -TERM "$HELD"
finish
kv_expect_eq "SIGTERM: ends by it" 143 "$status"
kv_expect_eq "SIGTERM: no temporary, no output" "killed.kvpkg" "$(ls -A out)"

# --- Released: it goes on and writes the package an unheld pack writes.
held go pack slow --exe run.exe -o out/released.kvpkg --jobs 2
touch go.release
finish
kv_expect_eq "released: exit status" 0 "$status"
kv_check "released: the bytes of an unheld pack" cmp -s out/released.kvpkg fresh.kvpkg
kv_expect_eq "released: no temporary" "killed.kvpkg released.kvpkg" "$(ls -A out | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

kv_finish
