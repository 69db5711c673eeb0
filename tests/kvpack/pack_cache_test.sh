#!/usr/bin/env bash
# kvpack pack's stream cache end to end: a file whose content and settings are unchanged
# is taken from the cache and the package has the same bytes with the cache, without it
# and from it; entries that fail the check are not used and are replaced; a cache folder
# that cannot be made or written is a warning; packs at once share a folder (a killed pack:
# kill_test.sh).
#
#   pack_cache_test.sh --kvpack <kvpack> [--checker <kvpack_unpack_check>]
#                  [--wine --reference <native kvpack>]
#
# With --wine the tool is a kvpack.exe run under Wine (see lib.sh).
. "$(dirname "$0")/lib.sh" "$@"

package_fixtures

# --- The stream cache: a file whose content and settings are unchanged is taken from the
# cache, and the package has the same bytes with the cache, without it and from it.
# cache_entries FOLDER: the complete entries in a cache folder; temporaries: the others.
cache_entries() { find "$1" -maxdepth 1 -name '*.br' | wc -l; }
temporaries() { find "$1" -maxdepth 1 ! -name '*.br' -type f | wc -l; }
distinct=$(find app -type f -exec md5sum {} + | cut -c1-32 | sort -u | wc -l)
# pack_ok NAME ARGS...: a run of the packer that must succeed and say nothing on standard
# error but the note on the empty folder.
pack_ok() {
  local name=$1
  shift
  kvp "$@"
  kv_expect_eq "$name: exit status" 0 "$status"
  kv_expect_eq "$name: nothing on standard error" "" "$(besides_notes err.txt)"
}
pack_ok "cache, cold" pack app --exe bin/Prog.exe -o cache-cold.kvpkg --cache cache
kv_check "cache, cold: nothing from the cache" grep -qE "^$files files packed, 0 from the cache: " out.txt
kv_expect_eq "cache, cold: one entry per distinct content" "$distinct" "$(cache_entries cache)"
kv_expect_eq "cache, cold: no temporary left" 0 "$(temporaries cache)"
pack_ok "cache, warm" pack app --exe bin/Prog.exe -o cache-warm.kvpkg --cache=cache
kv_check "cache, warm: every file from the cache" grep -qE "^$files files packed, $files from the cache: " out.txt
pack_ok "--no-cache" pack app --exe bin/Prog.exe -o cache-off.kvpkg --cache cache --no-cache
kv_check "--no-cache: no cache in the summary" grep -qE "^$files files packed: " out.txt
for f in cache-cold cache-warm cache-off; do
  kv_check "cache: $f.kvpkg has the bytes of a pack without a cache" cmp -s pkg.kvpkg $f.kvpkg
done
pack_ok "--no-cache first" pack app --exe bin/Prog.exe -o cache-off2.kvpkg --no-cache --cache unused-cache
kv_check "--no-cache before --cache: no cache folder made" test ! -e unused-cache
pack_ok "cache, quality 3" pack app --exe bin/Prog.exe -o cache-q3.kvpkg --cache cache --quality 3
kv_check "cache: another quality takes nothing from the cache" grep -qE "^$files files packed, 0 from the cache: " out.txt
pack_ok "quality 3" pack app --exe bin/Prog.exe -o cache-q3-fresh.kvpkg --quality 3
kv_check "cache: another quality, the bytes of a fresh pack" cmp -s cache-q3.kvpkg cache-q3-fresh.kvpkg

# One file changed: only that file is compressed again.
cp -r app app-edit
echo "one more line" >> app-edit/assets/numbers.txt
pack_ok "cache, one file changed" pack app-edit --exe bin/Prog.exe -o edit-cached.kvpkg --cache cache
kv_check "cache, one file changed: every other file from the cache" \
  grep -qE "^$files files packed, $((files - 1)) from the cache: " out.txt
pack_ok "one file changed, no cache" pack app-edit --exe bin/Prog.exe -o edit-fresh.kvpkg
kv_check "cache, one file changed: the bytes of a fresh pack" cmp -s edit-cached.kvpkg edit-fresh.kvpkg

# Entries that fail the check (decode completely to the content's size and MD5) are not
# used, and are replaced: one cut short, one overwritten with other bytes, and one that
# holds another file's valid stream.
cache_entry() { ls cache/"$(md5sum < "$1" | cut -c1-32)-$(size_of "$1")"-q11-*.br; }
cut_short=$(cache_entry app/assets/numbers.txt)
head -c 100 "$cut_short" > cut.tmp && mv cut.tmp "$cut_short"
printf 'not a stream at all' > "$(cache_entry app/assets/part1.txt)"
cp "$(cache_entry app/assets/part3.txt)" "$(cache_entry app/assets/part2.txt)"
pack_ok "cache, bad entries" pack app --exe bin/Prog.exe -o cache-bad.kvpkg --cache cache
kv_check "cache, bad entries: not used" grep -qE "^$files files packed, $((files - 3)) from the cache: " out.txt
kv_check "cache, bad entries: the bytes of a pack without a cache" cmp -s pkg.kvpkg cache-bad.kvpkg
pack_ok "cache, bad entries replaced" pack app --exe bin/Prog.exe -o cache-repaired.kvpkg --cache cache
kv_check "cache, bad entries: replaced" grep -qE "^$files files packed, $files from the cache: " out.txt

