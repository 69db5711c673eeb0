# Shared set-up of the kvpack end-to-end scripts, sourced first by each:
#
#   . "$(dirname "$0")/lib.sh" "$@"
#
# It reads the scripts' common arguments,
#
#   --kvpack <kvpack>               the kvpack under test (required)
#   --checker <kvpack_unpack_check> an independent checker of packages (optional)
#   --wine                          the kvpack is a kvpack.exe, run under Wine
#   --reference <native kvpack>     in Wine mode, the native kvpack whose bytes it must match
#   --launcher <launcher.exe>       a real launcher (optional)
#   --stub <korvalin-stub.exe>      a real stub (optional)
#   --part <name>                   only that part of a script split in parts (see kv_parts)
#
# into KVPACK, CHECKER, WINE_MODE, REFERENCE, LAUNCHER, STUB (absolute paths) and PART, makes a
# scratch folder $KV_TMP (natively under $TMPDIR, removed at exit, whatever its
# permissions; in Wine mode with the test's own Wine prefix) and enters it: everything
# runs there with relative paths, which mean the same to a native program and to one under
# Wine. $native is the native kvpack (the reference in Wine mode), which makes fixtures.
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

KVPACK= CHECKER= WINE_MODE= REFERENCE= LAUNCHER= STUB= PART=
while [ $# -gt 0 ]; do
  case $1 in
    --kvpack) KVPACK=$2; shift 2 ;;
    --checker) CHECKER=$2; shift 2 ;;
    --wine) WINE_MODE=1; shift ;;
    --reference) REFERENCE=$2; shift 2 ;;
    --launcher) LAUNCHER=$2; shift 2 ;;
    --stub) STUB=$2; shift 2 ;;
    --part) PART=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$KVPACK" ] || { echo "usage: $0 --kvpack <kvpack> [--wine --reference <native kvpack>] ..." >&2; exit 2; }
kv_abs() { [ -z "$1" ] || realpath "$1"; }
KVPACK=$(kv_abs "$KVPACK") CHECKER=$(kv_abs "$CHECKER") REFERENCE=$(kv_abs "$REFERENCE")
LAUNCHER=$(kv_abs "$LAUNCHER") STUB=$(kv_abs "$STUB")
native=${REFERENCE:-$KVPACK}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The interpreter itself, found once: a version manager's wrapper in front of python3 can
# cost half a second a call, and the scripts call it dozens of times.
KV_PYTHON=$(python3 -c 'import sys; print(sys.executable)')
python3() { "$KV_PYTHON" "$@"; }

# kv_parts NAME...: the parts of a script, each a test of its own (see kvpack.cmake), so
# that a slow machine costs one part's results at most and the parts run side by side;
# ends the script with status 2 when --part names none of them. part NAME: whether part
# NAME runs (every part runs without --part).
kv_parts() {
  [ -z "$PART" ] || [[ " $* " == *" $PART "* ]] || { echo "unknown part $PART (the parts: $*)" >&2; exit 2; }
}
part() { [ -z "$PART" ] || [ "$PART" = "$1" ]; }

# kvpack_at_exit: what a script must end before its scratch folder goes (a script that
# starts a kvpack in the background defines it again); natively it runs at exit.
kvpack_at_exit() { :; }
if [ -n "$WINE_MODE" ]; then
  kv_init
else
  KV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kvpack-$(basename "$0" .sh).XXXXXX")
  # Cases take rights away from files and folders; they come back before the removal.
  trap 'kvpack_at_exit; chmod -R u+rwx "$KV_TMP" 2>/dev/null; rm -rf "$KV_TMP"' EXIT
fi
cd "$KV_TMP"
# The user's cache folder (the default stream cache), inside the scratch folder: on Linux
# through XDG_CACHE_HOME, under Wine %LOCALAPPDATA% of the test's own prefix.
export XDG_CACHE_HOME=$KV_TMP/cache-home

# kvp ARGS...: runs the kvpack under test; kvp_tool TOOL ARGS...: runs TOOL, a kvpack
# (under Wine in Wine mode). Either way the status, stdout and stderr land in $status,
# out.txt and err.txt; the run is stopped after $KVP_TIMEOUT seconds (default 240).
kvp_tool() {
  local tool=$1 runner=()
  shift
  [ -z "$WINE_MODE" ] || runner=("$KV_ROOT/scripts/wine-run")
  set +e
  timeout "${KVP_TIMEOUT:-240}" "${runner[@]}" "$tool" "$@" >out.txt 2>err.txt
  status=$?
  set -e
}
kvp() { kvp_tool "$KVPACK" "$@"; }

