#!/usr/bin/env bash
# kvpack and the names the launcher would skip end to end: verify reports each entry whose
# name is unsafe, Windows cannot hold, or is one file on Windows with another (exit status
# 1, the name escaped); attach refuses such a package; list shows display controls
# escaped; program paths the launcher refuses to start; pack refuses such names.
#
#   names_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures
mkdir -p bad-out
O=bad-out/out.kvpkg

# --- Names the launcher would skip, and program paths it would refuse to start (the
# path-safety rule, safe_relative_components): verify reports each entry (exit status 1),
# with its name escaped (control characters as \xNN, bidirectional controls as \uNNNN).
package_tool rename pkg.kvpkg unsafe-names.kvpkg --name '.\A' '.\a:b' --name '.\b' $'.\\x\ny' \
  --name '.\B.txt' '.\NUL.txt' --name '.\empty.txt' '.\. .\empty.txt' \
  --name '.\.hidden' $'.\\invoice\xe2\x80\xaetxt.exe:' --name '.\assets\part1.txt' '.\'
kvp verify unsafe-names.kvpkg
kv_expect_eq "verify: names the launcher skips, exit status" 1 "$status"
kv_expect_eq "verify: names the launcher skips, one line each" 6 "$(line_count err.txt)"
for name in '.\a:b' '.\x\x0ay' '.\NUL.txt' '.\. .\empty.txt' '.\invoice\u202etxt.exe:'; do
  kv_check "verify: unsafe name $name reported" \
    grep -qxF "kvpack verify: package: bad entry $name: an unsafe path, which the launcher skips" err.txt
done
kv_check "verify: a name that names no file reported" \
  grep -qxF 'kvpack verify: package: bad entry .\: names no file, which the launcher cannot write' err.txt

# Names Windows cannot hold as written, or the launcher keeps for itself: verify reports
# each (exit status 1), attach refuses the package naming the first.
package_tool rename pkg.kvpkg windows-names.kvpkg --name '.\A' '.\q"uote.txt' --name '.\b' '.\st*r?.txt' \
  --name '.\B.txt' '.\notes.txt.' --name '.\empty.txt' $'.\\plugins.txt\xc2\xa0' --name '.\.hidden' '.\META.toml' \
  --name '.\assets\part1.txt' '.\assets\~korvalin-partial.tmp'
kvp verify windows-names.kvpkg
kv_expect_eq "verify: names Windows cannot hold, exit status" 1 "$status"
kv_expect_eq "verify: names Windows cannot hold, one line each" 6 "$(line_count err.txt)"
for name in '.\q"uote.txt' '.\st*r?.txt' '.\notes.txt.' $'.\\plugins.txt\xc2\xa0' '.\META.toml' '.\assets\~korvalin-partial.tmp'; do
  kv_check "verify: $name reported" \
    grep -qxF "kvpack verify: package: bad entry $name: an unsafe path, which the launcher skips" err.txt
done
expect_bad "attach: names Windows cannot hold" attach fake-launcher.exe windows-names.kvpkg -o bad-out/out.exe
kv_check "attach: names Windows cannot hold, the first named" \
  grep -qF "windows-names.kvpkg: its entry .\\META.toml is an unsafe path, which the launcher skips" err.txt
# Entries that are one file on Windows, or a file where another needs a folder: one line a pair.
package_tool rename pkg.kvpkg windows-pairs.kvpkg --name '.\A' '.\README.txt' --name '.\b' '.\readme.TXT' \
  --name '.\B.txt' '.\Docs' --name '.\empty.txt' '.\docs\x.txt' \
  --name '.\assets\part1.txt' $'.\\\xce\x9f\xce\x94\xce\x9f\xce\xa3\\a.txt' \
  --name '.\assets\part2.txt' $'.\\\xce\xbf\xce\xb4\xce\xbf\xcf\x82\\A.txt'
kvp verify windows-pairs.kvpkg
kv_expect_eq "verify: entries that are one Windows file, exit status" 1 "$status"
kv_expect_eq "verify: entries that are one Windows file, one line a pair" 3 "$(line_count err.txt)"
one_file='are one file on Windows, which compares names ignoring letter case'
for pair in ".\\README.txt and .\\readme.TXT $one_file" \
  $'.\\\xce\x9f\xce\x94\xce\x9f\xce\xa3\\a.txt and .\\\xce\xbf\xce\xb4\xce\xbf\xcf\x82\\A.txt '"$one_file" \
  '.\Docs and .\docs\x.txt cannot both be on Windows: the first is a file where the second needs a folder (Windows compares names ignoring letter case)'; do
  kv_check "verify: pair reported: $pair" grep -qxF "kvpack verify: package: bad entries $pair" err.txt
