#!/usr/bin/env bash
# kvpack attach --merge and pack --base against a bundle: a per-customer launcher made from
# a shipped bundle, whose application lives in its KVPKG resource. The package is merged
# over that resource by the launcher's own rule (same entry key: replaced; new: added; the
# program the package's when it names one, else the resource's), its streams copied byte
# for byte, every other resource kept; a launcher without a resource gets a plain attach;
# the merged entries are checked as attach checks a package (names the launcher skips,
# names that are one file on Windows, the program present) with one line, status 2 and no
# output file.
#
#   merge_test.sh --kvpack <kvpack> [--stub <korvalin-stub.exe>] [--wine --reference <native kvpack>]
#                 [--part base|entries|plain|refusals]
#
# Without --stub the stub is an image laid out like a launcher with the empty package
# (make_launcher.py). With --wine the tool is a kvpack.exe run under Wine, and its
# launchers must be byte-identical to those of the native reference. The parts: pack
# --base on a bundle (base), the merged entries (entries), a launcher without a resource
# and a signed bundle (plain), the refusals (refusals); each makes the bundle it needs.
. "$(dirname "$0")/lib.sh" "$@"
. "$HERE/../e2e/sign_lib.sh"
kv_parts base entries plain refusals

# entries FILE: "name md5" of every entry of FILE's last package (a launcher's overlay),
# one a line, then "executable: ...".
entries() {
  "$native" list "$1" | awk '/^overlay|^package/ { n = 1 } n' |
    sed -n -E 's/^ *[0-9]+ +[0-9]+ +([0-9a-f]{32})  (.*)$/\2 \1/p; s/^(executable: .*)$/\1/p'
}
# streams FILE: "name offset size" of every entry stream of FILE's last package.
streams() {
  "$native" list "$1" | awk '/^overlay|^package/ { n = 1 } n' |
    sed -n -E 's/^ *([0-9]+) +([0-9]+) +[0-9a-f]{32}  (.*)$/\3 \1 \2/p'
}
# same_stream NAME OUT FROM_NAME FROM: the stream of entry NAME in OUT has the bytes of
# entry FROM_NAME's in FROM.
same_stream() {
  local a b
  a=$(streams "$2" | N=$1 awk '$1 == ENVIRON["N"] { print $2, $3 }')
  b=$(streams "$4" | N=$3 awk '$1 == ENVIRON["N"] { print $2, $3 }')
  [ -n "$a" ] && [ -n "$b" ] || return 1
  local at_a size_a at_b size_b
  read -r at_a size_a <<<"$a"
  read -r at_b size_b <<<"$b"
  # Without an interpreter per entry: the merges check dozens of streams.
  [ "$size_a" = "$size_b" ] &&
    cmp -s <(tail -c +$((at_a + 1)) "$2" | head -c "$size_a") <(tail -c +$((at_b + 1)) "$4" | head -c "$size_b")
}

# checksum_right FILE: the optional header's CheckSum is the file's (the image helper's
# algorithm: 16-bit words with carries folded back, the field counted as zero, plus the
# length), computed here without kvpack.
checksum_right() {
  python3 -c '
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
stored = struct.unpack_from("<I", data, at)[0]
data[at:at + 4] = bytes(4)
size = len(data)
if size % 2:
    data.append(0)
total = 0
for (word,) in struct.iter_unpack("<H", data):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
sys.exit(stored != total + size)' "$1"
}

# --- The bundle: its whole application in the resource, with a version record.
mkdir -p app/bin out bad-out
fake_program app/bin/App.exe 'the application'
printf 'default settings\n' > app/settings.ini
printf 'readme\n' > app/readme.txt
printf 'a file named Docs\n' > app/Docs
if [ -z "$STUB" ]; then
  printf 'korvalinkorvalin' > empty.kvpkg
  python3 "$HERE/make_launcher.py" -o korvalin-stub.exe --builtin empty.kvpkg
else
  cp "$STUB" korvalin-stub.exe
fi
"$native" bundle app --exe bin/App.exe -o bundle.exe --stub korvalin-stub.exe --quality 5 \
  --version 2.5.0 --product-name "Some Product" >/dev/null 2>&1