# package_tool ARGS...: package fixtures (see package_tool.py); make_launcher ARGS...: PE
# images laid out like launchers (see make_launcher.py).
package_tool() { python3 "$HERE/package_tool.py" "$@"; }
make_launcher() { python3 "$HERE/make_launcher.py" "$@"; }
# fake_program FILE [TEXT]: a file that starts as a Windows program does (kvpack pack takes
# it as --exe), followed by TEXT and a line feed (see fake_program.py).
fake_program() { python3 "$HERE/../e2e/fake_program.py" "$@"; }
# The entry lines of `kvpack list` as tests/e2e/fault_lib.sh reads them: "offset compressed
# md5  name" (any two numbers before the MD5 text).
listed_names() { sed -n -E 's/^ *[0-9]+ +[0-9]+ +[0-9a-f]{32}  (.*)$/\1/p' "$1"; }
line_count() { awk 'END { print NR }' "$1"; }
leftovers() { find "$1" -maxdepth 1 -name '*.kvpack-*' | wc -l; }
# sum_sizes FOLDER: the bytes of all files below FOLDER.
sum_sizes() { find "$1" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }'; }
size_of() { wc -c < "$1" | tr -d ' '; }
# besides_notes FILE: the lines of a pack's standard error other than the note on app's
# empty folder (which every pack of app gives).
besides_notes() { grep -v '^kvpack pack: note: empty folder ' "$1" || true; }
# summary_re WHAT IN OUT: the summary line of pack and verify as an extended regex.
summary_re() { printf '^%s: %s bytes in, %s bytes out, ratio [0-9]+\\.[0-9]{3}, [0-9]+\\.[0-9]{2} s$' "$1" "$2" "$3"; }
# entry NAME: the `kvpack list` line (in out.txt) of that entry, as "offset compressed md5".
entry() { NAME=$1 awk 'substr($0, 62) == ENVIRON["NAME"] { print $1, $2, $3 }' out.txt; }
# sized_entry NAME: the list --sizes line of that entry, as "compressed decoded md5".
sized_entry() { NAME=$1 awk 'substr($0, 75) == ENVIRON["NAME"] { print $2, $3, $4 }' out.txt; }
# stream_bytes LISTING: the compressed sizes in a `kvpack list` output, added up.
stream_bytes() { awk 'length($3) == 32 && $3 ~ /^[0-9a-f]+$/ { n += $2 } END { print n + 0 }' "$1"; }

# expect_bad NAME ARGS...: kvpack ARGS (writing into the empty folder bad-out) must fail
# with exit status 2, exactly one line on standard error, nothing on standard output, and
# leave no output file and no temporary.
expect_bad() {
  local name=$1; shift
  mkdir -p bad-out
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: no output file, no temporary" "" "$(ls -A bad-out)"
  [ "$(line_count err.txt)" = 1 ] && [ -n "${KV_SHOW:-}" ] && cat err.txt
  return 0
}
# expect_same_file NAME FILE ARGS...: kvpack ARGS must fail with one line and leave FILE as it was.
expect_same_file() {
  local name=$1 file=$2 before
  shift 2
  before=$(md5sum < "$file")
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: the input unchanged" "$before" "$(md5sum < "$file")"
  kv_expect_eq "$name: no temporary" 0 "$(leftovers "$(dirname "$file")")"
}
# patch FILE OLD NEW: the one copy of OLD in FILE replaced by NEW, of the same length.
patch() {
  python3 - "$@" <<'EOF'
import os, sys
path, old, new = sys.argv[1], os.fsencode(sys.argv[2]), os.fsencode(sys.argv[3])
d = open(path, 'rb').read()
assert len(old) == len(new) and d.count(old) == 1, (old, d.count(old))
open(path, 'wb').write(d.replace(old, new))
EOF
}

# app_fixture: the folder app (sub-folders, an empty file, non-ASCII names, a name with
# blanks, a hidden file, an empty folder, text that compresses and random bytes that do
# not); $files is the number of its files.
app_fixture() {
  mkdir -p app/bin app/assets/img app/données/ñ app/empty-folder
  fake_program app/bin/Prog.exe 'pretend program'
  : > app/empty.txt
  printf 'hello\n' > app/.hidden
  printf 'blanks' > 'app/a name with blanks.txt'
  printf '\xce\xb1\xce\xb2\xce\xb3' > 'app/données/ñ/καλημέρα.txt'
  seq 1 40000 > app/assets/numbers.txt
  head -c 200000 /dev/urandom > app/assets/img/noise.bin
  local i
  for i in 1 2 3 4 5; do { seq $i 7 30000; echo "file $i"; } > "app/assets/part$i.txt"; done
  printf 'a' > app/A
  printf 'b' > app/B.txt
  printf 'c' > app/b
  files=$(find app -type f | wc -l)
}
# package_fixtures [PACK_OPTION...]: app_fixture, and by the native kvpack (kvpack pack's own
# checks are in pack_test.sh) pkg.kvpkg (app at the defaults, or with the options given;
# $streams its stream bytes), solo.kvpkg (a folder with nothing but its program,
# solo/only.exe) and fake-launcher.exe (a launcher image with pkg.kvpkg built in and
# solo.kvpkg behind decoy markers, see make_launcher.py).
package_fixtures() {
  app_fixture
  "$native" pack app --exe bin/Prog.exe -o pkg.kvpkg --quiet "$@" 2>/dev/null
  "$native" list pkg.kvpkg > pkg-list.txt
  streams=$(stream_bytes pkg-list.txt)
  mkdir -p solo
  fake_program solo/only.exe
  "$native" pack solo --exe only.exe -o solo.kvpkg --quiet
  make_launcher -o fake-launcher.exe --builtin pkg.kvpkg --decoy solo.kvpkg
}
# as_user COMMAND...: runs COMMAND as a user without root's right to read and write
# anything (natively only); kvpack_copy: a copy of the kvpack under test that user may
# run, ./kvpack-copy, the scratch folder open to it.
if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
  as_user() { "$@"; }
fi
kvpack_copy() {
  chmod 755 .
  cp "$KVPACK" ./kvpack-copy
}
