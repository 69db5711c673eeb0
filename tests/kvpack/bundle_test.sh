#!/usr/bin/env bash
# kvpack bundle end to end: the launcher it writes is byte for byte what pack, attach and
# brand write one after the other; the stub is taken from --stub, from beside kvpack, or
# from the install layout (<prefix>/bin/kvpack, <prefix>/share/korvalin/korvalin-stub.exe);
# a missing stub, a stub that is no launcher and bad input give one line and status 2, a
# launcher that fails verify's checks status 1, and neither writes anything (an earlier
# file at the output path stays as it was).
#
#   bundle_test.sh --kvpack <kvpack> [--stub <korvalin-stub.exe>] [--wine --reference <native kvpack>]
#                  [--part stub|refusals|app_id|settings]
#
# Without --stub the stub is an image laid out like a launcher with the empty package
# (make_launcher.py). With --wine the tool is a kvpack.exe run under Wine, and its
# launchers must be byte-identical to those of the native reference. The parts: the
# launcher written and where the stub is found (stub), the refusals (refusals), the app
# ids refused (app_id), the settings shown and kept (settings).
. "$(dirname "$0")/lib.sh" "$@"
kv_parts stub refusals app_id settings

# cache_entries: the files in the user's cache folder (bundle's default stream cache, which
# lib.sh puts inside the scratch folder).
cache_entries() {
  if [ -n "$WINE_MODE" ]; then
    find "$WINEPREFIX"/drive_c/users/*/AppData/Local/korvalin/kvpack-cache -type f 2>/dev/null || true
  else
    find "$XDG_CACHE_HOME/korvalin/kvpack" -type f 2>/dev/null || true
  fi
}
exe_suffix=
[ -z "$WINE_MODE" ] || exe_suffix=.exe

# The application and the stub.
mkdir -p app/bin app/data app/empty-folder
python3 "$HERE/../e2e/fake_program.py" app/bin/App.exe 'the application'
seq 1 20000 > app/data/numbers.txt
printf 'settings\n' > app/data/settings.ini
if [ -z "$STUB" ]; then
  printf 'korvalinkorvalin' > empty.kvpkg
  python3 "$HERE/make_launcher.py" -o korvalin-stub.exe --builtin empty.kvpkg
else
  cp "$STUB" korvalin-stub.exe
fi
brand=(--version 2.5.0 --product-name "Acme Portable" --company "Acme Ltd")

# What bundle must write: pack, attach, brand, by the native tool (the reference in Wine
# mode), onto the stub with the launcher's settings resource, which only bundle writes: the
# reference's bundle without its package (detach keeps every other resource as it is).
"$native" pack app --exe bin/App.exe -o app.kvpkg --quality 5 2>/dev/null
"$native" bundle app --exe bin/App.exe -o settings-bundle.exe --stub korvalin-stub.exe --quality 5 \
  --app-id "Acme Portable" --no-cache --quiet 2>/dev/null
"$native" detach settings-bundle.exe -o settings-stub.exe >/dev/null
"$native" attach settings-stub.exe app.kvpkg -o attached.exe >/dev/null
if part stub; then
  kv_check "attach onto the bundle without its package: the bundle again" cmp attached.exe settings-bundle.exe
fi
"$native" brand attached.exe -o expected.exe "${brand[@]}" >/dev/null
mkdir -p out
if ! part stub; then
  # The launchers the stub part writes into out and checks byte for byte, which the other
  # parts start from.
  cp expected.exe out/App.exe
  cp expected.exe out/found.exe
  cp attached.exe out/unbranded.exe
fi

# --- The stub from --stub.
if part stub; then
kvp bundle app --exe bin/App.exe -o out/App.exe --stub korvalin-stub.exe --quality 5 "${brand[@]}"
kv_expect_eq "--stub: exit status" 0 "$status"
kv_expect_eq "--stub: the note on the empty folder, nothing else on standard error" \
  "kvpack bundle: note: empty folder app/empty-folder is not packed (a package holds only files)" "$(tr '\\' / < err.txt)"
kv_expect_eq "--stub: one summary line" 1 \
  "$(grep -c -E '^3 files bundled into out.App\.exe with korvalin-stub\.exe, 0 from the cache, 3 entries checked: [0-9]+ bytes in, '"$(wc -c < out/App.exe | tr -d ' ')"' bytes out, ' out.txt)"
kv_check "--stub: the bytes of pack, attach and brand" cmp out/App.exe expected.exe
kv_expect_eq "--stub: no temporary left" "App.exe" "$(ls -A out)"
kvp bundle app --exe bin/App.exe -o out/unbranded.exe --stub korvalin-stub.exe --quality 5 \
  --app-id "Acme Portable"
kv_check "without branding options: the bytes of pack and attach" cmp out/unbranded.exe attached.exe
kvp verify out/App.exe
kv_expect_eq "the launcher passes verify, its settings first" \
  "0|app id: Acme Portable|name modes: off|3 entries OK" "$status|$(cut -d: -f1-2 out.txt | sed '$s/:.*//' | paste -sd '|')"

# A name of 250 bytes (a name may have 255): the temporary beside it keeps within 255
# bytes, cut between characters (Greek letters take two bytes each).
long=$(python3 -c 'print("\u03b1" * 123 + ".exe", end="")')
kvp bundle app --exe bin/App.exe -o "out/$long" --stub korvalin-stub.exe --quality 5 "${brand[@]}"
kv_expect_eq "-o a 250-byte name: exit status" 0 "$status"
kv_check "-o a 250-byte name: the bytes of pack, attach and brand" cmp "out/$long" expected.exe
rm -f "out/$long"

# --- The stream cache is on by default, in the user's cache folder: a second bundle takes
# every stream from there, with the same bytes; --no-cache and --quiet as for pack.
kvp bundle app --exe bin/App.exe -o out/cached.exe --stub korvalin-stub.exe --quality 5 "${brand[@]}"
kv_check "from the cache: the same launcher" cmp out/cached.exe expected.exe
kv_check "from the cache: every stream" grep -q ', 3 from the cache, ' out.txt
kv_check "the cache is the user's" test -n "$(cache_entries)"
kvp bundle app --exe bin/App.exe -o out/cached.exe --stub korvalin-stub.exe --quality 5 "${brand[@]}" \
  --no-cache --quiet
kv_expect_eq "--no-cache --quiet: status" 0 "$status"
kv_expect_eq "--quiet: no summary line" "" "$(cat out.txt)"
kv_check "--no-cache: the same launcher" cmp out/cached.exe expected.exe
rm out/cached.exe

# --- The stub beside kvpack, and in the install layout: a copy of kvpack finds it there.
mkdir -p beside install/bin install/share/korvalin
cp "$KVPACK" "beside/kvpack$exe_suffix"
cp korvalin-stub.exe beside/
cp "$KVPACK" "install/bin/kvpack$exe_suffix"
cp korvalin-stub.exe install/share/korvalin/
for where in beside install/bin; do
  rm -f out/found.exe
  kvp_tool "$where/kvpack$exe_suffix" bundle app --exe bin/App.exe -o out/found.exe --quality 5 "${brand[@]}"
  kv_expect_eq "stub found from $where: exit status" 0 "$status"
  kv_check "stub found from $where: the same launcher" cmp out/found.exe expected.exe
done

# --- A stub with a program of its own (a product launcher) takes a folder of
# configuration files alone; the program named must be the stub's.
"$native" pack app --exe bin/App.exe -o product.kvpkg --quality 5 2>/dev/null
python3 "$HERE/make_launcher.py" -o product-stub.exe --builtin product.kvpkg
mkdir -p config config-out
printf 'colour = blue\n' > config/settings.ini
printf 'licence key\n' > config/licence.txt
kvp bundle config --exe bin/App.exe -o config-out/configured.exe --stub product-stub.exe --app-id Configured
kv_expect_eq "configuration only: exit status" 0 "$status"
"$native" list config-out/configured.exe > list.txt
kv_expect_eq "configuration only: the overlay holds the two files and names the stub's program" \
  "overlay (KVPKG resource): 2 entries|executable: .\bin\App.exe" \
  "$(sed -n -E 's/^(overlay \(KVPKG resource\): 2 entries).*/\1/p; /^executable: /p' list.txt | tail -n 2 | paste -sd '|')"
"$native" pack config --exe bin/App.exe --base product-stub.exe -o config.kvpkg
"$native" detach config-out/configured.exe -o config-out/settings-stub.exe >/dev/null
"$native" attach config-out/settings-stub.exe config.kvpkg -o config-out/attached.exe >/dev/null
kv_check "configuration only: the bytes of pack --base and attach" cmp config-out/configured.exe config-out/attached.exe
kvp bundle config --exe bin/App.exe -o config-out/ghost.exe --stub korvalin-stub.exe --app-id Configured
kv_expect_eq "configuration only on the empty stub: exit status" 2 "$status"
kv_check "configuration only on the empty stub: the stub has no program" grep -q 'nor the program of the base package (it has none)' err.txt
kv_check "configuration only on the empty stub: no output" test ! -e config-out/ghost.exe
fi

# --- Refusals: one line, status 2 (1 for a failed check), nothing written, an earlier
# output untouched.
printf 'an earlier file\n' > out/earlier.exe
printf 'x' > one.txt
mkdir -p one && cp app/bin/App.exe one/App.exe

# refused NAME STATUS TOOL ARGS...: a bundle into out/earlier.exe that must fail.
refused() {
  local name=$1 expected=$2 tool=$3
  shift 3
  local id=(--app-id Acme)
  [ -z "${NO_APP_ID:-}" ] || id=()
  kvp_tool "$tool" bundle "$@" "${id[@]}" -o out/earlier.exe
  kv_expect_eq "$name: exit status" "$expected" "$status"
  [ "$expected" = 1 ] || kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: nothing on standard output" "" "$(cat out.txt)"
  kv_expect_eq "$name: the earlier file untouched, no temporary" "App.exe earlier.exe found.exe unbranded.exe" \
    "$(ls -A out | tr '\n' ' ' | sed 's/ $//')"
  kv_expect_eq "$name: the earlier file's bytes" "an earlier file" "$(cat out/earlier.exe)"
  [ -z "${KV_SHOW:-}" ] || cat err.txt
}
if part refusals; then
printf 'korvalin-not-pkg' > not-a-package.bin
python3 "$HERE/make_launcher.py" -o not-a-launcher.exe
python3 "$HERE/make_launcher.py" -o invalid-builtin.exe --builtin not-a-package.bin
# A built-in package whose entry's MD5 text is wrong: the launcher would refuse that file,
# and bundle's check finds it.
"$native" pack one --exe App.exe -o damaged.kvpkg --quality 5
python3 - damaged.kvpkg <<'EOF'
import sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
end = d.rindex(b'korvalin')
d[end - 32:end] = b'0' * 32  # the MD5 text of the last entry
open(path, 'wb').write(bytes(d))
EOF
python3 "$HERE/make_launcher.py" -o damaged-stub.exe --builtin damaged.kvpkg
mkdir -p lonely
cp "$KVPACK" "lonely/kvpack$exe_suffix"
refused "no stub anywhere" 2 "lonely/kvpack$exe_suffix" app --exe bin/App.exe
kv_check "no stub anywhere: the places looked at and --stub named" \
  grep -qE '^kvpack bundle: no stub: .*korvalin-stub\.exe or .*share.korvalin.korvalin-stub\.exe does not exist; give --stub <korvalin-stub\.exe>$' err.txt
refused "--stub missing" 2 "$KVPACK" app --exe bin/App.exe --stub no-such-stub.exe
refused "--stub not a launcher" 2 "$KVPACK" app --exe bin/App.exe --stub not-a-launcher.exe
kv_check "--stub not a launcher: said so" grep -q 'is not a launcher (it carries no built-in package)' err.txt
refused "--stub not a PE image" 2 "$KVPACK" app --exe bin/App.exe --stub empty.kvpkg
refused "--stub with an invalid built-in package" 2 "$KVPACK" app --exe bin/App.exe --stub invalid-builtin.exe
refused "missing folder" 2 "$KVPACK" no-such-folder --exe bin/App.exe --stub korvalin-stub.exe
refused "--exe not in the folder" 2 "$KVPACK" app --exe bin/Missing.exe --stub korvalin-stub.exe
refused "--exe not a program" 2 "$KVPACK" app --exe data/settings.ini --stub korvalin-stub.exe
# A real DLL (mingw-w64 links it), which a program loads and nothing starts.
mkdir -p dll-app
cp app/bin/App.exe dll-app/App.exe
printf 'int __declspec(dllexport) answer(void) { return 42; }\n' > answer.c
x86_64-w64-mingw32-gcc-posix -shared -o dll-app/zlib1.dll answer.c
refused "--exe a DLL" 2 "$KVPACK" dll-app --exe zlib1.dll --stub korvalin-stub.exe
kv_check "--exe a DLL: said so" grep -qF 'zlib1.dll is a DLL, not a program' err.txt
refused "bad --version" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --version 1.2
refused "--icon not an icon" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --icon app/data/settings.ini
kv_check "--icon not an icon: says what it is and what --icon takes" grep -qF \
  'settings.ini: text, not an icon; --icon takes a .ico file or a square PNG of at most 256 pixels' err.txt
python3 "$HERE/../e2e/brand_make_image.py" png wide.png 40 30
refused "--icon a PNG not square" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --icon wide.png
kv_check "--icon a PNG not square: its size" grep -qF 'wide.png: a PNG of 40x30 pixels, not square; --icon takes' err.txt
refused "unknown option" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --fast
# The name rule and the pairs Windows takes as one file, as pack applies them.
mkdir -p names-pair names-reserved
cp app/bin/App.exe names-pair/App.exe
cp app/bin/App.exe names-reserved/App.exe
printf '1' > names-pair/README.txt
printf '2' > names-pair/readme.txt
printf '3' > names-reserved/meta.toml
refused "two files that are one on Windows" 2 "$KVPACK" names-pair --exe App.exe --stub korvalin-stub.exe
kv_expect_eq "two files that are one on Windows: both named" \
  "kvpack bundle: names-pair/README.txt and names-pair/readme.txt are one file on Windows, which compares names ignoring letter case" \
  "$(tr '\\' / < err.txt)"
refused "a top-level meta.toml" 2 "$KVPACK" names-reserved --exe App.exe --stub korvalin-stub.exe
kv_check "a top-level meta.toml: named" grep -qF 'its entry name .\meta.toml is an unsafe path, which the launcher skips' err.txt
mkdir -p names-log
cp app/bin/App.exe names-log/App.exe
printf '4' > names-log/KORVALIN.LOG
refused "a top-level korvalin.log" 2 "$KVPACK" names-log --exe App.exe --stub korvalin-stub.exe
kv_check "a top-level korvalin.log: named" grep -qF 'its entry name .\KORVALIN.LOG is an unsafe path, which the launcher skips' err.txt
refused "a failed check" 1 "$KVPACK" app --exe bin/App.exe --stub damaged-stub.exe --quality 5
kv_expect_eq "a failed check: verify's line for the bad entry" \
  "kvpack bundle: built-in package: bad entry .\\App.exe: MD5 text 00000000000000000000000000000000 differs from the content's $(md5sum < app/bin/App.exe | cut -c1-32)" \
  "$(grep -v ': note: ' err.txt)"
# Refused after every file was compressed: the streams of this run leave the cache again,
# while an entry of an earlier run stays.
mkdir -p refused-cache
printf 'an earlier run' > refused-cache/0123456789abcdef0123456789abcdef-14-q4-w24-c1.br
refused "a failed check, with a cache" 1 "$KVPACK" app --exe bin/App.exe --stub damaged-stub.exe --quality 4 \
  --cache refused-cache
kv_expect_eq "a failed check, with a cache: no stream of the refused run left" \
  "0123456789abcdef0123456789abcdef-14-q4-w24-c1.br" "$(ls -A refused-cache)"
# An output that cannot be written: one line naming the fix before anything is compressed
# (no stream reaches the cache), and nothing left in the output's folder. A folder that
# refuses new files binds root only without the right to override permissions (setpriv),
# and only natively: under Wine files are opened by wineserver, which keeps that right.
mkdir -p out-checks/a-folder out-checks/read-only
chmod 555 out-checks/read-only
bound=()
[ "$(id -u)" != 0 ] || bound=(setpriv --bounding-set=-dac_override,-dac_read_search)
output_cases=(
  "-o into a missing folder|$KVPACK|out-checks/missing/App.exe|the folder out-checks/missing does not exist \(make it first\)"
  "-o a folder|$KVPACK|out-checks/a-folder|it is a folder \(name a file inside it\)"
)
if [ -n "$WINE_MODE" ] && [ ${#bound[@]} != 0 ]; then
  echo "note: bundle -o into a read-only folder not checked: root under Wine"
elif "${bound[@]}" sh -c ': > out-checks/read-only/probe' 2>/dev/null; then
  rm -f out-checks/read-only/probe
  echo "note: bundle -o into a read-only folder not checked: the folder takes new files all the same"
else
  bound_tool=$KVPACK
  if [ ${#bound[@]} != 0 ]; then
    printf '#!/bin/sh\nexec %s %q "$@"\n' "${bound[*]}" "$KVPACK" > kvpack-bound
    chmod +x kvpack-bound
    bound_tool=$KV_TMP/kvpack-bound
  fi
  output_cases+=("-o into a read-only folder|$bound_tool|out-checks/read-only/App.exe|the folder out-checks/read-only cannot be written to \(write the output elsewhere, or allow writing there\)")
fi
for entry in "${output_cases[@]}"; do
  IFS='|' read -r name tool output fix <<<"$entry"
  before=$(ls -AR out-checks)
  kvp_tool "$tool" bundle app --exe bin/App.exe -o "$output" --stub korvalin-stub.exe --cache out-cache --app-id Acme
  kv_expect_eq "$name: exit status" 2 "$status"
  kv_expect_eq "$name: one line on standard error" 1 "$(line_count err.txt)"
  kv_expect_eq "$name: names the fix" 1 "$(tr '\\' / < err.txt | grep -cxE -- "kvpack bundle: cannot write $output: $fix")"
  kv_expect_eq "$name: nothing compressed" 0 "$(find out-cache -type f 2>/dev/null | wc -l)"
  kv_expect_eq "$name: nothing left in the output's folder" "$before" "$(ls -AR out-checks)"
  [ -z "${KV_SHOW:-}" ] || cat err.txt
done
chmod 755 out-checks/read-only
kvp bundle app --exe bin/App.exe -o korvalin-stub.exe --stub korvalin-stub.exe --app-id Acme
kv_expect_eq "output is the stub: exit status" 2 "$status"
kv_check "output is the stub: said so" grep -q 'is the stub' err.txt
fi

# --- The launcher's settings. The app id names the install folder and must be one folder
# name the entry rule accepts; bundle takes --app-id, else --product-name, and goes without
# neither. Each refusal is one line naming the id and the rule, status 2, nothing written.
if part app_id; then
long_id=$(printf 'x%.0s' $(seq 1 129))
id_cases=(
  "|is empty"
  "..|begins or ends with a blank, or ends with a dot"
  "Acme.|begins or ends with a blank, or ends with a dot"
  "Acme |begins or ends with a blank, or ends with a dot"
  " Acme|begins or ends with a blank, or ends with a dot"
  "a\\b|holds '/' or '\\': an app id is one folder name"
  "a/b|holds '/' or '\\': an app id is one folder name"
  "$long_id|is longer than 128 bytes"
  "CON|is a name Windows keeps for a device"
  "lpt1.txt|is a name Windows keeps for a device"
  "meta.toml|is a name the launcher keeps for its own files"
  "Meta.TOML|is a name the launcher keeps for its own files"
)
for c in '<' '>' ':' '"' '?' '*' $'\t' $'\n' $'\x01'; do
  id_cases+=("a${c}b|holds a character Windows does not allow in a folder name")
done
for entry in "${id_cases[@]}"; do
  id=${entry%|*} rule=${entry##*|}
  shown=$(printf '%s' "$id" | sed 's/\t/\\x09/; s/\x01/\\x01/' | tr '\n' '#' | sed 's/#/\\x0a/')
  NO_APP_ID=1 refused "app id $shown" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --app-id "$id"
  kv_expect_eq "app id $shown: the id and the rule" "kvpack bundle: app id \"$shown\" $rule" "$(cut -c1-$((25 + ${#shown} + ${#rule})) err.txt)"
done
# Pipes cannot pass through the table above.
NO_APP_ID=1 refused "app id a|b" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe --app-id 'a|b'
kv_check "app id a|b: the id and the rule" grep -qF 'kvpack bundle: app id "a|b" holds a character Windows does not allow' err.txt
NO_APP_ID=1 refused "no app id" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe
kv_check "no app id: --app-id asked for" grep -qxF 'kvpack bundle: no app id: give --app-id <name> (the install folder %LOCALAPPDATA%\<name> keeps the application apart from others), or --product-name, which then serves as the app id' err.txt
NO_APP_ID=1 refused "a product name that is no app id" 2 "$KVPACK" app --exe bin/App.exe --stub korvalin-stub.exe \
  --product-name "Acme: Portable"
kv_expect_eq "a product name that is no app id: said so, --app-id asked for" \
  "kvpack bundle: the product name \"Acme: Portable\" cannot be the app id: it holds a character Windows does not allow in a folder name (a control character or one of < > : \" | ? *); pass --app-id <name>" \
  "$(cat err.txt)"
fi

# settings_of FILE: the settings lines that list shows last for a launcher.
settings_of() { kvp list "$1"; tail -n 2 out.txt | paste -sd '|'; }
if part settings; then
mkdir -p settings
kvp bundle app --exe bin/App.exe -o settings/named.exe --stub korvalin-stub.exe --quality 5 \
  --product-name "Acme: Portable" --app-id acme-tool --name-modes
kv_expect_eq "--app-id beside a product name that is no app id: exit status" 0 "$status"
kv_expect_eq "--app-id and --name-modes: list shows them" "app id: acme-tool|name modes: on" "$(settings_of settings/named.exe)"
kv_expect_eq "--product-name as the app id, name modes off: list shows them" \
  "app id: Acme Portable|name modes: off" "$(settings_of out/App.exe)"
kvp verify settings/named.exe
kv_expect_eq "verify shows them" "0|app id: acme-tool|name modes: on" "$status|$(head -n 2 out.txt | paste -sd '|')"
kv_expect_eq "the stub has none: the defaults" "app id: none, the install folder is named for the program|name modes: on" \
  "$(settings_of korvalin-stub.exe)"

# Every other rewrite keeps the settings resource byte for byte: attach, detach, brand, and
# a signed launcher's signature dropped by attach --strip-signature.
. "$HERE/../e2e/sign_lib.sh"
kv_sign_init
"$native" pack one --exe App.exe -o other.kvpkg --quality 5 2>/dev/null
kvp attach out/App.exe other.kvpkg -o settings/attached.exe
kv_expect_eq "attach keeps the settings" "0 app id: Acme Portable|name modes: off" "$status $(settings_of settings/attached.exe)"
kvp detach out/App.exe -o settings/detached.exe
kv_expect_eq "detach keeps the settings" "0 app id: Acme Portable|name modes: off" "$status $(settings_of settings/detached.exe)"
kvp brand out/App.exe -o settings/branded.exe --version 3.1.0 --product-name "Another Name"
kv_expect_eq "brand keeps the settings" "0 app id: Acme Portable|name modes: off" "$status $(settings_of settings/branded.exe)"
kv_check "signing the bundle" kv_sign out/App.exe settings/signed.exe
kvp attach settings/signed.exe other.kvpkg -o settings/unsigned.exe --strip-signature
kv_expect_eq "attach --strip-signature keeps the settings" "0 app id: Acme Portable|name modes: off" \
  "$status $(settings_of settings/unsigned.exe)"
fi
kv_finish