# --- pack --base on a bundle: the program is the bundle's (in its resource).
mkdir -p contoso
printf 'contoso settings\n' > contoso/SETTINGS.INI
printf 'contoso licence\n' > contoso/licence.txt
if part base; then
kvp pack contoso --exe BIN/app.exe --base bundle.exe -o contoso.kvpkg --quality 5
kv_expect_eq "pack --base bundle: exit status" 0 "$status"
kv_expect_eq "pack --base bundle: the bundle's program, as the bundle spells it" 'executable: .\bin\App.exe' \
  "$(entries contoso.kvpkg | tail -n 1)"
kvp pack contoso --exe wordpad.exe --base bundle.exe -o bad-out/x.kvpkg
kv_expect_eq "pack --base bundle, another program: one line naming the bundle's" \
  "2|kvpack pack: --exe 'wordpad.exe' is not a regular file inside contoso, nor the program of the base package (.\\bin\\App.exe)" \
  "$status|$(cat err.txt)"

# A plain attach replaces the resource, so the program would be gone: refused, naming --merge.
kvp attach bundle.exe contoso.kvpkg -o bad-out/plain.exe
kv_expect_eq "plain attach of a configuration over a bundle: status" 2 "$status"
kv_check "plain attach of a configuration over a bundle: names --merge" grep -q -- '--merge merges the package over it' err.txt
else
  # The configuration package of the other parts, as the native kvpack packs it.
  "$native" pack contoso --exe BIN/app.exe --base bundle.exe -o contoso.kvpkg --quality 5 >/dev/null
fi

# Without a program of its own: the resource's.
if part entries || part plain; then package_tool rename contoso.kvpkg no-program.kvpkg --exe ''; fi

# --- The merges, one a row: name | package | expected entries ("name md5", in order, then
# the program) as a function of the inputs' md5s.
if part entries; then
md5_of() { entries "$1" | N=$2 awk '$1 == ENVIRON["N"] { print $2 }'; }
B_APP=$(md5_of bundle.exe '.\bin\App.exe') B_DOCS=$(md5_of bundle.exe '.\Docs')
B_README=$(md5_of bundle.exe '.\readme.txt') B_SET=$(md5_of bundle.exe '.\settings.ini')
C_SET=$(md5_of contoso.kvpkg '.\SETTINGS.INI') C_LIC=$(md5_of contoso.kvpkg '.\licence.txt')
# With a program of its own: the resource's program entry takes that path, and the
# package's entry of that path replaces it (the launcher's relabel rule).
mkdir -p other
fake_program other/Other.exe 'another program'
"$native" pack other --exe Other.exe -o other.kvpkg --quality 5 >/dev/null
O_OTHER=$(md5_of other.kvpkg '.\Other.exe')
# Naming a program it does not hold: the resource's program entry is installed under it.
package_tool rename contoso.kvpkg renamed-program.kvpkg --exe '.\Tool.exe'
merges=(
  "configuration|contoso.kvpkg|.\\Docs $B_DOCS;.\\bin\\App.exe $B_APP;.\\readme.txt $B_README;.\\SETTINGS.INI $C_SET;.\\licence.txt $C_LIC;executable: .\\bin\\App.exe"
  "no program of its own|no-program.kvpkg|.\\Docs $B_DOCS;.\\bin\\App.exe $B_APP;.\\readme.txt $B_README;.\\SETTINGS.INI $C_SET;.\\licence.txt $C_LIC;executable: .\\bin\\App.exe"
  "a program of its own|other.kvpkg|.\\Docs $B_DOCS;.\\readme.txt $B_README;.\\settings.ini $B_SET;.\\Other.exe $O_OTHER;executable: .\\Other.exe"
  "another program path|renamed-program.kvpkg|.\\Docs $B_DOCS;.\\Tool.exe $B_APP;.\\readme.txt $B_README;.\\SETTINGS.INI $C_SET;.\\licence.txt $C_LIC;executable: .\\Tool.exe"
)
for row in "${merges[@]}"; do
  IFS='|' read -r name package expected <<<"$row"
  kvp attach --merge bundle.exe "$package" -o "out/$name.exe"
  kv_expect_eq "$name: exit status" 0 "$status"
  kv_expect_eq "$name: nothing on standard error" "" "$(cat err.txt)"
  kv_expect_eq "$name: the merged entries, in the launcher's order, and the program" "$expected" \
    "$(entries "out/$name.exe" | paste -sd ';')"
  # Every stream carried over as it is, from the package or from the bundle (the program
  # relabelled from the bundle's).
  while read -r entry _; do
    from=bundle.exe from_name=$entry
    streams "$package" | N=$entry awk '$1 == ENVIRON["N"] { found = 1 } END { exit !found }' && from=$package
    [ "$entry" != '.\Tool.exe' ] || from_name='.\bin\App.exe'
    kv_check "$name: the stream of $entry byte for byte" same_stream "$entry" "out/$name.exe" "$from_name" "$from"
  done < <(streams "out/$name.exe")
  kvp verify "out/$name.exe"
  kv_expect_eq "$name: verify" 0 "$status"
  kv_check "$name: the CheckSum is the file's" checksum_right "out/$name.exe"
  if [ -n "$WINE_MODE" ]; then
    "$REFERENCE" attach --merge bundle.exe "$package" -o "out/$name-native.exe" >/dev/null
    kv_check "$name: the bytes of the native kvpack" cmp "out/$name.exe" "out/$name-native.exe"
  fi
