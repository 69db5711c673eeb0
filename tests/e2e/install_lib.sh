# Helpers of the installer's end-to-end tests (sourced after lib.sh).

# kv_run_launcher PROGRAM ARGS...: runs a launcher with standard output and error in
# $KV_TMP/out and $KV_TMP/err, its exit status in $KV_STATUS. Never hangs for long.
# Wine now and then ends a process with SIGKILL (status 137) as it exits while its splash
# thread is still starting (seen only under Wine, never as a launcher failure: a crash
# there gives status 5). Such a run is repeated once from the same Local AppData content,
# with a note, so the test judges a whole run.
kv_run_launcher() {
  local snapshot=$KV_TMP/.local-before-run
  set +e
  rm -rf "$snapshot"
  [ -n "${KV_LOCAL_APPDATA:-}" ] && [ -d "$KV_LOCAL_APPDATA" ] && cp -a "$KV_LOCAL_APPDATA" "$snapshot"
  timeout 120 "$KV_ROOT/scripts/wine-run" "$@" >"$KV_TMP/out" 2>"$KV_TMP/err"
  KV_STATUS=$?
  if [ "$KV_STATUS" -eq 137 ] && [ -d "$snapshot" ]; then
    echo "note: Wine killed the launcher (status 137); running it once more" >&2
    sleep 1
    rm -rf "$KV_LOCAL_APPDATA" && cp -a "$snapshot" "$KV_LOCAL_APPDATA"
    timeout 120 "$KV_ROOT/scripts/wine-run" "$@" >"$KV_TMP/out" 2>"$KV_TMP/err"
    KV_STATUS=$?
  fi
  rm -rf "$snapshot"
  set -e
}

# The installer's per-file lines of the last run, on standard output and on standard error.
kv_install_lines() { grep -E '^(skip |writing |removing dropped )| -> ' "$KV_TMP/out" || true; }
kv_install_errors() { grep -E '^(skipping unsafe path |failed to remove dropped )' "$KV_TMP/err" || true; }

# kv_package_names FOLDER: the names the packer gives the files of FOLDER (".\" and
# backslashes), sorted.
kv_package_names() {
  (cd "$1" && find . -type f | sed 's|^\./||; s|/|\\|g; s|^|.\\|' | LC_ALL=C sort)
}

# kv_same_tree A B: every file of A exists in B with the same content.
kv_same_tree() {
  local f
  while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" || { echo "differs: $f" >&2; return 1; }
  done < <(cd "$1" && find . -type f)
}

kv_md5() { md5sum "$1" | cut -d' ' -f1; }