# An entry whose stream announces a larger window than the pack's is not used either (the
# launcher would need that window's memory to decode it), and is replaced: the window-24
# stream of a file planted under its window-16 name.
pack_ok "window 16" pack app --exe bin/Prog.exe -o w16-fresh.kvpkg --window 16
pack_ok "cache, window 16" pack app --exe bin/Prog.exe -o w16-cold.kvpkg --window 16 --cache cache
kv_check "cache, window 16: the bytes of a pack without a cache" cmp -s w16-fresh.kvpkg w16-cold.kvpkg
wide=$(ls cache/"$(md5sum < app/assets/numbers.txt | cut -c1-32)-$(size_of app/assets/numbers.txt)"-q11-w24-*.br)
# Its first four bits: "1" and WBITS - 17 = 7.
kv_expect_eq "cache: the planted stream announces a 16 MiB window (WBITS 24)" 15 \
  "$(( 0x$(od -An -tx1 -N1 "$wide" | tr -d ' ') & 15 ))"
cp "$wide" "${wide/-w24-/-w16-}"
pack_ok "cache, a larger window planted" pack app --exe bin/Prog.exe -o w16-planted.kvpkg --window 16 --cache cache
kv_check "cache, a larger window planted: not used" grep -qE "^$files files packed, $((files - 1)) from the cache: " out.txt
kv_check "cache, a larger window planted: the bytes of a pack without a cache" cmp -s w16-fresh.kvpkg w16-planted.kvpkg
pack_ok "cache, a larger window replaced" pack app --exe bin/Prog.exe -o w16-repaired.kvpkg --window 16 --cache cache
kv_check "cache, a larger window: replaced" grep -qE "^$files files packed, $files from the cache: " out.txt

# A cache folder that cannot be made: one warning line, and the pack goes on.
kvp pack app --exe bin/Prog.exe -o cache-unusable.kvpkg --cache app/empty.txt/cache
kv_expect_eq "cache folder under a file: exit status 0" 0 "$status"
kv_expect_eq "cache folder under a file: one warning line" 1 "$(besides_notes err.txt | line_count /dev/stdin)"
kv_check "cache folder under a file: says so" grep -q '^kvpack pack: warning: the stream cache .*empty.txt' err.txt
kv_check "cache folder under a file: the package all the same" cmp -s pkg.kvpkg cache-unusable.kvpkg

# Packs running at once share one cache folder: each writes complete entries only.
runner=()
[ -z "$WINE_MODE" ] || runner=("$KV_ROOT/scripts/wine-run")
for i in 1 2 3; do
  timeout 240 "${runner[@]}" "$KVPACK" pack app --exe bin/Prog.exe -o shared$i.kvpkg --cache shared-cache \
    >shared$i.out 2>shared$i.err &
done
wait
for i in 1 2 3; do
  kv_check "cache shared by packs at once: pack $i wrote the same bytes" cmp -s pkg.kvpkg shared$i.kvpkg
  kv_expect_eq "cache shared by packs at once: pack $i said nothing on standard error" "" "$(besides_notes shared$i.err)"
done
kv_expect_eq "cache shared by packs at once: one entry per distinct content" "$distinct" "$(cache_entries shared-cache)"
kv_expect_eq "cache shared by packs at once: no temporary left" 0 "$(temporaries shared-cache)"

if [ -z "$WINE_MODE" ]; then
  kvpack_copy
  # A cache folder the packer may not write to: one warning line, the pack goes on.
  mkdir -p ro-cache ro-out
  chmod 555 ro-cache
  chmod 777 ro-out
  set +e; as_user ./kvpack-copy pack app --exe bin/Prog.exe -o ro-out/p.kvpkg --cache ro-cache >out.txt 2>err.txt
  status=$?; set -e
  kv_expect_eq "cache folder not writable: exit status 0" 0 "$status"
  kv_expect_eq "cache folder not writable: one warning line" 1 "$(besides_notes err.txt | line_count /dev/stdin)"
  kv_check "cache folder not writable: says so" grep -q '^kvpack pack: warning: .*ro-cache' err.txt
  kv_check "cache folder not writable: the package all the same" cmp -s pkg.kvpkg ro-out/p.kvpkg
  kv_expect_eq "cache folder not writable: nothing in it" "" "$(ls -A ro-cache)"
fi

kv_finish
