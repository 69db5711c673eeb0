# Helpers of the installer's end-to-end tests (sourced after lib.sh).

# kv_run_launcher PROGRAM ARGS...: kv_run from the current folder, standard input empty.
kv_run_launcher() { kv_run . /dev/null "$@"; }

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
