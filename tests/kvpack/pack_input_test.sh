#!/usr/bin/env bash
# kvpack pack's strict input end to end: what a package cannot hold faithfully, or the
# launcher could not use (links leading outside or round, programs that are no Windows
# program, FIFOs, sockets, devices, names not UTF-8, unreadable files), is refused with one
# line naming it, exit status 2 and no output file, an earlier output left as it was;
# links inside the folder are packed as what they point to; empty folders are left out
# with a note.
#
#   pack_input_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

mkdir -p bad-out
O=bad-out/out.kvpkg

# --- Strict input: what a package cannot hold faithfully, or the launcher could not use,
# is refused with one line on standard error naming it, exit status 2 and no output file;
# an earlier file at the output path is left as it was.
# expect_refused NAME PATTERN ARGS...: kvpack ARGS (a pack into $O) is refused as
# expect_bad says, its line (with '\' read as '/') matches the extended regular
# expression PATTERN, and run again over an earlier output, it leaves that file alone.
expect_refused() {
  local name=$1 pattern=$2
  shift 2
  expect_bad "$name" "$@"
  kv_expect_eq "$name: names the culprit" 1 "$(tr '\\' / < err.txt | grep -cE -- "$pattern")"
  printf 'an earlier package\n' > $O
  kvp "$@"
  kv_expect_eq "$name, over an earlier output: exit status 2" 2 "$status"
  kv_expect_eq "$name, over an earlier output: left as it was" "an earlier package" "$(cat $O)"
  kv_expect_eq "$name, over an earlier output: no temporary" "out.kvpkg" "$(ls -A bad-out)"
  rm -f $O
}
# strict_case NAME: a folder strict/NAME holding a program App.exe.
strict_case() { mkdir -p "strict/$1"; fake_program "strict/$1/App.exe"; }
mkdir -p outside/dir
printf 'a secret from outside\n' > outside/dir/secret.txt
# Each case: its folder, then the line's pattern and the pack's extra arguments.
strict_case link-out && ln -s ../../outside/dir strict/link-out/config
strict_case link-up && mkdir strict/link-up/sub && ln -s .. strict/link-up/sub/up
strict_case link-grand && ln -s ../.. strict/link-grand/grand
for exe in text mz-only lfanew-past no-pe; do strict_case exe-$exe; done
printf 'not a program\n' > strict/exe-text/Prog.exe
printf 'MZ' > strict/exe-mz-only/Prog.exe
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x00\x10\x00\x00PE\x00\x00'; } > strict/exe-lfanew-past/Prog.exe
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00NE\x00\x00'; } > strict/exe-no-pe/Prog.exe
# A real DLL (mingw-w64 links it), which a program loads and nothing starts; an image whose
# COFF header does not mark it executable (Characteristics 0x0020); a COFF header cut short.
strict_case exe-dll
printf 'int __declspec(dllexport) answer(void) { return 42; }\n' > answer.c
x86_64-w64-mingw32-gcc-posix -shared -o strict/exe-dll/zlib1.dll answer.c
strict_case exe-unmarked
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x64\x86'; head -c 16 /dev/zero; printf '\x20\x00'; } \
  > strict/exe-unmarked/Prog.exe
