#!/usr/bin/env bash
# kvpack's stream cache and output temporaries end to end: --cache-limit keeps a cache
# folder within its size, the least recently used entries (an entry used is touched)
# removed first; --cache-limit 0 is no cache; a bad --cache-limit is refused before any
# work; `kvpack cache clear` removes the cache's entries and nothing else; the next write
# of an output removes the temporary an interrupted write of it left (its kvpack no longer
# running), and no other file of a similar name.
#
#   cache_test.sh --kvpack <kvpack> [--wine]
. "$(dirname "$0")/lib.sh" "$@"

# entry_of FILE [FOLDER]: the cache entry of FILE's content in FOLDER (default cache), if any.
entry_of() { ls "${2:-cache}/$(md5sum < "$1" | cut -c1-32)-$(size_of "$1")"-q1-*.br 2>/dev/null || true; }
# A process id that no system gives (above Linux's largest, past what Windows hands out).
NO_PROCESS=2147483000

# --- Four files of 100 kB that do not shrink (each entry takes its size and a few bytes).
mkdir -p lru lru2
python3 "$HERE/../e2e/fake_program.py" lru/App.exe 'the application'
for f in a b c; do head -c 100000 /dev/urandom > lru/$f.bin; done
kvp pack lru --exe App.exe -o lru.kvpkg --quality 1 --cache cache
kv_expect_eq "cold: exit status" 0 "$status"
kv_expect_eq "cold: an entry per file" 4 "$(find cache -type f | wc -l)"
# Used three days, two days and a day ago; the program today.
touch -d '3 days ago' "$(entry_of lru/a.bin)"
touch -d '2 days ago' "$(entry_of lru/b.bin)"
touch -d '1 day ago' "$(entry_of lru/c.bin)"
# A pack that uses b and the program (touching them) and adds d, within 250 KiB: the
# entries take about 400 kB, so a (the oldest) and then c go, and b stays, though older
# than c before this run.
cp lru/App.exe lru/b.bin lru2/
head -c 100000 /dev/urandom > lru2/d.bin
kvp pack lru2 --exe App.exe -o lru2.kvpkg --quality 1 --cache cache --cache-limit 250K
kv_expect_eq "--cache-limit 250K: exit status" 0 "$status"
kv_check "--cache-limit 250K: b and the program from the cache" grep -qE '^3 files packed, 2 from the cache: ' out.txt
kv_expect_eq "--cache-limit 250K: the least recently used gone (a, then c)" "gone gone" \
  "$([ -z "$(entry_of lru/a.bin)" ] && echo gone) $([ -z "$(entry_of lru/c.bin)" ] && echo gone)"
kv_check "--cache-limit 250K: b stays (used in this run)" test -n "$(entry_of lru/b.bin)"
kv_check "--cache-limit 250K: d stays (stored in this run)" test -n "$(entry_of lru2/d.bin)"
kv_check "--cache-limit 250K: the program stays" test -n "$(entry_of lru/App.exe)"
kv_check "--cache-limit 250K: the entries within it" \
  test "$(find cache -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')" -le 256000
# A stream larger than the limit is not kept at all.
kvp pack lru --exe App.exe -o lru.kvpkg --quality 1 --cache tiny-cache --cache-limit 50000
kv_expect_eq "--cache-limit below a stream: exit status" 0 "$status"
kv_expect_eq "--cache-limit below a stream: only the program kept" "$(basename "$(entry_of lru/App.exe tiny-cache)")" \
  "$(ls tiny-cache)"

# --- --cache-limit 0: no cache, not even a folder.
kvp pack lru --exe App.exe -o lru0.kvpkg --quality 1 --cache zero-cache --cache-limit 0
kv_expect_eq "--cache-limit 0: exit status" 0 "$status"
kv_check "--cache-limit 0: no cache in the summary" grep -qE '^4 files packed: ' out.txt
kv_check "--cache-limit 0: no cache folder" test ! -e zero-cache
kv_check "--cache-limit 0: the same package" cmp lru.kvpkg lru0.kvpkg

# --- Bad --cache-limit values: one usage line, status 2, nothing written or made, for pack
# and bundle alike.
for value in abc -1 1.5G 2X 2GG '' 18446744073709551616 17179869184G; do
  for command in pack bundle; do
    mkdir -p bad-out
    kvp $command lru --exe App.exe -o bad-out/out --cache bad-cache --cache-limit "$value"
    name="$command --cache-limit '$value'"
    kv_expect_eq "$name: exit status" 2 "$status"
    kv_expect_eq "$name: one line" 1 "$(line_count err.txt)"
    kv_check "$name: says what it takes" \
      grep -qF -- "kvpack $command: --cache-limit must be a size such as 500M, 2G or a number of bytes, not '$value' (usage: kvpack $command " err.txt
    kv_expect_eq "$name: nothing written" "" "$(ls -A bad-out)"
    kv_check "$name: no cache folder" test ! -e bad-cache
  done
done

