#!/usr/bin/env bash
# kvpack's command line end to end: bad input to pack (exit status 2, exactly one line on
# standard error, no output file), the conventions every command shares (--help, -h, help,
# --version, unknown options, --name=value, "--"), inputs over 4 GiB refused from their
# size, and an unknown command.
#
#   arguments_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures
cp -r app app2

# --- Bad input: exit status 2, exactly one line on standard error, no output file.
mkdir -p bad-out
O=bad-out/out.kvpkg
mkdir -p folder-with-dir/sub
printf 'x' > folder-with-dir/sub/x
expect_bad "missing folder" pack no-such-folder --exe bin/Prog.exe -o $O
expect_bad "folder is a file" pack app/empty.txt --exe bin/Prog.exe -o $O
expect_bad "--exe not in the folder" pack app --exe bin/Missing.exe -o $O
expect_bad "--exe is a folder" pack folder-with-dir --exe sub -o $O
expect_bad "--exe climbs out" pack app/bin --exe ../empty.txt -o $O
expect_bad "--exe rooted" pack app --exe /bin/Prog.exe -o $O
expect_bad "--exe empty" pack app --exe '' -o $O
expect_bad "--exe only dots" pack app --exe './.' -o $O
expect_bad "no --exe" pack app -o $O
expect_bad "no -o" pack app --exe bin/Prog.exe
expect_bad "no folder" pack --exe bin/Prog.exe -o $O
expect_bad "two folders" pack app app2 --exe bin/Prog.exe -o $O
expect_bad "unknown option" pack app --exe bin/Prog.exe -o $O --fast
expect_bad "option without value" pack app --exe bin/Prog.exe -o $O --jobs
expect_bad "--quality 12" pack app --exe bin/Prog.exe -o $O --quality 12
expect_bad "--quality -1" pack app --exe bin/Prog.exe -o $O --quality -1
expect_bad "--quality not a number" pack app --exe bin/Prog.exe -o $O --quality high
expect_bad "--window 9" pack app --exe bin/Prog.exe -o $O --window 9
expect_bad "--window 25" pack app --exe bin/Prog.exe -o $O --window 25
expect_bad "--jobs 0" pack app --exe bin/Prog.exe -o $O --jobs 0
expect_bad "--jobs 2x" pack app --exe bin/Prog.exe -o $O --jobs 2x
expect_bad "output folder missing" pack app --exe bin/Prog.exe -o bad-out/missing/out.kvpkg

# --- Command-line conventions, the same for every command: --help and -h print the
# command's help on standard output (exit status 0); an unknown option is one line on
# standard error naming it, with the command's usage line (exit status 2); --version
# prints the project's version.
version=$(sed -n -E 's/^project\([A-Za-z_]+ VERSION ([0-9.]+)[ )].*/\1/p' "$KV_ROOT/CMakeLists.txt")
kv_check "the project's version is read from CMakeLists.txt" test -n "$version"
for args in --version version; do
  kvp $args
  kv_expect_eq "kvpack $args: exit status 0" 0 "$status"
  kv_expect_eq "kvpack $args: the project's version on standard output" "kvpack $version" "$(cat out.txt)"
  kv_expect_eq "kvpack $args: nothing on standard error" "" "$(cat err.txt)"
done
commands=(pack list verify attach detach brand bundle)
for args in --help -h help; do
  kvp $args
  kv_expect_eq "kvpack $args: exit status 0" 0 "$status"
  kv_expect_eq "kvpack $args: nothing on standard error" "" "$(cat err.txt)"
  for cmd in "${commands[@]}"; do
    kv_expect_eq "kvpack $args: lists $cmd" 1 "$(grep -c "^  kvpack $cmd " out.txt)"
  done