strict_case exe-coff-cut
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x64\x86'; } > strict/exe-coff-cut/Prog.exe
strict_cases=(
  "link to a folder outside|symbolic link strict/link-out/config leads outside the folder, to .*/outside/dir \(--follow-links|link-out"
  "link to the folder it lies in|symbolic link strict/link-up/sub/up leads back to .*/strict/link-up, a folder it lies in|link-up"
  "link to a folder outside, followed, that holds the folder|symbolic link strict/link-grand/grand leads back to .*[^/], a folder it lies in|link-grand --follow-links"
  "--exe a text file|--exe strict/exe-text/Prog.exe is not a Windows executable: not a PE file \(no \"MZ\" header\)|exe-text --exe Prog.exe"
  "--exe with half a DOS header|--exe strict/exe-mz-only/Prog.exe is not a Windows executable: truncated file|exe-mz-only --exe Prog.exe"
  "--exe whose PE header lies past its end|--exe strict/exe-lfanew-past/Prog.exe is not a Windows executable: not a PE file \(the PE header offset points past the end\)|exe-lfanew-past --exe Prog.exe"
  "--exe without the PE signature|--exe strict/exe-no-pe/Prog.exe is not a Windows executable: not a PE file \(no \"PE\" signature\)|exe-no-pe --exe Prog.exe"
  "--exe a DLL|--exe strict/exe-dll/zlib1.dll is a DLL, not a program: the launcher can only start a program \(an \.exe image\)$|exe-dll --exe zlib1.dll"
  "--exe an image not marked executable|--exe strict/exe-unmarked/Prog.exe is not a Windows executable: its COFF header does not mark it an executable image|exe-unmarked --exe Prog.exe"
  "--exe with half a COFF header|--exe strict/exe-coff-cut/Prog.exe is not a Windows executable: truncated file: the COFF header is incomplete|exe-coff-cut --exe Prog.exe"
)
if [ -z "$WINE_MODE" ]; then
  # Under Wine a link to a file is a plain file, and a broken link or a loop of links is
  # not listed at all; a FIFO or socket is nothing Windows knows.
  strict_case file-link-out && ln -s ../../outside/dir/secret.txt strict/file-link-out/secret.txt
  strict_case loop && ln -s l2 strict/loop/l1 && ln -s l1 strict/loop/l2
  strict_case dangling && ln -s missing strict/dangling/gone
  strict_case fifo && mkfifo strict/fifo/pipe
  strict_case socket && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' strict/socket/sock
  strict_case device && ln -s /dev/null strict/device/null
  strict_case fifo-link && mkfifo outside/pipe && ln -s ../../outside/pipe strict/fifo-link/pipe
  strict_cases+=(
    "link to a file outside|symbolic link strict/file-link-out/secret.txt leads outside the folder, to .*/outside/dir/secret.txt|file-link-out"
    "loop of links|symbolic link strict/loop/l[12] cannot be followed: it leads round in a loop of links|loop"
    "broken link|symbolic link strict/dangling/gone cannot be followed: what it points to does not exist|dangling"
    "FIFO|strict/fifo/pipe is a FIFO \(named pipe\), which a package cannot hold|fifo"
    "socket|strict/socket/sock is a socket, which a package cannot hold|socket"
    "link to a device|symbolic link strict/device/null leads outside the folder, to /dev/null|device"
    "link to a device, followed|symbolic link strict/device/null leads to a character device, which a package cannot hold|device --follow-links"
    "link to a FIFO, followed|symbolic link strict/fifo-link/pipe leads to a FIFO \(named pipe\)|fifo-link --follow-links"
  )
fi
for entry in "${strict_cases[@]}"; do
  IFS='|' read -r name pattern arguments <<<"$entry"
  read -r -a arguments <<<"$arguments"
  folder=strict/${arguments[0]}
  extra=("${arguments[@]:1}")
  [ "${extra[0]:-}" = --exe ] || extra=(--exe App.exe "${extra[@]}")
  KVP_TIMEOUT=30 expect_refused "pack: $name" "^kvpack pack: $pattern" pack "$folder" -o $O "${extra[@]}"
done
# A DLL beside the program is packed as any file.
kvp pack strict/exe-dll --exe App.exe -o with-dll.kvpkg
kv_expect_eq "pack a folder holding a DLL: exit status 0" 0 "$status"
kv_expect_eq "pack a folder holding a DLL: nothing on standard error" "" "$(cat err.txt)"

# Links inside the folder are packed as what they point to, a folder's as its files; a
# chain of links counts by where it ends (here it leaves the folder and comes back).
mkdir -p linked/real/deep
fake_program linked/App.exe
printf 'one\n' > linked/real/deep/one.txt
printf 'two\n' > linked/real/two.txt
ln -s real linked/folder-link
ln -s real/two.txt linked/file-link.txt
ln -s linked/real hop-outside
ln -s ../hop-outside linked/round-trip
kvp pack linked --exe App.exe -o linked.kvpkg
kv_expect_eq "pack through links: exit status 0" 0 "$status"
kv_expect_eq "pack through links: nothing on standard error" "" "$(cat err.txt)"
if [ -n "$CHECKER" ]; then
  set +e; "$CHECKER" linked.kvpkg linked '.\App.exe' >check.txt 2>&1; check=$?; set -e
  kv_expect_eq "pack through links: every entry decodes to the file its link leads to" 0 "$check"
  [ "$check" -eq 0 ] || cat check.txt >&2