# --- kvpack cache clear: the entries and a killed run's temporary go; the user's files, a
# folder, a temporary of a running kvpack (natively: this shell's id) stay.
mkdir -p cache/user-folder
printf 'mine\n' > cache/notes.txt
printf 'mine too\n' > cache/0123-keep.br
some_entry=$(basename "$(entry_of lru/b.bin)")
printf 'partial' > "cache/.$some_entry.kvpack-$NO_PROCESS-0.tmp"
[ -n "$WINE_MODE" ] || printf 'being written' > "cache/.$some_entry.kvpack-$$-0.tmp"
entries=$(find cache -maxdepth 1 -type f -name '*.br' ! -name 0123-keep.br | wc -l)
bytes=$(find cache -maxdepth 1 -type f \( -name '*.br' ! -name 0123-keep.br -o -name "*-$NO_PROCESS-0.tmp" \) -printf '%s\n' |
        awk '{ n += $1 } END { print n }')
kvp cache clear --cache cache
kv_expect_eq "cache clear: exit status" 0 "$status"
kv_expect_eq "cache clear: says what it removed" "removed $((entries + 1)) entries, $bytes bytes, from cache" \
  "$(tr -d '\r' < out.txt)"
expected_left=".$some_entry.kvpack-$$-0.tmp 0123-keep.br notes.txt user-folder"
[ -z "$WINE_MODE" ] || expected_left="0123-keep.br notes.txt user-folder"
kv_expect_eq "cache clear: everything else stays" "$expected_left" "$(ls -A cache | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
kvp cache clear --cache cache
kv_expect_eq "cache clear again: nothing to remove" "removed 0 entries, 0 bytes, from cache" "$(tr -d '\r' < out.txt)"
kvp cache clear --cache no-such-cache
kv_expect_eq "cache clear of a missing folder: exit status" 0 "$status"
kv_check "cache clear of a missing folder: not made" test ! -e no-such-cache
if [ -z "$WINE_MODE" ]; then
  # The user's cache folder (bundle's default) when no --cache is given.
  mkdir -p "$XDG_CACHE_HOME/korvalin/kvpack"
  printf 'stream' > "$XDG_CACHE_HOME/korvalin/kvpack/0123456789abcdef0123456789abcdef-6-q1-w24-c1.br"
  kvp cache clear
  kv_expect_eq "cache clear without --cache: the user's folder" \
    "removed 1 entry, 6 bytes, from $XDG_CACHE_HOME/korvalin/kvpack" "$(cat out.txt)"
  kv_expect_eq "cache clear without --cache: emptied" "" "$(ls -A "$XDG_CACHE_HOME/korvalin/kvpack")"
fi
kvp cache clear --cache cache/notes.txt
kv_expect_eq "cache clear of a file: exit status" 2 "$status"
kv_expect_eq "cache clear of a file: one line" "kvpack cache: cache/notes.txt is not a folder" "$(tr -d '\r' < err.txt | tr '\\' /)"
kv_check "cache clear of a file: the file stays" test -f cache/notes.txt
kvp cache purge
kv_expect_eq "cache purge: exit status" 2 "$status"
kv_check "cache purge: the usage line" grep -qF "kvpack cache: unknown action 'purge' (only clear) (usage: kvpack cache clear [--cache <folder>])" err.txt

# --- A write that was killed left its temporary beside the output: the next write of that
# output removes it. Nothing else goes: a running kvpack's temporary (natively: this
# shell's id), the temporary of another output, names that only look alike.
mkdir -p stale
stale=(".lru.kvpkg.kvpack-$NO_PROCESS-0.tmp" ".lru.kvpkg.kvpack-$NO_PROCESS-17.tmp")
kept=(".lru.kvpkg.kvpack-$NO_PROCESS-0.tmp.keep" ".other.kvpkg.kvpack-$NO_PROCESS-0.tmp"
      "lru.kvpkg.kvpack-$NO_PROCESS-0.tmp" ".lru.kvpkg.kvpack-$NO_PROCESS.tmp" ".LRU.kvpkg.kvpack-$NO_PROCESS-0.tmp")
[ -n "$WINE_MODE" ] || kept+=(".lru.kvpkg.kvpack-$$-0.tmp")
for f in "${stale[@]}" "${kept[@]}"; do printf 'bytes of a write\n' > "stale/$f"; done
mkdir "stale/.lru.kvpkg.kvpack-$NO_PROCESS-5.tmp"  # a folder of that name
kept+=(".lru.kvpkg.kvpack-$NO_PROCESS-5.tmp")
kvp pack lru --exe App.exe -o stale/lru.kvpkg --quality 1
kv_expect_eq "stale temporary: exit status" 0 "$status"
kv_expect_eq "stale temporary: removed, every other file stays" \
  "$(printf '%s\n' "${kept[@]}" lru.kvpkg | LC_ALL=C sort | tr '\n' ' ')" "$(ls -A stale | LC_ALL=C sort | tr '\n' ' ')"
# Also by a command that is refused after its output was checked (brand of a missing launcher).
printf 'bytes of a write\n' > "stale/.branded.exe.kvpack-$NO_PROCESS-3.tmp"
kvp brand no-such.exe -o stale/branded.exe --company X
kv_expect_eq "stale temporary, brand refused: exit status" 2 "$status"
kv_check "stale temporary, brand refused: removed all the same" test ! -e "stale/.branded.exe.kvpack-$NO_PROCESS-3.tmp"

kv_finish
