#!/usr/bin/env python3
"""Writes the application folder of the fault-injection tests: over two hundred files of mixed
sizes (empty ones, many small ones, some of a few MB), text-like and random content, at
several depths, some names with blanks and non-ASCII letters. The same arguments always
give the same bytes.

  fault_make_tree.py OUT_DIR [--variant N]

Variant 1 is the base folder. A later variant is the same application in another version:
about one file in ten has other content, one in twenty is gone, and a few files are new.
OUT_DIR is emptied first. The program is bin/App.exe, which only starts like a program
(fake_program.py: nothing runs on after a launcher run and keeps files of the install
folder open).
"""
import argparse
import os
import random
import shutil
import sys

from fake_program import fake_program

WORDS = ("korvalin portable launcher package entry stream folder refresh install stamp "
         "digest window splash thread resource overlay dropped record meta toml file "
         "brotli decoder buffer block write read query delete create truncate").split()

FOLDERS = ["", "bin", "lib", "lib/plugins/alpha", "lib/plugins/beta", "lib/plugins/gamma",
           "data", "data/levels/01", "data/levels/02", "data/levels/03", "res/img", "res/snd",
           "docs", "docs/Ünïcode Ñotes", "Sub Dir", "Sub Dir/deeper still/and deeper"]


def text_content(rng, size):
    parts = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 14))) + f" {rng.randint(0, 99999)}\n"
        parts.append(line)
        total += len(line)
    return "".join(parts).encode()[:size]


def content_for(rng, size):
    return rng.randbytes(size) if rng.random() < 0.4 else text_content(rng, size)


def base_files():
    """(relative path, size, seed) of variant 1, in a fixed order."""
    rng = random.Random(20240611)
    sizes = ([0, 0, 1] + [rng.randint(1, 16 * 1024) for _ in range(160)] +
             [rng.randint(16 * 1024, 128 * 1024) for _ in range(45)] +
             [rng.randint(256 * 1024, 768 * 1024) for _ in range(8)] +
             [rng.randint(2 * 1024 * 1024, 3 * 1024 * 1024) for _ in range(2)])
    files = []
    for i, size in enumerate(sizes):
        folder = FOLDERS[rng.randrange(len(FOLDERS))]
        ext = rng.choice([".dll", ".dat", ".txt", ".bin", ".png", ".ini"])
        stem = rng.choice(["file", "part", "Blob", "res", "naïve", "with blank"])
        name = f"{stem}-{i:03d}{ext}"
        files.append((f"{folder}/{name}" if folder else name, size, 1000 + i))
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--variant", type=int, default=1)
    args = parser.parse_args()
    if args.variant < 1:
        sys.exit("fault_make_tree: --variant must be 1 or more")

    files = base_files()
    if args.variant > 1:
        change = random.Random(args.variant)
        kept = []
        for path, size, seed in files:
            roll = change.random()
            if roll < 0.05:
                continue  # gone in this version
            if roll < 0.15:
                seed += 100000 * args.variant  # other content, maybe another size
                size = max(1, size + change.randint(-size // 4, size // 4))
            kept.append((path, size, seed))
        for j in range(5):
            kept.append((f"new in {args.variant}/added-{j}.dat", change.randint(1, 300 * 1024), 900000 + j))
        files = kept

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(os.path.join(args.out, "bin"))
    with open(os.path.join(args.out, "bin", "App.exe"), "wb") as f:
        f.write(fake_program(b"not a program: starting it fails at once\n"))
    for path, size, seed in files:
        target = os.path.join(args.out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content_for(random.Random(seed), size))


if __name__ == "__main__":
    main()
