#!/usr/bin/env bash
# The launcher imports statically only DLLs on Windows 7's KnownDLLs list (which Windows
# always loads from System32), and only functions that Windows 7 SP1 without updates has.
# Anything newer is looked up at run time. A new import fails this test until it has been
# checked against Windows 7 and added to the list.
#   hardening_imports.sh LAUNCHER ALLOWED_IMPORTS_FILE
set -euo pipefail
launcher=$1 allowed=$2
known_dlls="advapi32 clbcatq comdlg32 difxapi gdi32 iertutil imagehlp imm32 kernel32 lpk msctf msvcrt normaliz
nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi urlmon user32 usp10 wininet wldap32 ws2_32 ntdll"
imports=$(x86_64-w64-mingw32-objdump -p "$launcher" |
  awk '/DLL Name:/ { dll = tolower($3); next }
       /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll "!" $3 }' | sort -u)
[ -f "$allowed" ] || { echo "no such list: $allowed"; echo "0 passed, 1 failed"; exit 1; }
[ -n "$imports" ] || { echo "no imports read from $launcher"; echo "0 passed, 1 failed"; exit 1; }
fails=0 passes=0
for dll in $(echo "$imports" | cut -d'!' -f1 | sort -u); do
  if echo " $known_dlls " | tr '\n' ' ' | grep -q " ${dll%.dll} "; then passes=$((passes + 1)); else
    echo "FAILED: $dll is not a known DLL; load it at run time from System32"; fails=$((fails + 1)); fi
done
while read -r import; do
  if grep -qxF "$import" "$allowed"; then passes=$((passes + 1)); else
    echo "FAILED: $import is not on the list of checked Windows 7 imports"; fails=$((fails + 1)); fi
done <<<"$imports"
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