done
kvp attach --merge bundle.exe contoso.kvpkg -o out/configuration.exe
kv_expect_eq "configuration: the summary line" \
  "merged contoso.kvpkg (2 entries) over the KVPKG resource of bundle.exe (1 of its 4 entries replaced, program ./bin/App.exe): out/configuration.exe" \
  "$(tr '\\' / < out.txt)"
# Everything else of the launcher byte for byte: without their resources, the bundle and
# the merged launcher are the same file (icons, version record, the built-in package).
"$native" detach bundle.exe -o bundle-detached.exe >/dev/null
"$native" detach out/configuration.exe -o merged-detached.exe >/dev/null
kv_check "the rest of the launcher kept byte for byte" cmp bundle-detached.exe merged-detached.exe

# --- Merging again over a merged launcher: the later package wins.
printf 'second settings\n' > contoso/SETTINGS.INI
"$native" pack contoso --exe bin/App.exe --base out/configuration.exe -o contoso2.kvpkg --quality 5 >/dev/null
kvp attach --merge out/configuration.exe contoso2.kvpkg -o out/twice.exe
kv_expect_eq "merged twice: status" 0 "$status"
kv_expect_eq "merged twice: the later settings, no entry twice" \
  ".\\Docs $B_DOCS;.\\bin\\App.exe $B_APP;.\\readme.txt $B_README;.\\SETTINGS.INI $(md5_of contoso2.kvpkg '.\SETTINGS.INI');.\\licence.txt $C_LIC;executable: .\\bin\\App.exe" \
  "$(entries out/twice.exe | paste -sd ';')"
fi

# --- A launcher without a resource: the same bytes as a plain attach.
if part plain; then
"$native" pack app --exe bin/App.exe -o app.kvpkg --quality 5 >/dev/null 2>&1
"$native" attach korvalin-stub.exe app.kvpkg -o plain.exe >/dev/null
kvp attach --merge korvalin-stub.exe app.kvpkg -o out/no-resource.exe
kv_expect_eq "no resource: status" 0 "$status"
kv_check "no resource: the bytes of a plain attach" cmp out/no-resource.exe plain.exe
kvp attach --merge korvalin-stub.exe no-program.kvpkg -o bad-out/x.exe
kv_expect_eq "no resource, a package without a program: refused as attach refuses it" \
  "2|kvpack attach: no-program.kvpkg: the package's executable path is blank" "$status|$(cat err.txt)"