done
expect_bad "attach: entries that are one Windows file" attach fake-launcher.exe windows-pairs.kvpkg -o bad-out/out.exe
kv_check "attach: entries that are one Windows file, both named" grep -qF "windows-pairs.kvpkg: its entries .\\" err.txt

# list shows the characters that reorder or break displayed text escaped, and only those.
package_tool rename pkg.kvpkg display.kvpkg --name '.\A' $'.\\invoice\xe2\x80\xaetxt.exe' \
  --name '.\b' $'.\\\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8e' --name '.\B.txt' $'.\\a\xe2\x80\x8fb\xd8\x9c\xe2\x80\xaa' \
  --name '.\empty.txt' $'.\\line\xe2\x80\xa8break\xe2\x80\xa9.txt' --exe $'.\\bin\\\xe2\x80\xaeProg.exe'
kvp list display.kvpkg
kv_expect_eq "list: names with display controls, exit status" 0 "$status"
for name in '.\invoice\u202etxt.exe' '.\\u2066x\u2069\u200e' '.\a\u200fb\u061c\u202a' '.\line\u2028break\u2029.txt'; do
  kv_expect_eq "list: $name escaped" 1 "$(listed_names out.txt | grep -cxF "$name")"
done
kv_expect_eq "list: the program path escaped" 'executable: .\bin\\u202eProg.exe' "$(tail -n 1 out.txt)"
kv_expect_eq "list: nothing else escaped" 0 "$(listed_names out.txt | grep -v '\\u' | grep -c '\\[ux]' || true)"
kvp verify display.kvpkg
kv_expect_eq "verify: display controls alone are safe names" 0 "$status"

for exe in '..\evil.exe' 'C:\evil.exe' '.\sub\CON' $'.\\a\x01.exe' '.\' '' ' '; do
  package_tool rename solo.kvpkg exe-case.kvpkg --exe "$exe"
  kvp verify exe-case.kvpkg
  kv_expect_eq "verify: program path '$exe', exit status 1" 1 "$status"
  kv_expect_eq "verify: program path '$exe', one line" 1 "$(line_count err.txt)"
  kv_check "verify: program path '$exe', the launcher would not start it" \
    grep -qE "^kvpack verify: package: the program path '.*' (is unsafe|names no file); the launcher refuses to start it\$" err.txt
  # attach refuses such a package (a blank path with its own message).
  expect_bad "attach: program path '$exe'" attach fake-launcher.exe exe-case.kvpkg -o bad-out/out.exe
  kv_check "attach: program path '$exe', says why" grep -qE 'the program path .* (is unsafe|names no file)|executable path is blank' err.txt
done

