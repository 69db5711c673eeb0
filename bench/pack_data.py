#!/usr/bin/env python3
"""Writes the kvpack benchmark folder: many similar, not identical, text-like files of a few
hundred KB (modules of one imaginary code base) and a couple of larger ones.

usage: pack_data.py <folder> [files] [large files] [--largest-third]
With --largest-third the large files are replaced by one, data/largest.bin, a third of the
folder's size. The content is a function of the arguments only, so every run measures the
same bytes."""
import os
import random
import sys

# The program file of the folder (kvpack pack refuses an --exe that is not a Windows executable).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from fake_program import fake_program  # noqa: E402

WORDS = ("frame window render buffer texture shader module export import value index count "
         "offset pixel layout widget event handler thread queue signal stream decode encode "
         "install package entry folder digest timer splash resource version manifest").split()


def module(seed, size):
    r = random.Random(seed)
    # Each file leans on its own few favourite words, so files resemble each other
    # without being copies.
    favourites = r.sample(WORDS, 6)
    out, total = [], 0
    while total < size:
        w = lambda: r.choice(favourites) if r.random() < 0.6 else r.choice(WORDS)
        kind = r.random()
        if kind < 0.3:
            line = "def %s_%s_%d(%s):\n" % (w(), w(), r.randint(0, 999), ", ".join(w() for _ in range(r.randint(0, 4))))
        elif kind < 0.8:
            line = "    %s_%d = %s(%s, %d)  # %s\n" % (
                w(), r.randint(0, 99), w(), ", ".join(w() for _ in range(r.randint(1, 4))),
                r.randint(0, 1 << 16), " ".join(w() for _ in range(r.randint(0, 6))))
        else:
            line = "    return %s.%s(%d)\n\n" % (w(), w(), r.randint(0, 1 << 12))
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def main():
    args = [a for a in sys.argv[1:] if a != "--largest-third"]
    largest_third = len(args) < len(sys.argv) - 1
    folder = args[0]
    files = int(args[1]) if len(args) > 1 else 150
    large = 0 if largest_third else int(args[2]) if len(args) > 2 else 2
    os.makedirs(os.path.join(folder, "lib"), exist_ok=True)
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    for i in range(files):
        size = random.Random(10_000 + i).randint(100, 300) * 1024
        with open(os.path.join(folder, "lib", "module%03d.py" % i), "wb") as f:
            f.write(module(i, size))
    for i in range(large):
        with open(os.path.join(folder, "data", "large%d.bin" % i), "wb") as f:
            f.write(module(1_000_000 + i, (2 + i) * 1024 * 1024))
    with open(os.path.join(folder, "App.exe"), "wb") as f:
        f.write(fake_program(random.Random(7).randbytes(64 * 1024)))
    if largest_third:
        rest = sum(e.stat().st_size for d in ("lib", "data", ".") for e in os.scandir(os.path.join(folder, d))
                   if e.is_file())
        with open(os.path.join(folder, "data", "largest.bin"), "wb") as f:
            f.write(module(2_000_000, rest // 2))


if __name__ == "__main__":
    main()
