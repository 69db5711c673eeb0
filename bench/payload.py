#!/usr/bin/env python3
"""Builds a benchmark payload: a realistic application folder made of real PE files.

usage: payload.py <25|100> <source folder> <exit_at_once.exe> <output folder>

The files are Wine's own x86-64 Windows DLLs and programs (the source folder), picked
deterministically by name and size so that every machine with the same Wine gets the same
folder: a few large libraries spread over the name range, and many smaller files, evenly
spaced in name order, under a size cap that brings the total to the target. The packaged
program exit_at_once.exe sits at the top, libraries beside it, programs under tools\\ and
everything else under plugins\\. Prints the file count, total bytes and the largest file.
"""
import os
import shutil
import sys

# size name -> (large files, their size range in bytes, small files, target total bytes)
SHAPES = {
    "25": (3, (2 << 20, 5 << 20), 86, 25_000_000),
    "100": (8, (4 << 20, 16 << 20), 291, 100_000_000),
}


def spaced(items, n):
    return [items[i * len(items) // n] for i in range(n)]


def pick(source, shape):
    n_large, (lo, hi), n_small, target = shape
    names = sorted(f for f in os.listdir(source) if os.path.isfile(os.path.join(source, f)))
    size = {f: os.path.getsize(os.path.join(source, f)) for f in names}
    large = spaced([f for f in names if lo <= size[f] < hi], n_large)
    rest = [f for f in names if f not in large]
    for cap in sorted(set(size[f] for f in rest)):
        small_pool = [f for f in rest if size[f] <= cap]
        if len(small_pool) < n_small:
            continue
        chosen = large + spaced(small_pool, n_small)
        if sum(size[f] for f in chosen) >= target:
            return chosen, size
    sys.exit(f"payload.py: {source} holds too little to reach {target} bytes")


def place(name):
    ext = name.rsplit(".", 1)[-1].lower()
    if ext == "dll":
        return name
    if ext == "exe":
        return os.path.join("tools", name)
    return os.path.join("plugins", name)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in SHAPES:
        sys.exit("usage: payload.py <25|100> <source folder> <exit_at_once.exe> <output folder>")
    _, which, source, exe, out = sys.argv
    chosen, size = pick(source, SHAPES[which])
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    shutil.copyfile(exe, os.path.join(out, "exit_at_once.exe"))
    for f in chosen:
        dest = os.path.join(out, place(f))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(os.path.join(source, f), dest)
    files = [os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs]
    total = sum(os.path.getsize(f) for f in files)
    largest = max(os.path.getsize(f) for f in files)
    print(f"{len(files)} {total} {largest}")


if __name__ == "__main__":
    main()
