#!/usr/bin/env bash
# korvalin.log in the install folder: after a full install it holds the run's header and
# exactly the lines the run wrote; a refresh adds its own; a full install (--silent-install)
# keeps the log and adds to it; a run on a log filled up to the limit of 1 MiB cuts it to
# the newest whole runs within half a MiB; a log that is a second name (hard link) of a file outside
# is never written through; a foreign folder gets no log.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher=$(realpath "$1")
kv_init
fault_init microsoft
work=$KV_TMP/work
mkdir -p "$work"
cd "$work"
log=$FAULT_FOLDER/korvalin.log
limit=1048576
header_re='--- [0-9]{4}-[0-9]{2}-[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] UTC microsoft-portable\.exe'

# headers: the header lines of the log, one a line.
headers() { grep -a '^--- ' "$log" || true; }
# last_run: the lines of the log after its last header.
last_run() { awk '/^--- /{ n = NR } { line[NR] = $0 } END { for (i = n + 1; i <= NR; i++) print line[i] }' "$log"; }
# A program a run started could still write into the run's output files: judged once it has ended.
run() {
  kv_run_launcher "$@"
  kv_check "run $*: no program left running" kv_wait_runs_over
}

# A new folder: a full install (an argument keeps the splash away).
run "$launcher" first
kv_expect_eq "full install: exit status" 0 "$KV_STATUS"
kv_expect_eq "full install: no error" "" "$(cat "$KV_TMP/err")"
kv_check "full install: installed" test -f "$FAULT_FOLDER/readme.txt"
kv_expect_eq "full install: one header" 1 "$(headers | wc -l)"
kv_check "full install: the header names the start, the launcher and its arguments" \
  grep -Eqx -e "$header_re first" <(head -n 1 "$log")
kv_check "full install: then exactly the run's lines" cmp <(tail -n +2 "$log") "$KV_TMP/out"
cp "$log" "$KV_TMP/log-1"

run "$launcher" "an argument"
kv_expect_eq "refresh: exit status" 0 "$KV_STATUS"
kv_check "refresh: skips the files" grep -q '^skip ' "$KV_TMP/out"
kv_expect_eq "refresh: a second header" 2 "$(headers | wc -l)"
kv_check "refresh: the first run stays as it was" cmp "$KV_TMP/log-1" <(head -c "$(stat -c %s "$KV_TMP/log-1")" "$log")
kv_check "refresh: its header" grep -Eqx -e "$header_re \"an argument\"" <(headers | tail -n 1)
kv_check "refresh: then exactly its lines" cmp <(last_run) "$KV_TMP/out"
cp "$log" "$KV_TMP/log-2"

# A full install empties the folder but keeps the log, as it keeps meta.toml.
echo "left by an earlier version" >"$FAULT_FOLDER/stale.txt"
run "$launcher" --silent-install
kv_expect_eq "full install again: exit status" 0 "$KV_STATUS"
kv_check "full install again: the folder was emptied" test ! -e "$FAULT_FOLDER/stale.txt"
kv_expect_eq "full install again: a third header" 3 "$(headers | wc -l)"
kv_check "full install again: both earlier runs stay" cmp "$KV_TMP/log-2" <(head -c "$(stat -c %s "$KV_TMP/log-2")" "$log")
kv_check "full install again: then exactly its lines" cmp <(last_run) "$KV_TMP/out"

# Bounded: a log of old runs 40 bytes short of 1 MiB. The run's entry does not fit beside it, so
# the log is cut to half a MiB: the oldest whole runs go; the newest stay, whole, before this
# run's entry.
"$FAULT_PYTHON" - "$log" "$limit" <<'PY'
import sys
path, limit = sys.argv[1], int(sys.argv[2])
runs = []
size = 0
n = 0
def run(n, pad=0):
    return ("--- 2001-02-03 04:05:06 UTC old-%04d.exe\n" % n +
            "".join("writing old line %d of run %d\n" % (i, n) for i in range(39)) +
            "writing old line 39 %s of run %d\n" % ("x" * pad, n))
# Runs up to 40 bytes short of the limit: the last one padded to end exactly there.
while size + 2 * len(run(n)) <= limit - 40:
    runs.append(run(n))
    size += len(runs[-1])
    n += 1
runs.append(run(n, limit - 40 - size - len(run(n))))
open(path, "w").write("".join(runs))
PY
old_runs=$(grep -c '^--- ' "$log")
kv_expect_eq "bounded: the old log's size" $((limit - 40)) "$(stat -c %s "$log")"
run "$launcher" "bounded run"
kv_expect_eq "bounded: exit status" 0 "$KV_STATUS"
size=$(stat -c %s "$log")
kv_check "bounded: cut to at most half a MiB ($size bytes)" test "$size" -le $((limit / 2))
kv_check "bounded: the oldest runs went" test "$(grep -c '^--- 2001' "$log")" -lt "$old_runs"
kv_check "bounded: it begins with a header" grep -Eq -e '^--- ' <(head -n 1 "$log")
kv_check "bounded: the newest old run stays whole" \
  test "$(grep -c "of run $((old_runs - 1))\$" "$log")" -eq 40
kv_check "bounded: every old run kept is whole" \
  test "$(grep -c '^writing old line' "$log")" -eq $(( $(grep -c '^--- 2001' "$log") * 40 ))
kv_check "bounded: this run last, its header" \
  grep -Eqx -e "$header_re \"bounded run\"" <(headers | tail -n 1)
kv_check "bounded: its lines" cmp <(last_run) "$KV_TMP/out"
cp "$log" "$KV_TMP/log-cut"
run "$launcher" "after the cut"
kv_check "after the cut: the next run appends" \
  cmp "$KV_TMP/log-cut" <(head -c "$(stat -c %s "$KV_TMP/log-cut")" "$log")
kv_check "after the cut: its header last" grep -Eqx -e "$header_re \"after the cut\"" <(headers | tail -n 1)

# A log that is a second name of a file outside: never written through, and no run fails
# for it.
outside=$FAULT_TOP/outside
mkdir -p "$outside"
printf -- '--- notes of another program\n' >"$outside/notes.txt"
cp -p "$outside/notes.txt" "$KV_TMP/notes.before"
rm -f "$log"
ln "$outside/notes.txt" "$log"
run "$launcher" "linked"
kv_expect_eq "hard-linked log: exit status" 0 "$KV_STATUS"
kv_check "hard-linked log: the program started" grep -q '^executing ' "$KV_TMP/out"
kv_check "hard-linked log: the file outside stays byte for byte" cmp "$KV_TMP/notes.before" "$outside/notes.txt"

# Another program's folder gets no log, whatever the run.
rm -rf "$FAULT_FOLDER"
mkdir -p "$FAULT_FOLDER"
echo "settings of another program" >"$FAULT_FOLDER/settings.ini"
before=$(safety_state)
for args in "" --silent-install; do
  run "$launcher" $args
  kv_expect_eq "foreign folder ${args:-plain}: exit status" 0 "$KV_STATUS"
  kv_check "foreign folder ${args:-plain}: refused" grep -q '^not installing into ' "$KV_TMP/err"
  kv_check "foreign folder ${args:-plain}: no log" test ! -e "$log"
  kv_check "foreign folder ${args:-plain}: nothing changed" safety_same_state "$before"
done
kv_finish
