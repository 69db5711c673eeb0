#!/usr/bin/env bash
# kvpack's outputs end to end: an output that cannot be written is refused before any work
# with one line naming the fix (pack, attach, detach, brand); an output that is one of the
# inputs, however it is named, is refused and the input left as it was; names of 250
# bytes are written (the temporary beside them keeps within 255); an output through a
# link is written through, a pipe refused.
#
#   outputs_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures
# The outputs the 250-byte names are compared with, written by the native kvpack.
mkdir -p config
printf 'colour = blue\n' > config/settings.ini
printf 'licence key\n' > config/licence.txt
"$native" pack config --exe bin/Prog.exe --base fake-launcher.exe -o config.kvpkg --quiet
"$native" attach fake-launcher.exe config.kvpkg -o config-launcher.exe >/dev/null
python3 "$HERE/../e2e/brand_make_ico.py" acme.ico 16 32 256
brand_args=(--icon acme.ico --version 1.2.3 --company 'Acme Ärzte' --product-name Acme --description 'Acme, one file'
            --copyright '© 2026 Acme' --original-filename acme.exe)
"$native" brand fake-launcher.exe -o branded.exe "${brand_args[@]}" >/dev/null
mkdir -p bad-out
O=bad-out/out.kvpkg

mkdir -p bad-out/is-a-folder.kvpkg
kvp pack app --exe bin/Prog.exe -o bad-out/is-a-folder.kvpkg
kv_expect_eq "output is a folder: exit status 2" 2 "$status"
kv_expect_eq "output is a folder: one line" 1 "$(line_count err.txt)"
kv_expect_eq "output is a folder: left alone, no temporary" "is-a-folder.kvpkg" "$(ls -A bad-out)"
rmdir bad-out/is-a-folder.kvpkg

# An output that cannot be written is refused before anything else, with one line naming
# the fix: nothing is compressed (no stream reaches the cache), nothing is left in the
# output's folder. attach, detach and brand check their output the same way.
mkdir -p out-checks/a-folder
printf 'a file\n' > out-checks/a-file.txt
# expect_output_refused NAME PATTERN ARGS...: kvpack ARGS (with --cache out-cache for
# pack) fails as expect_bad says, its line (with '\' read as '/') is
# "kvpack <command>: <PATTERN>" (an extended regular expression), and out-checks and
# out-cache are as they were.
expect_output_refused() {
  local name=$1 pattern=$2 before
  shift 2
  before=$(ls -AR out-checks)
  kvp "$@"
  kv_expect_eq "$name: exit status 2" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: names the fix" 1 "$(tr '\\' / < err.txt | grep -cxE -- "kvpack $1: $pattern")"
  kv_expect_eq "$name: nothing compressed" 0 "$(find out-cache -type f 2>/dev/null | wc -l)"
  kv_expect_eq "$name: nothing left in the output's folder" "$before" "$(ls -AR out-checks)"
  [ -z "${KV_SHOW:-}" ] || cat err.txt
}
missing_fix='the folder out-checks/missing does not exist \(make it first\)'
output_cases=(
  "pack -o into a missing folder|cannot write out-checks/missing/out.kvpkg: $missing_fix|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/missing/out.kvpkg"
  "pack -o two folders deep into nothing|cannot write out-checks/m1/m2/out.kvpkg: the folder out-checks/m1/m2 does not exist \(make it first\)|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/m1/m2/out.kvpkg"
  "pack -o a folder|cannot write out-checks/a-folder: it is a folder \(name a file inside it\)|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/a-folder"
  "pack -o below a file|cannot write out-checks/a-file.txt/out.kvpkg: out-checks/a-file.txt is not a folder|pack app --exe bin/Prog.exe --cache out-cache -o out-checks/a-file.txt/out.kvpkg"
  "pack -o into a missing folder, the input folder missing too|cannot write out-checks/missing/out.kvpkg: $missing_fix|pack no-such-folder --exe bin/Prog.exe -o out-checks/missing/out.kvpkg"
  "attach -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|attach fake-launcher.exe solo.kvpkg -o out-checks/missing/out.exe"
  "attach -o a folder|cannot write out-checks/a-folder: it is a folder \(name a file inside it\)|attach fake-launcher.exe solo.kvpkg -o out-checks/a-folder"
  "detach -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|detach fake-launcher.exe -o out-checks/missing/out.exe"
  "brand -o into a missing folder|cannot write out-checks/missing/out.exe: $missing_fix|brand fake-launcher.exe --company X -o out-checks/missing/out.exe"
  "brand -o into a missing folder, nothing to change|cannot write out-checks/missing/out.exe: $missing_fix|brand fake-launcher.exe -o out-checks/missing/out.exe"
)
for entry in "${output_cases[@]}"; do
  IFS='|' read -r name pattern arguments <<<"$entry"
  read -r -a arguments <<<"$arguments"
  expect_output_refused "$name" "$pattern" "${arguments[@]}"
