#!/usr/bin/env python3
"""Test data for the splash's end-to-end tests.

make_test_data.py images <spinner.gif> <out dir>
    Writes two spinner images derived from the built-in one:
      bad-frame.gif  the 17th frame's image descriptor says 0 x 0 pixels, so that frame
                     cannot be turned into a bitmap while the others can
      no-frames.gif  the header, colour table and looping extension without any frame
make_test_data.py bulk <out dir> <count> <bytes>
    Writes <count> files of <bytes> pseudo-random (incompressible, reproducible) bytes
    under <out dir>/bulk/, 100 to a folder (Wine slows down on large folders), so that
    installing them keeps a launcher busy for a while.
"""
import os
import random
import struct
import sys


def fail(message):
    print(f"make_test_data.py: {message}", file=sys.stderr)
    sys.exit(1)


def image_descriptors(gif):
    """Offsets of the image descriptors, and of the trailer."""
    if gif[:6] != b"GIF89a" or not gif[10] & 0x80:
        fail("not a GIF89a with a global colour table")
    p = 13 + 3 * (2 << (gif[10] & 7))
    found = []
    while True:
        c = gif[p]
        if c == 0x3B:
            return found, p
        if c == 0x21:
            p += 2
        elif c == 0x2C:
            found.append(p)
            p += 10
            if gif[p - 1] & 0x80:
                p += 3 * (2 << (gif[p - 1] & 7))
            p += 1  # LZW minimum code size
        else:
            fail(f"unexpected block 0x{c:02x} at {p}")
        while gif[p]:
            p += gif[p] + 1
        p += 1


def write(path, data):
    with open(path + ".tmp", "wb") as fh:
        fh.write(data)
    os.replace(path + ".tmp", path)


def images(spinner, out_dir):
    with open(spinner, "rb") as fh:
        gif = fh.read()
    frames, _ = image_descriptors(gif)
    if len(frames) < 17:
        fail("the spinner has fewer than 17 frames")
    bad = bytearray(gif)
    struct.pack_into("<HH", bad, frames[16] + 5, 0, 0)
    # The first frame's graphic control extension (8 bytes) starts the frame part.
    no_frames = gif[:frames[0] - 8] + b"\x3B"
    write(os.path.join(out_dir, "bad-frame.gif"), bytes(bad))
    write(os.path.join(out_dir, "no-frames.gif"), no_frames)


def bulk(out_dir, count, size):
    rng = random.Random(20261217)
    for i in range(count):
        folder = os.path.join(out_dir, "bulk", f"d{i // 100:03d}")
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, f"part{i:05d}.bin"), rng.randbytes(size))


def main():
    args = sys.argv[1:]
    if len(args) == 3 and args[0] == "images":
        images(args[1], args[2])
    elif len(args) == 4 and args[0] == "bulk" and args[2].isdigit() and args[3].isdigit():
        bulk(args[1], int(args[2]), int(args[3]))
    else:
        fail("usage: make_test_data.py images <spinner.gif> <out dir> | bulk <out dir> <count> <bytes>")


if __name__ == "__main__":
    main()