fi
if [ -n "$REFERENCE" ]; then
  "$REFERENCE" pack linked --exe App.exe -o linked-reference.kvpkg
  kv_check "pack through links: kvpack.exe writes the same bytes as the native packer" \
    cmp -s linked.kvpkg linked-reference.kvpkg
fi
kvp list linked.kvpkg
kv_expect_eq "pack through links: the entries" \
  '.\App.exe|.\file-link.txt|.\folder-link\deep\one.txt|.\folder-link\two.txt|.\real\deep\one.txt|.\real\two.txt|.\round-trip\deep\one.txt|.\round-trip\two.txt' \
  "$(listed_names out.txt | paste -sd '|')"
kv_expect_eq "pack through links: a linked file's content" \
  "$(md5sum < linked/real/two.txt | cut -c1-32)" "$(entry '.\file-link.txt' | cut -d' ' -f3)"

# --follow-links packs what a link leading outside points to.
kvp pack strict/link-out --exe App.exe -o followed.kvpkg --follow-links
kv_expect_eq "--follow-links: exit status 0" 0 "$status"
kvp list followed.kvpkg
kv_expect_eq "--follow-links: the outside folder's file packed under the link's name" \
  "$(md5sum < outside/dir/secret.txt | cut -c1-32)" "$(entry '.\config\secret.txt' | cut -d' ' -f3)"

# Empty folders are left out, each named in a note; a folder that holds only an empty
# folder is not empty itself.
mkdir -p hollow/a/b hollow/c hollow/d
fake_program hollow/App.exe
printf 'x' > hollow/d/file.txt
kvp pack hollow --exe App.exe -o hollow.kvpkg
kv_expect_eq "empty folders: exit status 0" 0 "$status"
kv_expect_eq "empty folders: one note each, sorted" \
  "kvpack pack: note: empty folder hollow/a/b is not packed (a package holds only files)
kvpack pack: note: empty folder hollow/c is not packed (a package holds only files)" "$(tr '\\' / < err.txt)"
kvp list hollow.kvpkg
kv_expect_eq "empty folders: only the files packed" '.\App.exe|.\d\file.txt' "$(listed_names out.txt | paste -sd '|')"

if [ -z "$WINE_MODE" ]; then
  # Names that a package cannot carry faithfully, and a file that cannot be read.
  mkdir -p latin1 backslash
  fake_program latin1/ok.exe
  printf 'x' > "latin1/caf$(printf '\xe9').txt"
  expect_bad "file name not UTF-8" pack latin1 --exe ok.exe -o $O
  fake_program backslash/ok.exe
  printf 'x' > 'backslash/a\b.txt'
  expect_bad "file name with a backslash" pack backslash --exe ok.exe -o $O
  mkdir -p locked/sub && fake_program locked/ok.exe && printf 'secret' > locked/sub/secret.txt
  chmod 000 locked/sub/secret.txt
  chmod 755 .
  chmod 777 bad-out
  cp "$KVPACK" ./kvpack-copy
  set +e; as_user ./kvpack-copy pack locked --exe ok.exe -o $O >out.txt 2>err.txt; status=$?; set -e
  kv_expect_eq "unreadable file: exit status 2" 2 "$status"
  kv_expect_eq "unreadable file: one line" 1 "$(line_count err.txt)"
  kv_check "unreadable file: named" grep -q 'secret.txt' err.txt
  kv_expect_eq "unreadable file: no output file, no temporary" "" "$(ls -A bad-out)"
  chmod 000 locked/sub
  set +e; as_user ./kvpack-copy pack locked --exe ok.exe -o $O >out.txt 2>err.txt; status=$?; set -e
  kv_expect_eq "unreadable folder: exit status 2" 2 "$status"
  kv_expect_eq "unreadable folder: one line" 1 "$(line_count err.txt)"
  kv_expect_eq "unreadable folder: no output file, no temporary" "" "$(ls -A bad-out)"
  chmod 755 locked/sub
fi

kv_finish
