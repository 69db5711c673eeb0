#!/usr/bin/env bash
# kvpack on launchers end to end: which marker is the built-in package's (never a decoy in
# writable data, code, an odd offset, a resource section, after the sections, behind the
# real block, or with a length past the section), an invalid built-in package, images
# that are no launcher, and the program the launcher would start (the built-in package's
# or the overlay's); with --launcher, the same of a real launcher.
#
#   launcher_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>] [--launcher <launcher.exe>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures

# --- Launchers: the built-in package sits in read-only data behind a marker and its
# length (make_launcher.py). Copies of the marker where a launcher never has its own
# (writable data, code, an odd offset, a resource section, after the sections, behind the
# real block, or with a length past the section) hold another valid package, solo.kvpkg,
# and are never taken.
make_launcher -o fake-launcher.exe --builtin pkg.kvpkg --decoy solo.kvpkg
offset=$(python3 -c "import sys; d=open('fake-launcher.exe','rb').read(); print(d.index(open('pkg.kvpkg','rb').read()))")
kvp list fake-launcher.exe
kv_expect_eq "launcher: list exit status" 0 "$status"
kv_expect_eq "launcher: the marker in read-only data at a 16-byte boundary" \
  "built-in package: $files entries, $(wc -c < pkg.kvpkg | tr -d ' ') bytes at offset $offset" "$(head -n 1 out.txt)"
kv_expect_eq "launcher: only the built-in package" 1 "$(grep -c 'entries, ' out.txt)"
kvp verify fake-launcher.exe
kv_expect_eq "launcher: verify" 0 "$status"
kv_check "launcher: verify summary" grep -qE "$(summary_re "$files entries OK" "$streams" "$(sum_sizes app)")" out.txt

# A built-in package that is not a valid one is the launcher's all the same (it stops
# with "bin file is not valid!"): never passed over for a later copy of the marker.
printf 'korvalin-not-pkg' > not-a-package.bin
make_launcher -o invalid-builtin.exe --builtin not-a-package.bin --decoy solo.kvpkg
offset=$(python3 -c "import sys; d=open('invalid-builtin.exe','rb').read(); print(d.index(b'korvalin-not-pkg'))")
invalid_line="built-in package: not a valid package, 16 bytes at offset $offset; the launcher stops with Error: \"bin file is not valid!\""
kvp list invalid-builtin.exe
kv_expect_eq "invalid built-in package: list exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package: list says so, then the defaults of a launcher without settings" \
  "$invalid_line"$'\n\n'"app id: none, the install folder is named for the program"$'\n'"name modes: on" "$(cat out.txt)"
kvp verify invalid-builtin.exe
kv_expect_eq "invalid built-in package: verify exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package: verify names it" \
  "kvpack verify: built-in package: not a valid package (16 bytes at offset $offset); the launcher stops with Error: \"bin file is not valid!\"" \
  "$(cat err.txt)"
kv_expect_eq "invalid built-in package: no summary" "" "$(cat out.txt)"
# With a valid overlay: the launcher still stops, so verify still fails. attach needs
# --force: it refuses an overlay the launcher could not merge.
kvp attach invalid-builtin.exe solo.kvpkg -o invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package: attach refused" 2 "$status"
kv_expect_eq "invalid built-in package: attach says why" \
  "kvpack attach: solo.kvpkg: the launcher would stop with Error: \"bin file is not valid!\" (--force attaches all the same)" \
  "$(cat err.txt)"
kvp attach invalid-builtin.exe solo.kvpkg -o invalid-builtin-overlay.exe --force
kv_expect_eq "invalid built-in package: attach" 0 "$status"
kvp list invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package, overlay: list exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package, overlay: list says so" "$invalid_line" "$(head -n 1 out.txt)"
kv_check "invalid built-in package, overlay: the overlay listed" grep -q '^overlay (KVPKG resource): 1 entries, ' out.txt
kvp verify invalid-builtin-overlay.exe
kv_expect_eq "invalid built-in package, overlay: verify exit status 1" 1 "$status"
kv_expect_eq "invalid built-in package, overlay: verify names the built-in package" \
  "kvpack verify: built-in package: not a valid package (16 bytes at offset $offset); the launcher stops with Error: \"bin file is not valid!\"" \
  "$(cat err.txt)"