if [ -z "$WINE_MODE" ]; then
  # Names the launcher would skip cannot be packed: one line naming the file, escaped.
  # The folder of each case, the file inside it, and how the line names it.
  unsafe_dirs=(lf tab colon device device-folder dots dots-folder bidi-colon)
  unsafe_files=($'a\nb.txt' $'a\tb.txt' a:b.txt nul.txt CON/x.txt '. .' .../x.txt $'\xe2\x80\xae:x')
  unsafe_shown=('.\a\x0ab.txt' '.\a\x09b.txt' '.\a:b.txt' '.\nul.txt' '.\CON\x.txt' '.\. .' '.\...\x.txt' '.\\u202e:x')
  for i in "${!unsafe_dirs[@]}"; do
    dir=names/${unsafe_dirs[$i]}
    mkdir -p "$dir/$(dirname "${unsafe_files[$i]}")"
    fake_program "$dir/ok.exe"
    printf 'x' > "$dir/${unsafe_files[$i]}"
    expect_bad "pack: unsafe name (${unsafe_dirs[$i]})" pack "$dir" --exe ok.exe -o $O
    kv_check "pack: unsafe name (${unsafe_dirs[$i]}): named" \
      grep -qF "${unsafe_shown[$i]} is an unsafe path, which the launcher skips" err.txt
  done
  # The names Windows cannot hold as written, or the launcher keeps for itself, as Linux
  # lets them be made: "case;file;the name as the line shows it".
  windows_cases=(
    'quote;q"uote.txt;.\q"uote.txt'
    'wildcards;st*r?.txt;.\st*r?.txt'
    'angles;a<b>.txt;.\a<b>.txt'
    'pipe;sub/p|pe.txt;.\sub\p|pe.txt'
    'trailing dot;notes.txt.;.\notes.txt.'
    'trailing dot, folder;dir./x.txt;.\dir.\x.txt'
    $'no-break space;plugins.txt\xc2\xa0;.\\plugins.txt\xc2\xa0'
    'leading blank; lead.txt;.\ lead.txt'
    'top-level meta.toml;meta.toml;.\meta.toml'
    'top-level META.TOML folder;META.TOML/x.txt;.\META.TOML\x.txt'
    'partial file of meta.toml;~korvalin-meta.tmp;.\~korvalin-meta.tmp'
    'top-level korvalin.log;korvalin.log;.\korvalin.log'
    'top-level Korvalin.Log folder;Korvalin.Log/x.txt;.\Korvalin.Log\x.txt'
    'partial file;sub/~korvalin-partial.tmp;.\sub\~korvalin-partial.tmp'
    'partial file as a folder;~Korvalin-Partial.TMP/x.txt;.\~Korvalin-Partial.TMP\x.txt'
  )
  for c in "${windows_cases[@]}"; do
    IFS=';' read -r name file shown <<<"$c"
    dir="names/windows-${name//[^a-zA-Z.]/-}"
    mkdir -p "$dir/$(dirname "$file")"
    fake_program "$dir/ok.exe"
    printf 'x' > "$dir/$file"
    expect_bad "pack: $name" pack "$dir" --exe ok.exe -o $O
    kv_check "pack: $name: named" grep -qF "its entry name $shown is an unsafe path, which the launcher skips" err.txt
  done
  # Two files that are one on Windows (letter case by Windows' rule, any sigma alike), or a
  # file where another needs a folder: "case;first file;second file;the line's end".
  one_file='are one file on Windows, which compares names ignoring letter case'
  pair_cases=(
    "letter case;README.txt;readme.txt;$one_file"
    "greek;ΟΔΟΣ/a.txt;οδοσ/a.txt;$one_file"
    "sigmas;Σ.txt;ς.txt;$one_file"
    'file and folder;Docs;docs/x.txt;cannot both be on Windows: the first is a file where the second needs a folder (Windows compares names ignoring letter case)'
  )
  for c in "${pair_cases[@]}"; do
    IFS=';' read -r name first second how <<<"$c"
    dir="names/pair-${name// /-}"
    mkdir -p "$dir/$(dirname "$first")" "$dir/$(dirname "$second")"
    fake_program "$dir/ok.exe"
    printf '1' > "$dir/$first"
    printf '2' > "$dir/$second"
    expect_bad "pack: $name pair" pack "$dir" --exe ok.exe -o $O
    kv_expect_eq "pack: $name pair: both named" "kvpack pack: $dir/$first and $dir/$second $how" "$(cat err.txt)"
  done
  # What Windows keeps apart packs: ß and ss, the launcher's top-level names below the top.
  mkdir -p names/apart/sub
  fake_program names/apart/ok.exe
  printf '1' > names/apart/straße.txt
  printf '2' > names/apart/strasse.txt
  printf '3' > names/apart/sub/meta.toml
  printf '4' > names/apart/meta.toml.txt
  printf '5' > names/apart/sub/korvalin.log
  kvp pack names/apart --exe ok.exe -o apart.kvpkg
  kv_expect_eq "pack: names Windows keeps apart, exit status" 0 "$status"
  kvp verify apart.kvpkg
  kv_expect_eq "verify: names Windows keeps apart, exit status" 0 "$status"

  mkdir -p names/exe-colon names/exe-control
  fake_program 'names/exe-colon/ab:c.exe'
  expect_bad "pack: program path with ':'" pack names/exe-colon --exe ab:c.exe -o $O
  kv_check "pack: program path with ':': says why" \
    grep -qxF "kvpack pack: the program path '.\\ab:c.exe' is unsafe; the launcher refuses to start it" err.txt
  fake_program names/exe-control/$'\x01run.exe'
  expect_bad "pack: program path with a control character" pack names/exe-control --exe $'\x01run.exe' -o $O
  kv_check "pack: program path with a control character: says why" \
    grep -qxF "kvpack pack: the program path '.\\\\x01run.exe' is unsafe; the launcher refuses to start it" err.txt
fi

kv_finish