done
for cmd in "${commands[@]}"; do
  kvp $cmd --help
  cp out.txt "help-$cmd.txt"
  kv_expect_eq "$cmd --help: exit status 0" 0 "$status"
  kv_expect_eq "$cmd --help: nothing on standard error" "" "$(cat err.txt)"
  kv_expect_eq "$cmd --help: starts with the usage line" 1 "$(head -n 1 out.txt | grep -c "^usage: kvpack $cmd ")"
  kv_expect_eq "$cmd --help: lists -h and --help" 1 "$(grep -c '^  -h, --help  ' out.txt)"
  kvp $cmd -h
  kv_expect_eq "$cmd -h: exit status 0" 0 "$status"
  kv_check "$cmd -h: the same help as --help" cmp -s out.txt "help-$cmd.txt"
  kvp help $cmd
  kv_expect_eq "help $cmd: exit status 0" 0 "$status"
  kv_check "help $cmd: the same help as $cmd --help" cmp -s out.txt "help-$cmd.txt"
  kvp $cmd --no-such-option
  kv_expect_eq "$cmd --no-such-option: exit status 2" 2 "$status"
  kv_expect_eq "$cmd --no-such-option: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$cmd --no-such-option: one line naming it, with the usage line of --help" \
    "kvpack $cmd: unknown option '--no-such-option' ($(head -n 1 "help-$cmd.txt"))" "$(cat err.txt)"
done
# pack's help shows the defaults: quality 11, window 24, one job per core.
kv_expect_eq "pack --help: --quality's default" 1 "$(grep -cE '^  --quality 0-11 .*\(default: 11\)$' help-pack.txt)"
kv_expect_eq "pack --help: --window's default" 1 "$(grep -cE '^  --window 10-24 .*\(default: 24\)$' help-pack.txt)"
kv_expect_eq "pack --help: --jobs's default" 1 "$(grep -cE '^  --jobs N .*\(default: one per core\)$' help-pack.txt)"
kv_expect_eq "pack --help: --follow-links" 1 "$(grep -c '^  --follow-links ' help-pack.txt)"
# The help wins over anything else on the line; a value that looks like --help is a value.
kvp pack app --fast --jobs 0 -h
kv_expect_eq "pack with bad options and -h: exit status 0" 0 "$status"
kv_check "pack with bad options and -h: the help" cmp -s out.txt help-pack.txt
kvp pack app --exe --help -o bad-out/out.kvpkg
kv_expect_eq "pack --exe --help: --help is the value of --exe" \
  "kvpack pack: --exe '--help' is not a regular file inside app" "$(cat err.txt)"
# Every form of an option: --name=value, -o value, and "--" before an operand.
kvp pack app --exe=bin/Prog.exe --output=forms.kvpkg --quality=11 --window=24 --jobs=2
kv_check "pack with --name=value options: the same bytes" cmp -s pkg.kvpkg forms.kvpkg
kvp list --sizes -- pkg.kvpkg
kv_expect_eq "list -- <file>: exit status 0" 0 "$status"
expect_bad "list --sizes=yes" list --sizes=yes pkg.kvpkg
kv_check "list --sizes=yes: says why" grep -qF -- "--sizes takes no value" err.txt

# --- Input too large to hold: a file over 4 GiB (sparse, so it costs no disk) is refused
# from its size, before anything is read.
truncate -s 4294967297 huge.bin
for cmd in list verify; do
  kvp $cmd huge.bin
  kv_expect_eq "$cmd of a file over 4 GiB: exit status 2" 2 "$status"
  kv_expect_eq "$cmd of a file over 4 GiB: one line" 1 "$(line_count err.txt)"
  kv_check "$cmd of a file over 4 GiB: says why" grep -q 'huge.bin is larger than 4 GiB' err.txt
done
expect_bad "attach to a launcher over 4 GiB" attach huge.bin solo.kvpkg -o bad-out/out.exe
expect_bad "attach a package over 4 GiB" attach fake-launcher.exe huge.bin -o bad-out/out.exe
expect_bad "detach from a launcher over 4 GiB" detach huge.bin -o bad-out/out.exe
expect_bad "brand a launcher over 4 GiB" brand huge.bin -o bad-out/out.exe --company X
rm huge.bin

kvp frobnicate
kv_expect_eq "unknown command: exit status 2" 2 "$status"
kv_expect_eq "unknown command: one line" 1 "$(line_count err.txt)"

kv_finish
