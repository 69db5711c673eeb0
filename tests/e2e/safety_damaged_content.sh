#!/usr/bin/env bash
# Content that decodes to other bytes than its MD5 text names (one byte of a stored
# meta-block flipped) is never installed: a new file stays missing, an older good file
# stays as it was, and each run prints "damaged entry <name>: expected <MD5 text>,
# decoded <MD5 of the decoded content>" again. The damaged new version of a file arrives
# in a package resource on the same stamp, so it meets version A on a refresh. An entry
# whose MD5 text is right but upper case is installed (and rewritten by every refresh,
# which compares digest texts as they are).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
. "$(dirname "$0")/safety_lib.sh"
launcher=$(realpath "$1")
kvpack=$2
make_package=$3
safety_packages=$4
content=$(realpath "$5")
kv_init
fault_init keeper
work=$KV_TMP/work
mkdir -p "$work"
cd "$work"
folder=$FAULT_FOLDER
win_folder=$(kv_winpath "$folder")

damaged_line() {  # NAME CONTENT_FILE
  echo "damaged entry $1: expected $(kv_md5 "$2"), decoded $("$FAULT_PYTHON" "$safety_packages" damaged-md5 "$2")"
}
fresh_line=$(damaged_line '.\data\fresh.dat' "$content/content-fresh.txt")
app_line=$(damaged_line '.\data\app.dat' "$content/content-b.txt")
upper_text="an entry whose MD5 text is in upper case"
upper_md5=$(printf '%s' "$upper_text" | md5sum | cut -d' ' -f1)
upper_lines="writing $win_folder\\.\\upper.txt
${upper_md5^^} -> $upper_md5"
damaged_lines() { grep -a '^damaged entry ' "$KV_TMP/err" || true; }
data_items() { (cd "$folder/data" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' '); }

kv_run_launcher "$launcher"
kv_expect_eq "full install: exit status" 0 "$KV_STATUS"
kv_expect_eq "full install: the damaged entry's line" "$fresh_line" "$(damaged_lines)"
kv_check "full install: version A installed" cmp "$content/content-a.txt" "$folder/data/app.dat"
kv_expect_eq "full install: the damaged file not created" "app.dat " "$(data_items)"
kv_expect_eq "full install: the upper-case entry installed" "$upper_text" "$(cat "$folder/upper.txt" 2>&1)"
kv_expect_eq "full install: the entry after it installed" "the entry after the damaged one" \
  "$(cat "$folder/after.txt" 2>&1)"

kv_run_launcher "$launcher"
kv_expect_eq "refresh: exit status" 0 "$KV_STATUS"
kv_expect_eq "refresh: the damaged entry tried again" "$fresh_line" "$(damaged_lines)"
kv_expect_eq "refresh: lines" "skip .\\Keeper.exe
skip .\\data\\app.dat
$upper_lines
skip .\\after.txt" "$(kv_install_lines)"
kv_expect_eq "refresh: still no damaged file" "app.dat " "$(data_items)"
kv_expect_eq "refresh: the upper-case entry still there" "$upper_text" "$(cat "$folder/upper.txt" 2>&1)"

# Version B of app.dat, damaged, in a package resource: the refresh finds A's digest
# differs, decodes B, sees the damage and leaves A.
"$FAULT_PYTHON" "$make_package" -o "$work/resource.kvpkg" --exe '.\Keeper.exe' \
  "!flipped:.\\data\\app.dat=@$content/content-b.txt" '.\data\new.txt=an ordinary file of the resource'
"$kvpack" attach "$launcher" "$work/resource.kvpkg" -o "$work/with-resource.exe" >/dev/null
a_state=$(stat -c '%s %y %a' "$folder/data/app.dat")
for run in "damaged version B" "damaged version B again"; do
  kv_run_launcher "$work/with-resource.exe"
  kv_expect_eq "$run: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$run: lines of both damaged entries" "$fresh_line
$app_line" "$(damaged_lines)"
  kv_expect_eq "$run: announced" "writing $win_folder\\.\\data\\app.dat
$(kv_md5 "$content/content-b.txt") -> $(kv_md5 "$content/content-a.txt")" \
    "$(kv_install_lines | grep -A1 -F 'app.dat' || true)"
  kv_check "$run: version A stays" cmp "$content/content-a.txt" "$folder/data/app.dat"
  kv_expect_eq "$run: version A untouched" "$a_state" "$(stat -c '%s %y %a' "$folder/data/app.dat")"
  kv_expect_eq "$run: the resource's ordinary file" "an ordinary file of the resource" \
    "$(cat "$folder/data/new.txt" 2>&1)"
  kv_expect_eq "$run: nothing else in data" "app.dat new.txt " "$(data_items)"
done
kv_finish
