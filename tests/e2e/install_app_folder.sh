#!/usr/bin/env bash
# Executables whose stem Windows would read as Local AppData itself or as its parent
# (".\..exe", ".\...exe", ".\. ..exe") install into Local AppData\Brindlecastor: a full
# install deletes only that folder, and files beside it and above it survive.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/install_lib.sh"
kv_init
for launcher in "$@"; do
  case=$(basename "$launcher" .exe)
  top=$KV_TMP/$case
  local_dir=$top/local
  folder=$local_dir/Brindlecastor
  mkdir -p "$local_dir/other-app"
  echo sentinel >"$top/above.txt"
  echo sentinel >"$local_dir/beside.txt"
  echo sentinel >"$local_dir/other-app/settings.txt"
  kv_set_local_appdata "$local_dir"

  kv_run_launcher "$launcher"
  kv_expect_eq "$case: exit status" 0 "$KV_STATUS"
  kv_expect_eq "$case: file above Local AppData" sentinel "$(cat "$top/above.txt" 2>&1)"
  kv_expect_eq "$case: file in Local AppData" sentinel "$(cat "$local_dir/beside.txt" 2>&1)"
  kv_expect_eq "$case: another application's folder" sentinel "$(cat "$local_dir/other-app/settings.txt" 2>&1)"
  kv_expect_eq "$case: installed into the fallback folder" payload "$(cat "$folder/payload.txt" 2>&1)"
  kv_expect_eq "$case: meta.toml in the fallback folder" "timestamp = 3001" "$(cat "$folder/meta.toml" 2>&1)"
  kv_expect_eq "$case: nothing else in Local AppData" "Brindlecastor beside.txt other-app" \
    "$(ls "$local_dir" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

  # Forced again: the fallback folder is deleted and rewritten, nothing around it.
  echo extra >"$folder/extra.txt"
  kv_run_launcher "$launcher" --silent-install
  kv_check "$case, forced: the fallback folder was rewritten" test ! -e "$folder/extra.txt"
  kv_expect_eq "$case, forced: file in Local AppData" sentinel "$(cat "$local_dir/beside.txt" 2>&1)"
  kv_expect_eq "$case, forced: file above Local AppData" sentinel "$(cat "$top/above.txt" 2>&1)"
done
kv_finish
