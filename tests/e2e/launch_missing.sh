#!/usr/bin/env bash
# The program to start is missing after installation: after a run that showed the splash
# one diagnostic line on standard error, without the splash nothing at all; exit status 0
# either way.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
launch_init
kv_start_xvfb  # the splash window of a full install really opens
folder=$KV_LOCAL/missing
win_program="$(kv_winpath "$folder")\\.\\Missing.exe"

# First run without arguments: a full install that shows the splash.
launch_run "$launcher"
kv_expect_eq "with splash: exit status" 0 "$KV_STATUS"
kv_check "with splash: the package's other file is installed" test -f "$folder/payload.txt"
kv_expect_eq "with splash: executing line" "executing $win_program" "$(grep '^executing ' "$KV_TMP/out")"
kv_check "with splash: version lines written" grep -q '^is windows7: ' "$KV_TMP/out"
kv_check "with splash: one diagnostic line" \
  grep -qxE 'Os \{ code: 2, kind: NotFound, message: "[^"]+" \}' "$KV_TMP/err"
err_lines=$(kv_errors_besides_splash | wc -l)
kv_expect_eq "with splash: nothing else on standard error" 1 "$err_lines"
[ "$err_lines" == 1 ] || { echo "standard error of that run:"; cat "$KV_TMP/err"; } >&2

# A refresh without arguments shows no splash: not reported.
launch_run "$launcher"
kv_expect_eq "refresh: exit status" 0 "$KV_STATUS"
kv_check "refresh: it was a refresh" grep -q '^skip ' "$KV_TMP/out"
kv_check "refresh: the launch was attempted" grep -q '^executing ' "$KV_TMP/out"
kv_expect_eq "refresh: nothing on standard error" "" "$(cat "$KV_TMP/err")"

# With arguments, even on a full install, no splash and no report.
launch_run "$launcher" --silent-install x
kv_expect_eq "arguments: exit status" 0 "$KV_STATUS"
kv_expect_eq "arguments: full install" "" "$(grep '^skip ' "$KV_TMP/out" || true)"
kv_expect_eq "arguments: nothing on standard error" "" "$(cat "$KV_TMP/err")"

kv_finish