done
# A folder that refuses new files. Root writes anywhere, so as root kvpack runs without the
# right to override permissions (setpriv), and natively only: under Wine files are opened
# by wineserver, which keeps that right.
mkdir -p out-checks/read-only
chmod 555 out-checks/read-only
bound=()
[ "$(id -u)" != 0 ] || bound=(setpriv --bounding-set=-dac_override,-dac_read_search)
if [ -n "$WINE_MODE" ] && [ ${#bound[@]} != 0 ]; then
  echo "note: pack -o into a read-only folder not checked: root under Wine"
elif "${bound[@]}" sh -c ': > out-checks/read-only/probe' 2>/dev/null; then
  rm -f out-checks/read-only/probe
  echo "note: pack -o into a read-only folder not checked: the folder takes new files all the same"
else
  kvpack_plain=$KVPACK
  if [ ${#bound[@]} != 0 ]; then
    printf '#!/bin/sh\nexec %s %q "$@"\n' "${bound[*]}" "$KVPACK" > kvpack-bound
    chmod +x kvpack-bound
    KVPACK=$KV_TMP/kvpack-bound
  fi
  expect_output_refused "pack -o into a read-only folder" \
    'cannot write out-checks/read-only/out.kvpkg: the folder out-checks/read-only cannot be written to \(write the output elsewhere, or allow writing there\)' \
    pack app --exe bin/Prog.exe --cache out-cache -o out-checks/read-only/out.kvpkg
  KVPACK=$kvpack_plain
fi
chmod 755 out-checks/read-only

# --- An output that is one of the inputs (the same file, however it is named) is refused
# and the input left as it was.
expect_same_file "pack -o a packed file" app/assets/numbers.txt pack app --exe bin/Prog.exe -o app/assets/numbers.txt
kv_check "pack -o a packed file: says so" grep -q 'is one of the files being packed' err.txt
expect_same_file "pack -o the program" app/bin/Prog.exe pack app --exe bin/Prog.exe -o app/bin/Prog.exe
expect_same_file "pack -o a packed file, spelt otherwise" app/B.txt pack app --exe bin/Prog.exe -o app/bin/../B.txt
cp fake-launcher.exe same.exe
cp solo.kvpkg same.kvpkg
expect_same_file "attach -o the launcher" same.exe attach same.exe solo.kvpkg -o same.exe
kv_check "attach -o the launcher: says so" grep -q 'is the launcher' err.txt
expect_same_file "attach -o the launcher, spelt otherwise" same.exe attach same.exe solo.kvpkg -o ./same.exe
expect_same_file "attach -o the package" same.kvpkg attach fake-launcher.exe same.kvpkg -o same.kvpkg
kv_check "attach -o the package: says so" grep -q 'is the package' err.txt
kvp attach fake-launcher.exe solo.kvpkg -o same-overlay.exe
expect_same_file "detach -o the launcher" same-overlay.exe detach same-overlay.exe -o ./same-overlay.exe

# --- Output names of 250 bytes (a name may have 255): the temporary each command writes
# beside its output keeps within 255 bytes, cut between characters, so the output is
# written. Greek letters take two bytes each.
long=$(python3 -c 'print("\u03b1" * 123 + ".exe", end="")')
mkdir -p long-out
kvp pack app --exe bin/Prog.exe -o "long-out/$long"
kv_expect_eq "pack -o a 250-byte name: exit status" 0 "$status"
kv_check "pack -o a 250-byte name: the package" cmp pkg.kvpkg "long-out/$long"
kvp attach fake-launcher.exe config.kvpkg -o "long-out/$long"
kv_expect_eq "attach -o a 250-byte name: exit status" 0 "$status"
kv_check "attach -o a 250-byte name: the launcher" cmp config-launcher.exe "long-out/$long"
kvp brand fake-launcher.exe -o "long-out/$long" "${brand_args[@]}"
kv_expect_eq "brand -o a 250-byte name: exit status" 0 "$status"
kv_check "brand -o a 250-byte name: the launcher" cmp branded.exe "long-out/$long"
kv_expect_eq "-o a 250-byte name: no temporary left" "$long" "$(ls -A long-out)"

if [ -z "$WINE_MODE" ]; then
  # An output that is a link is written through; a pipe is refused, not replaced.
  printf 'old' > link-target.kvpkg
  ln -s link-target.kvpkg link.kvpkg
  kvp pack app --exe bin/Prog.exe -o link.kvpkg
  kv_expect_eq "output through a link: exit status" 0 "$status"
  kv_check "output through a link: the link stays" test -L link.kvpkg
  kv_check "output through a link: its target holds the package" cmp -s pkg.kvpkg link-target.kvpkg
  mkfifo bad-out/pipe
  kvp pack app --exe bin/Prog.exe -o bad-out/pipe
  kv_expect_eq "output is a pipe: exit status 2" 2 "$status"
  kv_expect_eq "output is a pipe: one line" 1 "$(line_count err.txt)"
  kv_check "output is a pipe: still a pipe" test -p bad-out/pipe
  kv_expect_eq "output is a pipe: no temporary" "pipe" "$(ls -A bad-out)"
  rm bad-out/pipe

  # An output named through a link to a packed file is that file.
  ln -s app/assets/numbers.txt numbers-link.txt
  expect_same_file "pack -o a link to a packed file" app/assets/numbers.txt pack app --exe bin/Prog.exe -o numbers-link.txt
  ln -s same.exe same-link.exe
  expect_same_file "attach -o a link to the launcher" same.exe attach same.exe solo.kvpkg -o same-link.exe
fi

kv_finish
