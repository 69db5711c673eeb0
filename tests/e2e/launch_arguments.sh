#!/usr/bin/env bash
# What the installed program receives: the user's arguments unchanged and in order (a table
# of nasty ones), the quoted command line, KORVALIN_APPNAME as the launcher's real file
# name, and SET_FOREGROUND_WINDOW only after a run that showed the splash.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
export LC_ALL=C.UTF-8  # Wine turns its UTF-8 arguments into UTF-16 by the locale
launch_init
win_program="$(kv_winpath "$KV_APP")\\.\\recorder.exe"

# First start without arguments: a full install, with the splash, so the program may take
# the foreground.
tool=$(launch_copy "$launcher" "Launch Tool (x64).exe")
launch_run "$tool"
kv_expect_eq "first run: exit status" 0 "$KV_STATUS"
kv_check "first run: recorder started" launch_wait_record
kv_expect_eq "first run: no arguments" "" "$(record_args)"
kv_expect_eq "first run: command line is the quoted path alone" "$(hex "\"$win_program\"")" "$(record_field cmdline)"
kv_expect_eq "first run: SET_FOREGROUND_WINDOW" "$(hex 1)" "$(record_field env SET_FOREGROUND_WINDOW)"
kv_expect_eq "first run: KORVALIN_APPNAME" "$(hex "Launch Tool (x64).exe")" "$(record_field env KORVALIN_APPNAME)"
kv_expect_eq "first run: executing line" "executing $win_program" "$(grep '^executing ' "$KV_TMP/out")"

# A refresh without arguments shows no splash: the variable is not added.
launch_run "$tool"
kv_check "refresh: recorder started" launch_wait_record
kv_check "refresh: it was a refresh" test "$(launch_skip_count)" -gt 0
kv_expect_eq "refresh: SET_FOREGROUND_WINDOW unset" "unset" "$(record_field env SET_FOREGROUND_WINDOW)"

# Nasty arguments reach the program unchanged, as Windows splits its command line.
nasty=(
  "" " " $'\t' "  two  blanks  " "plain" "a b" $'tab\there' 'C:\Program Files\My App\' 'C:\dir\\'
  'trailing\' '\' '\\' '"' '""' '"a b"' 'say "hi"' 'a\"b' 'a\\"b' 'a\\\"b c' '\\"\\' 'a""b c'
  '"a""b c"' "--silent-install" "é tè 日本" "😀" "x=y;z" "%PATH%" "^&|<>" "last"
)
launch_run "$launcher" "${nasty[@]}"
kv_expect_eq "nasty: exit status" 0 "$KV_STATUS"
kv_check "nasty: recorder started" launch_wait_record
kv_expect_eq "nasty: arguments unchanged" "$(expected_args "${nasty[@]}")" "$(record_args)"
kv_expect_eq "nasty: argument count" "$(( ${#nasty[@]} + 1 ))" "$(record_field argc)"
kv_expect_eq "nasty: KORVALIN_APPNAME" "$(hex launch-portable.exe)" "$(record_field env KORVALIN_APPNAME)"
kv_expect_eq "nasty: no foreground variable" "unset" "$(record_field env SET_FOREGROUND_WINDOW)"

# The exact encoding: blanks quoted, a trailing backslash doubled inside quotes, a quote
# escaped, an empty argument as two quotes.
launch_run "$launcher" "a b" 'C:\My Dir\' 'say "hi"' "" 'x\y'
kv_check "encoding: recorder started" launch_wait_record
kv_expect_eq "encoding: command line" \
  "$(hex "\"$win_program\" \"a b\" \"C:\\My Dir\\\\\" \"say \\\"hi\\\"\" \"\" x\\y")" "$(record_field cmdline)"

# Inherited values: SET_FOREGROUND_WINDOW passes through when no splash was shown,
# KORVALIN_APPNAME is always replaced by the launcher's own file name.
SET_FOREGROUND_WINDOW=inherited KORVALIN_APPNAME=someone-else.exe launch_run "$launcher" x
kv_check "inherited: recorder started" launch_wait_record
kv_expect_eq "inherited: SET_FOREGROUND_WINDOW passes" "$(hex inherited)" "$(record_field env SET_FOREGROUND_WINDOW)"
kv_expect_eq "inherited: KORVALIN_APPNAME replaced" "$(hex launch-portable.exe)" "$(record_field env KORVALIN_APPNAME)"

# Started under a name that is not its file name (no extension, through cmd): the variable
# still holds the real file name.
cp "$launcher" "$KV_BIN/launch-portable.exe"
launch_run cmd:launch-portable y
kv_check "typed name: recorder started" launch_wait_record
kv_expect_eq "typed name: KORVALIN_APPNAME is the real file name" "$(hex launch-portable.exe)" \
  "$(record_field env KORVALIN_APPNAME)"
kv_expect_eq "typed name: arguments" "$(expected_args y)" "$(record_args)"

kv_finish
