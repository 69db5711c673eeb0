#!/usr/bin/env python3
"""Writes one release of the application whose program keeps running.

  fault_in_use_tree.py OUT VARIANT HOLDER

OUT (emptied first) gets Runner.exe, a copy of HOLDER (tests/programs/holder: it runs until
a file appears), and data files. Release 2's Runner.exe is release 1's with a trailer after
the image (Windows loads it alike, but its bytes differ), two data files differ between the
releases, one is the same in both, and release 2 brings a file release 1 does not have.
"""
import os
import shutil
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("1", "2"):
        sys.exit(__doc__)
    out, variant, holder = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(out, ignore_errors=True)
    with open(holder, "rb") as f:
        program = f.read()
    if variant == "2":
        program += b"\0release 2 of the runner\0"
    write(os.path.join(out, "Runner.exe"), program)
    write(os.path.join(out, "data", "settings.txt"), f"format = {variant}\n".encode())
    write(os.path.join(out, "data", "levels", "one.txt"), (f"level one of release {variant}\n" * 200).encode())
    write(os.path.join(out, "data", "same.txt"), b"the same in both releases\n")
    if variant == "2":
        write(os.path.join(out, "data", "new-in-2.txt"), b"only release 2 has this\n")


if __name__ == "__main__":
    main()
