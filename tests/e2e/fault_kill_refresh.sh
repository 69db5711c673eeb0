#!/usr/bin/env bash
# A refresh killed (TerminateProcess) at many points, on an install folder where every
# third file was damaged beforehand (emptied, cut in half, overwritten in the middle,
# lengthened, deleted) and a whole sub-folder is gone: when a chosen deleted file is
# written again and at points spread over the refresh's progress (its output lines). After
# every kill the
# next normal run leaves every file with its right content and meta.toml unchanged, and
# nothing outside the install folder changes. The parts (--part, see fault_lib.sh): the
# kills when deleted files come back (deleted), those spread over the progress (progress).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
. "$(dirname "$0")/fault_lib.sh"
fault_parts deleted progress
fault_kill_init "$@"
expected=$KV_TMP/expected
fault_expected_tree "$app" "$expected" 'timestamp = 5001\n'
names=$(fault_package_names "$launcher")
gone_folder="Sub Dir/deeper still"

# The damage: every third file of the package, in turn emptied, cut, overwritten in the
# middle, lengthened or deleted (two kinds of six); and one sub-folder removed. The plan
# holds one line per damaged file: kind, size, path below the folder.
plan=$KV_TMP/damage-plan
deleted=()
i=0
while IFS= read -r name; do
  i=$((i + 1))
  [ $((i % 3)) -eq 0 ] || continue
  path=${name#.\\}
  path=${path//\\//}
  kind=$(((i / 3) % 6))
  printf '%s\t%s\t%s\n' "$kind" "$(stat -c %s "$app/$path")" "$path"
  [ "$kind" -lt 4 ] || deleted+=("$name")
done <<<"$names" >"$plan"
damage() {
  "$FAULT_PYTHON" - "$plan" "$FAULT_FOLDER" "$gone_folder" <<'PY'
import os, shutil, sys
plan, folder, gone = sys.argv[1:]
for line in open(plan, encoding="utf-8"):
    kind, size, rel = line.rstrip("\n").split("\t")
    path, kind, size = os.path.join(folder, rel), int(kind), int(size)
    if not os.path.isfile(path):
        continue
    if kind == 0:
        open(path, "wb").close()
    elif kind == 1:
        os.truncate(path, size // 2)
    elif kind == 2:
        with open(path, "r+b") as f:
            f.seek(size // 2)
            f.write(b"damaged in the middle")
    elif kind == 3:
        with open(path, "ab") as f:
            f.write(b"a tail that does not belong")
    else:
        os.remove(path)
shutil.rmtree(os.path.join(folder, gone), ignore_errors=True)
PY
}

# An uninterrupted refresh: checked in the first part, the measure of the progress in the
# second.
rm -rf "$FAULT_FOLDER"
cp -r "$expected" "$FAULT_FOLDER"
damage
fault_part deleted && kv_check "the damage is there" test "$(diff -rq "$expected" "$FAULT_FOLDER" | wc -l)" -gt 50
fault_kill never "$launcher"
# The launcher's lines, without the killer's last one.
progress=$(($(wc -l <"$KV_TMP/out") - 1))
if fault_part deleted; then
  kv_check "uninterrupted refresh: runs to its end ($FAULT_KILL)" test "${FAULT_KILL%% *}" == exited
  kv_check "uninterrupted refresh: a refresh" grep -q '^skip ' "$KV_TMP/out"
  kv_check "uninterrupted refresh: every file right" fault_tree_is "$expected"

  triggers=()
  while IFS= read -r name; do
    triggers+=("exists:$(kv_winpath "$FAULT_FOLDER/$(fault_unix_name "$name")")")
  done < <(printf '%s\n' "${deleted[@]}" | fault_spread 6)
  for trigger in "${triggers[@]}"; do
    damage
    fault_kill_point "$trigger" "$expected" "$launcher"
  done
  fault_kill_summary "refresh, deleted files written again"
fi

if fault_part progress; then
  triggers=()
  for seventh in 1 2 3 4 5 6; do triggers+=("lines:$((progress * seventh / 7))"); done
  for trigger in "${triggers[@]}"; do
    damage
    fault_kill_point "$trigger" "$expected" "$launcher"
  done
  fault_kill_summary "refresh, spread over its progress"
fi
kv_finish
