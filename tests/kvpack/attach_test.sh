#!/usr/bin/env bash
# kvpack attach and pack --base end to end: configuration-only overlays take the program of
# the base (a package file, or a launcher's built-in package); attach refuses a package
# whose program is in neither package, and an image that is not a launcher, unless --force.
#
#   attach_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures
make_launcher -o no-builtin.exe --decoy solo.kvpkg
printf 'korvalin-not-pkg' > not-a-package.bin
make_launcher -o invalid-builtin.exe --builtin not-a-package.bin --decoy solo.kvpkg

# --- Configuration-only overlays: pack --base takes a program the folder does not hold
# when the base package (a package file, or a launcher's built-in one) has it as its own
# program; attach refuses a package whose program is in neither package, and an image that
# is not a launcher, unless --force.
mkdir -p config
printf 'colour = blue\n' > config/settings.ini
printf 'licence key\n' > config/licence.txt
kvp pack config --exe bin/Prog.exe --base fake-launcher.exe -o config.kvpkg
kv_expect_eq "pack --base launcher: exit status" 0 "$status"
kvp list config.kvpkg
kv_expect_eq "pack --base launcher: the two files only" '.\licence.txt|.\settings.ini' "$(listed_names out.txt | paste -sd '|')"
kv_expect_eq "pack --base launcher: the base's program" 'executable: .\bin\Prog.exe' "$(tail -n 1 out.txt)"
kvp pack config --exe BIN/prog.EXE --base pkg.kvpkg -o config-from-package.kvpkg
kv_expect_eq "pack --base package, the program in other letter case: exit status" 0 "$status"
kv_check "pack --base package: the same package, with the base's spelling" cmp -s config.kvpkg config-from-package.kvpkg
kvp attach fake-launcher.exe config.kvpkg -o config-launcher.exe
kv_expect_eq "attach a configuration-only overlay: exit status" 0 "$status"
kvp verify config-launcher.exe
kv_expect_eq "attach a configuration-only overlay: verify" 0 "$status"
kvp pack config --exe bin/Prog.exe -o bad-config.kvpkg
kv_expect_eq "pack without --base: the program must be in the folder" 2 "$status"
kvp pack config --exe Other.exe --base fake-launcher.exe -o bad-config.kvpkg
kv_expect_eq "pack --base, a program the base does not start: exit status" 2 "$status"
kv_expect_eq "pack --base, a program the base does not start: one line naming the base's program" \
  "kvpack pack: --exe 'Other.exe' is not a regular file inside config, nor the program of the base package (.\bin\Prog.exe)" \
  "$(cat err.txt)"
kv_check "pack --base refused: no output" test ! -e bad-config.kvpkg
for base in no-builtin.exe invalid-builtin.exe missing.exe; do
  kvp pack config --exe bin/Prog.exe --base $base -o bad-config.kvpkg
  kv_expect_eq "pack --base $base: exit status" 2 "$status"
  kv_expect_eq "pack --base $base: one line" 1 "$(line_count err.txt)"
  kv_check "pack --base $base: names --base" grep -q '^kvpack pack: --base: ' err.txt
done
kvp pack config --exe bin/Prog.exe --base config.kvpkg -o config.kvpkg
kv_expect_eq "pack --base -o the base: refused" 2 "$status"
# The program in neither package: refused, and written with --force.
printf 'korvalinkorvalin' > empty.kvpkg
make_launcher -o empty-launcher.exe --builtin empty.kvpkg
kvp attach empty-launcher.exe config.kvpkg -o ghost.exe
kv_expect_eq "attach, program in neither package: exit status" 2 "$status"
kv_expect_eq "attach, program in neither package: one line" \
  "kvpack attach: config.kvpkg: its program .\bin\Prog.exe is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start (--force attaches all the same)" \
  "$(cat err.txt)"
kv_check "attach, program in neither package: no output" test ! -e ghost.exe
kvp attach empty-launcher.exe config.kvpkg -o ghost.exe --force
kv_expect_eq "attach --force, program in neither package: exit status" 0 "$status"
kvp verify ghost.exe
kv_expect_eq "verify, program in neither package: exit status" 1 "$status"
kv_expect_eq "verify, program in neither package: one line naming the program" \
  "kvpack verify: overlay (KVPKG resource): its program .\bin\Prog.exe is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start" \
  "$(cat err.txt)"
kvp attach no-builtin.exe solo.kvpkg -o not-a-launcher.exe
kv_expect_eq "attach to an image without a built-in package: exit status" 2 "$status"
kv_check "attach to an image without a built-in package: says so" \
  grep -q '^kvpack attach: no-builtin.exe carries no built-in package: it is not a launcher' err.txt
kv_check "attach to an image without a built-in package: no output" test ! -e not-a-launcher.exe

kv_finish
