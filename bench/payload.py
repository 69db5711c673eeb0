#!/usr/bin/env python3
"""Builds a benchmark payload: a realistic application folder made of real PE files.

usage: payload.py <25|100|many> <source folder> <exit_at_once.exe> <output folder>

The files of 25 and 100 are Wine's own x86-64 Windows DLLs and programs (the source folder), picked
deterministically by name and size so that every machine with the same Wine gets the same
folder: a few large libraries spread over the name range, and many smaller files, evenly
spaced in name order, under a size cap that brings the total to the target. The packaged
program exit_at_once.exe sits at the top, libraries beside it, programs under tools\\ and
everything else under plugins\\.

"many" is an application of 3,000 files and 200 MB, most of them small: exit_at_once.exe,
a few large libraries beside it, and 2,993 files under data\\<group>\\<folder>\\ (10 groups
of 10 folders of about 30 files) whose sizes spread evenly on a log scale from 1 KiB to
256 KiB, cut one after the other from the other source files in name order (so no two hold
the same bytes). Prints the file count, total bytes and the largest file.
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


# The many-file shape: large files, their size range, small files, target total bytes.
MANY = (6, (4 << 20, 16 << 20), 2993, 200_000_000)


def many(source, out):
    n_large, (lo, hi), n_small, target = MANY
    names = sorted(f for f in os.listdir(source) if os.path.isfile(os.path.join(source, f)))
    size = {f: os.path.getsize(os.path.join(source, f)) for f in names}
    large = spaced([f for f in names if lo <= size[f] < hi], n_large)
    for f in large:
        shutil.copyfile(os.path.join(source, f), os.path.join(out, f))
    budget = target - sum(size[f] for f in large) - os.path.getsize(os.path.join(out, "exit_at_once.exe"))
    # Sizes 1 KiB * 256^x for x on a golden-ratio sequence, scaled so they add up to the budget.
    raw = [1024 * 256 ** ((i * 0.6180339887498949) % 1.0) for i in range(n_small)]
    scale = budget / sum(raw)
    sizes = [max(1, int(r * scale)) for r in raw]
    sizes[-1] += budget - sum(sizes)
    pieces = (f for f in names if f not in large)
    buffer = b""
    for i, n in enumerate(sizes):
        while len(buffer) < n:
            with open(os.path.join(source, next(pieces)), "rb") as f:
                buffer += f.read()
        folder = os.path.join(out, "data", f"g{i // 300}", f"f{i // 30 % 10}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"part{i:04d}.bin"), "wb") as f:
            f.write(buffer[:n])
        buffer = buffer[n:]


def place(name):
    ext = name.rsplit(".", 1)[-1].lower()
    if ext == "dll":
        return name
    if ext == "exe":
        return os.path.join("tools", name)
    return os.path.join("plugins", name)


def main():
    if len(sys.argv) != 5 or (sys.argv[1] not in SHAPES and sys.argv[1] != "many"):
        sys.exit("usage: payload.py <25|100|many> <source folder> <exit_at_once.exe> <output folder>")
    _, which, source, exe, out = sys.argv
    chosen, size = pick(source, SHAPES[which]) if which in SHAPES else ([], {})
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    shutil.copyfile(exe, os.path.join(out, "exit_at_once.exe"))
    if which == "many":
        many(source, out)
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
