#!/usr/bin/env bash
# Writes the seed corpus of builtin_fuzz, tests/fuzz/corpus/builtin: images laid out like
# launchers (tests/kvpack/make_launcher.py, about 3 KB each) with a built-in package and
# decoy markers where a launcher never has its own, with a block that is no package, with
# decoys only, and with the built-in package alone.
#
#   tests/fuzz/make_builtin_corpus.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/builtin
work=$(mktemp -d "${TMPDIR:-/tmp}/builtin-corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_launcher() { python3 "$here/../kvpack/make_launcher.py" "$@"; }
# The empty package (its magic and end marker, no program), and 16 bytes that are none.
printf 'korvalinkorvalin' > "$work/empty.kvpkg"
printf 'korvalin-not-pkg' > "$work/not-a-package.bin"
mkdir -p "$out"
make_launcher -o "$out/builtin-and-decoys" --builtin "$work/empty.kvpkg" --decoy "$work/empty.kvpkg"
make_launcher -o "$out/invalid-builtin" --builtin "$work/not-a-package.bin" --decoy "$work/empty.kvpkg"
make_launcher -o "$out/decoys-only" --decoy "$work/empty.kvpkg"
make_launcher -o "$out/builtin-only" --builtin "$work/empty.kvpkg"
