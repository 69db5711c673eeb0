#!/usr/bin/env bash
# Kills with package resources (kvpack attach): a first install of a launcher whose
# resource replaces built-in files and adds its own, killed at many points; then a switch
# to another resource that drops some of those files (one of them a replaced built-in file,
# which comes back from the built-in package), killed while dropped files are removed and
# new ones written. After every kill the next run of the same launcher leaves exactly the
# built-in files with the resource's over them and a meta.toml of the stamp line and one
# "file = " line per resource entry, and nothing outside the install folder changes.
# The parts (--part, see fault_lib.sh): the first install, killed at replaced built-in files
# (first_install_replaced) and at added ones (first_install_added), and the switch of
# resource (switch).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_parts first_install_replaced first_install_added switch
fault_kill_init "$@"

# random_file PATH SIZE SEED: SIZE bytes that depend on SEED only.
random_file() {
  mkdir -p "$(dirname "$1")"
  "$FAULT_PYTHON" -c 'import random, sys; sys.stdout.buffer.write(random.Random(int(sys.argv[2])).randbytes(int(sys.argv[1])))' \
    "$2" "$3" >"$1"
}

# Three built-in files the first resource replaces: an early one, a middle one and the
# largest; the second resource drops the first two of those replacements.
names=$(fault_package_names "$launcher")
first_replaced=$(fault_unix_name "$(printf '%s\n' "$names" | sed -n 2p)")
middle_replaced=$(fault_unix_name "$(printf '%s\n' "$names" | sed -n 150p)")
largest=$(cd "$app" && find . -type f -printf '%s %P\n' | sort -n -r | sed -n 1p | cut -d' ' -f2-)
mkdir -p "$KV_TMP/overlay-a/bin" "$KV_TMP/overlay-b/bin"
for overlay in a b; do cp "$app/bin/App.exe" "$KV_TMP/overlay-$overlay/bin/App.exe"; done
random_file "$KV_TMP/overlay-a/$first_replaced" 5000 1
random_file "$KV_TMP/overlay-a/$middle_replaced" 70000 2
random_file "$KV_TMP/overlay-a/$largest" 1500000 3
random_file "$KV_TMP/overlay-a/plugins/alpha.dll" 1200000 4
random_file "$KV_TMP/overlay-a/plugins/beta.dat" 3000 5
random_file "$KV_TMP/overlay-a/plugins/deep/gamma.txt" 40000 6
random_file "$KV_TMP/overlay-a/Ünïcode add-on.txt" 900 7
random_file "$KV_TMP/overlay-b/$largest" 1400000 8
random_file "$KV_TMP/overlay-b/plugins/alpha.dll" 1100000 9
random_file "$KV_TMP/overlay-b/plugins/delta.bin" 800000 10
for overlay in a b; do
  "$FAULT_KVPACK" pack "$KV_TMP/overlay-$overlay" --exe bin/App.exe --quality 1 -o "$KV_TMP/overlay-$overlay.kvpkg" >/dev/null
  "$FAULT_KVPACK" attach "$launcher" "$KV_TMP/overlay-$overlay.kvpkg" -o "$KV_TMP/launcher-$overlay.exe" >/dev/null
  meta="timestamp = 5001\\n"
  while IFS= read -r name; do meta+="file = ${name//\\/\\\\}\\n"; done < <(fault_package_names "$KV_TMP/overlay-$overlay.kvpkg")
  fault_expected_tree "$app" "$KV_TMP/expected-$overlay" "$meta" "$KV_TMP/overlay-$overlay"
done
# Removing a dropped file leaves its folder.
mkdir -p "$KV_TMP/expected-b/plugins/deep"

# A first install with resource a, in two parts: killed at the replaced built-in files, the
# first entry and meta.toml; and at the resource's own files and a middle built-in entry.
for group in replaced added; do
  fault_part "first_install_$group" || continue
  triggers=()
  paths=("$first_replaced" "$middle_replaced" "$largest" meta.toml)
  lines=1p
  if [ "$group" = added ]; then
    paths=(plugins/alpha.dll plugins/deep/gamma.txt "Ünïcode add-on.txt")
    lines=100p
  fi
  for path in "${paths[@]}"; do triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$path")"); done
  while IFS= read -r name; do
    triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
  done < <(printf '%s\n' "$names" | sed -n "$lines")
  for trigger in "${triggers[@]}"; do
    rm -rf "$FAULT_FOLDER"
    fault_kill_point "$trigger" "$KV_TMP/expected-a" "$KV_TMP/launcher-a.exe"
  done
  fault_kill_summary "first install with a resource, $group files"
done

# From resource a to resource b: the same stamp, so a refresh that removes beta.dat,
# gamma.txt, the add-on and the two dropped replacements (written back from the built-in
# package) before it writes the new files.
if fault_part switch; then
triggers=()
for path in plugins/beta.dat plugins/deep/gamma.txt "$first_replaced" "$middle_replaced"; do
  triggers+=("missing:$(kv_winpath "$FAULT_FOLDER/$path")")
done
triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/plugins/delta.bin")")
# The changed large files are written beside their targets and renamed over them: caught
# half written.
triggers+=("grown:700000:$(kv_winpath "$FAULT_FOLDER/$(dirname "$largest")/~korvalin-partial.tmp")")
triggers+=("grown:550000:$(kv_winpath "$FAULT_FOLDER/plugins/~korvalin-partial.tmp")")
for trigger in "${triggers[@]}"; do
  rm -rf "$FAULT_FOLDER"
  cp -r "$KV_TMP/expected-a" "$FAULT_FOLDER"
  fault_kill_point "$trigger" "$KV_TMP/expected-b" "$KV_TMP/launcher-b.exe"
done
fault_kill_summary "switch of resource"
fi
kv_finish
