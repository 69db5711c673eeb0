# Helpers of the safety tests (sourced after lib.sh, install_lib.sh and fault_lib.sh).

# safety_appears PATH [SECONDS]: PATH exists, or comes to exist within SECONDS (default
# 60): a program the launcher started writes its record a moment after the launcher ends.
safety_appears() { kv_wait_for "${2:-60}" test -e "$1"; }

# safety_state: every path under $FAULT_TOP, the install folder included (as
# fault_outside_state lists them, with the install folder's name pointing nowhere), and
# the time of last change of every folder, so that a file made and removed again shows.
safety_state() {
  FAULT_FOLDER=$FAULT_LOCAL/.no-install-folder fault_outside_state
  find "$FAULT_TOP" -type d -printf '%T@ %p\n' | LC_ALL=C sort
}

# safety_same_state BEFORE: safety_state is still BEFORE; the differences on standard error.
safety_same_state() { diff <(printf '%s\n' "$1") <(safety_state) >&2; }

# safety_errors: standard error of the last run without the line a splash prints when it
# cannot open its window (every full install started without arguments tries one, and
# these tests run without a display).
safety_errors() { kv_errors_besides_splash; }

# safety_attach LAUNCHER PACKAGE OUT: OUT is LAUNCHER with PACKAGE as its package resource,
# whatever PACKAGE's names and program path (kvpack refuses some that a launcher must
# still cope with; see safety_packages.py attach). Needs $SAFETY_KVPACK and
# $SAFETY_PACKAGES, the native kvpack and safety_packages.py.
safety_attach() { "$FAULT_PYTHON" "$SAFETY_PACKAGES" attach --kvpack "$SAFETY_KVPACK" "$1" "$2" -o "$3"; }
