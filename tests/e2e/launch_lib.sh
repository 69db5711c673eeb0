# Helpers of the launch end-to-end tests (sourced after lib.sh). The launchers' package
# holds recorder.exe (tests/programs/recorder), installed into $KV_LOCAL/recorder; every
# start of it leaves $KV_LOCAL/recorder/record.txt.

# launch_init: a private prefix with Local AppData at $KV_LOCAL and a folder $KV_BIN for
# copies of launchers under other names.
launch_init() {
  kv_init
  KV_LOCAL=$KV_TMP/local
  KV_BIN=$KV_TMP/bin
  KV_APP=$KV_LOCAL/recorder
  mkdir -p "$KV_LOCAL" "$KV_BIN"
  kv_set_local_appdata "$KV_LOCAL"
  printf 'input of the launcher\n' >"$KV_TMP/in"
}

# launch_copy LAUNCHER NAME: a copy of LAUNCHER named NAME in $KV_BIN (prints its path).
launch_copy() { cp "$1" "$KV_BIN/$2" && printf '%s' "$KV_BIN/$2"; }

# launch_run PROGRAM ARGS...: runs PROGRAM from $KV_BIN, with standard input from a file
# and output and error in $KV_TMP/out and $KV_TMP/err, its exit status in $KV_STATUS.
# Removes the previous record first. PROGRAM is any command line token Wine accepts: a
# path, or a name that `cmd /c` resolves when it starts with "cmd:". See kv_run.
launch_run() {
  local program=$1; shift
  rm -f "$KV_APP/record.txt" "$KV_APP/finished.txt"
  if [[ $program == cmd:* ]]; then
    kv_run "$KV_BIN" "$KV_TMP/in" cmd /c "${program#cmd:}" "$@"
  else
    kv_run "$KV_BIN" "$KV_TMP/in" "$program" "$@"
  fi
}

# launch_wait_record: waits up to 60 s for the recorder's record; fails when none comes.
launch_wait_record() {
  kv_wait_for 60 test -f "$KV_APP/record.txt" && return 0
  echo "no record.txt from the recorder" >&2
  return 1
}

# hex TEXT: the recorder's form of a text ("x" and the hex digits of its bytes).
hex() { printf 'x%s' "$(printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n')"; }

# record_field KEY [SUBKEY]: the value words of a record line, e.g. `record_field env
# KORVALIN_APPNAME` or `record_field handle stdout`.
record_field() {
  if [ $# -eq 1 ]; then
    sed -n "s/^$1 //p" "$KV_APP/record.txt"
  else
    sed -n "s/^$1 $2 //p" "$KV_APP/record.txt"
  fi
}

# record_args: the arguments after the program name, one "x<hex>" per line.
record_args() { sed -n 's/^arg \([0-9]*\) //p' "$KV_APP/record.txt" | tail -n +2; }

# expected_args ARGS...: what record_args prints for exactly these arguments.
expected_args() { local a; for a in "$@"; do hex "$a"; echo; done; }

# A refresh run prints one "skip " line per entry; a full install prints none.
launch_skip_count() { grep -c '^skip ' "$KV_TMP/out" || true; }