# No marker where a launcher keeps its package: no built-in package. A file that is not a
# PE image is no launcher, whatever it holds; nor is kvpack itself, which holds the marker
# text.
make_launcher -o no-builtin.exe --decoy solo.kvpkg
python3 - pkg.kvpkg not-pe.exe <<'EOF'
import sys, struct
pkg = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b'MZ' + b'\0' * 126 + b'kvpkg-builtin-v1' + struct.pack('<Q', len(pkg)) + pkg)
EOF
cp "$KVPACK" kvpack-itself
for cmd in list verify; do
  for file in no-builtin.exe not-pe.exe kvpack-itself; do
    kvp $cmd $file
    kv_expect_eq "$cmd $file: exit status 2" 2 "$status"
    kv_check "$cmd $file: neither a package nor a launcher" grep -q 'is neither a package nor a launcher with a built-in package' err.txt
    kv_expect_eq "$cmd $file: one line" 1 "$(line_count err.txt)"
  done
done

# The program the launcher would start: the built-in package's, or the overlay's.
package_tool rename solo.kvpkg unsafe-exe.kvpkg --exe '..\evil.exe'
make_launcher -o unsafe-builtin.exe --builtin unsafe-exe.kvpkg --decoy solo.kvpkg
kvp verify unsafe-builtin.exe
kv_expect_eq "built-in program path unsafe: verify exit status 1" 1 "$status"
kv_expect_eq "built-in program path unsafe: named" \
  "kvpack verify: built-in package: the program path '..\\evil.exe' is unsafe; the launcher refuses to start it" "$(cat err.txt)"
kvp attach unsafe-builtin.exe solo.kvpkg -o unsafe-builtin-overlay.exe
kvp verify unsafe-builtin-overlay.exe
kv_expect_eq "built-in program path unsafe, overlay's program started: verify" 0 "$status"
# attach refuses an unsafe program path, so the overlay's is written over a safe one of
# the same length after attaching (the resource keeps its size).
package_tool rename solo.kvpkg placeholder.kvpkg --exe '.\xxxxxxx.exe'
for base in fake-launcher no-builtin; do
  force=()
  [ $base = fake-launcher ] || force=(--force)  # no launcher: attach refuses it without --force
  kvp attach $base.exe placeholder.kvpkg -o $base-unsafe-overlay.exe "${force[@]}"
  patch $base-unsafe-overlay.exe 'korvalin.\xxxxxxx.exe' 'korvalin..\evil\a.exe'
  kvp verify $base-unsafe-overlay.exe
  kv_expect_eq "$base, overlay's program path unsafe: verify exit status 1" 1 "$status"
  kv_expect_eq "$base, overlay's program path unsafe: named" \
    "kvpack verify: overlay (KVPKG resource): the program path '..\\evil\\a.exe' is unsafe; the launcher refuses to start it" \
    "$(cat err.txt)"
done
patch fake-launcher-unsafe-overlay.exe 'korvalin..\evil\a.exe' $'korvalin      \t      '
kvp verify fake-launcher-unsafe-overlay.exe
kv_expect_eq "overlay's program path blank: verify exit status 1" 1 "$status"
kv_expect_eq "overlay's program path blank: named" \
  "kvpack verify: overlay (KVPKG resource): the executable path is blank; the launcher stops with Error: \"KVPKG resource has no executable\"" \
  "$(cat err.txt)"

if [ -n "$LAUNCHER" ]; then
  cp "$LAUNCHER" launcher.exe
  kvp list launcher.exe
  kv_expect_eq "built launcher: list exit status" 0 "$status"
  kv_check "built launcher: built-in package found" grep -q '^built-in package: ' out.txt
  kv_expect_eq "built launcher: executable, then the defaults of a launcher without settings" \
    'executable: .\Brindlecastor.exe||app id: none, the install folder is named for the program|name modes: on' \
    "$(tail -n 4 out.txt | paste -sd '|')"
  kvp verify launcher.exe
  kv_expect_eq "built launcher: verify" 0 "$status"
  kvp attach launcher.exe solo.kvpkg -o launcher-overlay.exe
  kvp verify launcher-overlay.exe
  kv_expect_eq "built launcher with an overlay: verify" 0 "$status"
  kvp attach launcher.exe placeholder.kvpkg -o launcher-unsafe.exe
  patch launcher-unsafe.exe 'korvalin.\xxxxxxx.exe' 'korvalin..\evil\a.exe'
  kvp verify launcher-unsafe.exe
  kv_expect_eq "built launcher, overlay's program path unsafe: verify exit status 1" 1 "$status"
  kv_check "built launcher, overlay's program path unsafe: named" \
    grep -qF "overlay (KVPKG resource): the program path '..\\evil\\a.exe' is unsafe" err.txt
fi

kv_finish