# --- A signed bundle: refused without --strip-signature, as attach refuses it; with it,
# the launcher merged from the unsigned bundle (out/configuration.exe, which the entries
# part checks, here as the native kvpack merges it).
[ -e out/configuration.exe ] || "$native" attach --merge bundle.exe contoso.kvpkg -o out/configuration.exe >/dev/null
kv_sign_init
kv_sign bundle.exe signed.exe || { cat "$KV_SIGN_LOG" >&2; exit 1; }
kvp attach --merge signed.exe contoso.kvpkg -o bad-out/x.exe
kv_expect_eq "signed: refused" \
  "2|kvpack attach: signed.exe is signed; attaching would break the signature; use --strip-signature and sign after attaching" \
  "$status|$(cat err.txt)"
kv_expect_eq "signed: no output" "" "$(ls -A bad-out)"
kvp attach --merge signed.exe contoso.kvpkg -o out/unsigned.exe --strip-signature
kv_expect_eq "signed, --strip-signature: status" 0 "$status"
kv_expect_eq "signed, --strip-signature: the merged entries" "$(entries out/configuration.exe)" "$(entries out/unsigned.exe)"
kv_check "signed, --strip-signature: no signature left" sh -c "! osslsigncode verify -in out/unsigned.exe >/dev/null 2>&1"
fi

# --- Refusals: one line, status 2, no output file.
if part refusals; then
# A merge whose entries clash on Windows: the resource's file Docs and the package's docs\x.txt.
mkdir -p clash/docs
printf 'x\n' > clash/docs/x.txt
"$native" pack clash --exe bin/App.exe --base bundle.exe -o clash.kvpkg --quality 5 >/dev/null
# Hostile names, as attach refuses them in any package.
hostile=('..\evil.txt' 'C:\evil.txt' 'meta.toml' 'CON' 'sub\..\..\evil.txt' $'bell\x07.txt' 'trailing. ')
i=0
package_tool rename contoso.kvpkg unsafe-program.kvpkg --exe '..\evil.exe'
# Each row: name @ the line after "kvpack attach: " ('\' read as '/'), an extended regex @
# the arguments (split at blanks).
refusals=(
  "--force with --merge@--merge cannot go with --force: .*@attach --merge bundle.exe contoso.kvpkg -o bad-out/x.exe --force"
  "names that clash on Windows@clash.kvpkg merged over bundle.exe's KVPKG resource: the entries [.]/Docs and [.]/docs/x.txt cannot both be on Windows: .*@attach --merge bundle.exe clash.kvpkg -o bad-out/x.exe"
  "an unsafe program path@unsafe-program.kvpkg: the program path '[.][.]/evil.exe' is unsafe; .*@attach --merge bundle.exe unsafe-program.kvpkg -o bad-out/x.exe"
  "-o the launcher@the output bundle.exe is the launcher bundle.exe; write to another file@attach --merge bundle.exe contoso.kvpkg -o bundle.exe"
  "a package that is not one@app/readme.txt: not a valid package@attach --merge bundle.exe app/readme.txt -o bad-out/x.exe"
)
for name in "${hostile[@]}"; do
  package_tool rename contoso.kvpkg "hostile$i.kvpkg" --name '.\licence.txt' "$name"
  refusals+=("hostile entry $(printf %q "$name")@hostile$i.kvpkg: its entry .* is (an unsafe path|names no file).*@attach --merge bundle.exe hostile$i.kvpkg -o bad-out/x.exe")
  i=$((i + 1))
done
cp bundle.exe bundle-before.exe
for row in "${refusals[@]}"; do
  IFS='@' read -r name pattern args <<<"$row"
  # shellcheck disable=SC2086
  kvp $args
  kv_expect_eq "$name: status 2" 2 "$status"
  kv_expect_eq "$name: one line" 1 "$(line_count err.txt)"
  kv_check "$name: says why" grep -qxE -- "kvpack attach: $pattern" <(tr '\\' / < err.txt)
  kv_expect_eq "$name: no output file" "" "$(ls -A bad-out)"
  [ -z "${KV_SHOW:-}" ] || cat err.txt
done
kv_check "the bundle is left as it was" cmp bundle.exe bundle-before.exe

# --- --help names --merge.
kvp attach --help
kv_check "attach --help names --merge" grep -q -- '--merge' out.txt
fi
kv_finish
