#!/usr/bin/env bash
# Package selection as a launcher does it under Wine, with package resources attached by
# kvpack attach to the recorder launcher (built-in package: .\recorder.exe and
# .\docs\readme.txt): no resource, a resource of size 0, an executable-only resource that
# relabels the built-in program, resource files replacing built-in ones of the same key,
# and the two resource errors with status 1 and nothing installed.
#
#   select_overlay.sh <launcher.exe> <native kvpack> <install_make_package.py>
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/launch_lib.sh"
launcher=$(realpath "$1")
kvpack=$(realpath "$2")
make_package=$(realpath "$3")
launch_init
T=$KV_TMP

# use_local NAME: a fresh Local AppData folder, so the next run installs in full.
use_local() {
  KV_LOCAL=$T/$1
  KV_APP=$KV_LOCAL/recorder
  mkdir -p "$KV_LOCAL"
  kv_set_local_appdata "$KV_LOCAL"
}

# attached NAME PACKAGE: the launcher with PACKAGE attached, as $KV_BIN/NAME (prints the path).
attached() {
  "$kvpack" attach "$launcher" "$2" -o "$KV_BIN/$1" >/dev/null
  printf '%s' "$KV_BIN/$1"
}

# patch FILE OLD NEW: replaces the one occurrence of the bytes OLD in FILE by NEW (same
# length); both are ASCII texts in which \t, \r, \xNN and the like stand for their bytes.
patch() {
  python3 - "$@" <<'EOF'
import sys
def raw(text):
    return text.encode('ascii').decode('unicode_escape').encode('latin-1')
path, old, new = sys.argv[1], raw(sys.argv[2]), raw(sys.argv[3])
data = bytearray(open(path, 'rb').read())
assert len(old) == len(new) and data.count(old) == 1, 'pattern must occur once'
at = data.index(old)
data[at:at + len(old)] = new
open(path, 'wb').write(data)
EOF
}

# zero_resource_size FILE: sets the size of the RT_RCDATA "KVPKG" resource's data entry to 0.
zero_resource_size() {
  python3 - "$1" <<'EOF'
import struct, sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
pe = struct.unpack_from('<I', d, 0x3C)[0]
sections = struct.unpack_from('<H', d, pe + 6)[0]
opt = pe + 24
opt_size = struct.unpack_from('<H', d, pe + 20)[0]
rsrc_rva = struct.unpack_from('<I', d, opt + 112 + 2 * 8)[0]
def offset(rva):
    for i in range(sections):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, raw = struct.unpack_from('<IIII', d, s + 8)
        if va <= rva < va + max(vsize, rawsize):
            return raw + rva - va
    raise SystemExit('rva outside the sections')
base = offset(rsrc_rva)
def entries(at):
    named, ids = struct.unpack_from('<HH', d, at + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from('<II', d, at + 16 + 8 * i)
        if name & 0x80000000:
            o = base + (name & 0x7FFFFFFF)
            n = struct.unpack_from('<H', d, o)[0]
            name = d[o + 2:o + 2 + 2 * n].decode('utf-16-le')
        yield name, target
types = dict(entries(base))
names = dict(entries(base + (types[10] & 0x7FFFFFFF)))
languages = list(entries(base + (names['KVPKG'] & 0x7FFFFFFF)))
entry = base + languages[0][1]
struct.pack_into('<I', d, entry + 4, 0)
open(path, 'wb').write(d)
EOF
}

# --- No resource: the built-in package as it is.
use_local plain
launch_run "$launcher" x
kv_expect_eq "no resource: exit status" 0 "$KV_STATUS"
kv_check "no resource: the built-in program starts" launch_wait_record
kv_check "no resource: built-in files installed" test -f "$KV_APP/docs/readme.txt"
recorder_copy=$T/recorder.exe
cp "$KV_APP/recorder.exe" "$recorder_copy"

# --- A resource of size 0 is no resource at all.
printf 'korvalinkorvalin.\\Other.exe' > "$T/other.kvpkg"
zero=$(attached zero.exe "$T/other.kvpkg")
zero_resource_size "$zero"
use_local zero
launch_run "$zero" x
kv_expect_eq "size 0: exit status" 0 "$KV_STATUS"
kv_check "size 0: the built-in program starts under its own name" launch_wait_record
kv_check "size 0: nothing installed under the resource's name" test ! -e "$KV_LOCAL/other"

# --- Executable only: the built-in program installed and started as .\Other.exe.
other=$(attached other.exe "$T/other.kvpkg")
use_local other
KV_APP=$KV_LOCAL/other  # the folder takes the lower-cased stem of the executable
launch_run "$other" x
kv_expect_eq "relabel: exit status" 0 "$KV_STATUS"
kv_check "relabel: the program starts from its new folder" launch_wait_record
kv_check "relabel: the built-in program's content under the new name" cmp -s "$recorder_copy" "$KV_APP/Other.exe"
kv_check "relabel: the other built-in files beside it" test -f "$KV_APP/docs/readme.txt"
kv_check "relabel: nothing under the built-in name" test ! -e "$KV_APP/recorder.exe"
kv_check "relabel: no folder named after the built-in program" test ! -e "$KV_LOCAL/recorder"

# --- Files of the same key replace built-in ones; resource files come last.
python3 "$make_package" -o "$T/files.kvpkg" --exe '.\recorder.exe' 'DOCS/README.TXT=from the resource' \
  '.\extra.txt=extra'
files=$(attached files.exe "$T/files.kvpkg")
use_local files
launch_run "$files" x
kv_expect_eq "replace: exit status" 0 "$KV_STATUS"
kv_check "replace: the program starts" launch_wait_record
kv_expect_eq "replace: the resource's content wins" "from the resource" "$(cat "$(find "$KV_APP" -iname readme.txt)")"
kv_expect_eq "replace: one readme file" 1 "$(find "$KV_APP" -iname readme.txt | wc -l)"
# A refresh names every entry once, in merged order: the built-in readme is gone from it.
launch_run "$files" x
kv_check "replace: refresh starts the program" launch_wait_record
kv_expect_eq "replace: merged entries, built-in first, resource after" \
  "$(printf 'skip .\\recorder.exe\nskip DOCS/README.TXT\nskip .\\extra.txt')" "$(grep '^skip ' "$KV_TMP/out" | tr -d '\r')"
kv_check "replace: meta.toml records the resource's names" grep -qF 'DOCS/README.TXT' "$KV_APP/meta.toml"

# --- Errors: status 1, the error line, nothing installed, nothing started.
printf 'korvalinkorvalinXXXX' > "$T/blank.kvpkg"
blank=$(attached blank.exe "$T/blank.kvpkg")
cp "$blank" "$KV_BIN/invalid.exe"
patch "$blank" 'korvalinXXXX' 'korvalin \t\r\n'
patch "$KV_BIN/invalid.exe" 'korvalinXXXX' 'korvalinXXX\xff'
for case in "blank.exe|KVPKG resource has no executable" "invalid.exe|KVPKG resource is invalid"; do
  program=${case%%|*}
  message=${case#*|}
  use_local "${program%.exe}"
  launch_run "$KV_BIN/$program" x
  kv_expect_eq "$program: exit status" 1 "$KV_STATUS"
  kv_expect_eq "$program: error line" "Error: \"$message\"" "$(tr -d '\r' < "$KV_TMP/err")"
  kv_expect_eq "$program: nothing installed" "" "$(ls -A "$KV_LOCAL")"
done

kv_finish
