#!/usr/bin/env python3
"""Package fixtures for kvpack's tests, written without kvpack's code. Layout: "korvalin",
records (u32 BE name length, name, u32 BE data length, data, 32-byte MD5 text),
"korvalin", executable. Names and paths are taken as the bytes given on the command line.

  package_tool.py rename IN OUT [--exe EXE] [--name OLD NEW ...]
      IN with entries renamed and, with --exe, another executable path.
  package_tool.py bomb OUT --gib N --exe EXE
      One entry, .\\bomb.bin, a Brotli stream of a few bytes per 16 MiB that decodes to
      N GiB of zero bytes (its MD5 text is not that of the content), and the executable.
"""
import argparse
import os
import struct
import sys

# The LSB-first bit writer of the installer tests' package maker, as Brotli reads its bits.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from install_make_package import Bits  # noqa: E402

MAGIC = b"korvalin"


def parse(data):
    assert data[:8] == MAGIC, "not a package"
    entries, p = [], 8
    while data[p:p + 8] != MAGIC:
        n = struct.unpack_from(">I", data, p)[0]
        name = data[p + 4:p + 4 + n]
        d = struct.unpack_from(">I", data, p + 4 + n)[0]
        stream = data[p + 8 + n:p + 8 + n + d]
        md5 = data[p + 8 + n + d:p + 40 + n + d]
        entries.append([name, stream, md5])
        p += 40 + n + d
    return entries, data[p + 8:]


def write(entries, executable):
    out = bytearray(MAGIC)
    for name, stream, md5 in entries:
        out += struct.pack(">I", len(name)) + name + struct.pack(">I", len(stream)) + stream + md5
    return bytes(out + MAGIC + executable)


def bomb_stream(gib):
    """Meta-blocks of 16 MiB, each one command: insert 4 zero literals (first block only),
    then copy the rest at distance code 0 (the last distance, 4 at the start)."""
    b = Bits()
    b.put(0, 1)                      # WBITS 16
    block = 1 << 24
    for k in range(gib * 64):
        inserted = 4 if k == 0 else 0
        copy = block - inserted
        b.put(0, 1)                  # ISLAST 0
        b.put(2, 2)                  # MNIBBLES 6
        b.put(block - 1, 24)         # MLEN - 1
        b.put(0, 1)                  # ISUNCOMPRESSED 0
        b.put(0, 1); b.put(0, 1); b.put(0, 1)  # one block type of literals, commands, distances
        b.put(0, 2); b.put(0, 4)     # NPOSTFIX 0, NDIRECT 0
        b.put(0, 2)                  # context mode of the literal block type
        b.put(0, 1); b.put(0, 1)     # one literal tree, one distance tree
        # Simple prefix codes of one symbol each (no bits per symbol read):
        b.put(1, 2); b.put(0, 2); b.put(0, 8)        # literals: 0
        insert_code = 4 if inserted else 0            # insert lengths 4 and 0, no extra bits
        b.put(1, 2); b.put(0, 2); b.put(384 + (insert_code << 3) + 7, 10)  # copy code 23
        b.put(1, 2); b.put(0, 2); b.put(0, 6)        # distances: code 0, the last distance
        b.put(copy - 2118, 24)       # copy code 23: 2118 + 24 extra bits
    b.put(1, 1); b.put(1, 1)         # ISLAST, ISLASTEMPTY
    b.align()
    return bytes(b.out)


def main():
    argv = [os.fsencode(a) for a in sys.argv[1:]]
    if argv[:1] == [b"rename"]:
        ap = argparse.ArgumentParser()
        ap.add_argument("input")
        ap.add_argument("output")
        ap.add_argument("--exe")
        ap.add_argument("--name", nargs=2, action="append", default=[])
        a = ap.parse_args(sys.argv[2:])
        entries, executable = parse(open(a.input, "rb").read())
        renames = {os.fsencode(old): os.fsencode(new) for old, new in a.name}
        for e in entries:
            e[0] = renames.pop(e[0], e[0])
        assert not renames, f"no entries named {list(renames)}"
        if a.exe is not None:
            executable = os.fsencode(a.exe)
        open(a.output, "wb").write(write(entries, executable))
    elif argv[:1] == [b"bomb"]:
        ap = argparse.ArgumentParser()
        ap.add_argument("output")
        ap.add_argument("--gib", type=int, required=True)
        ap.add_argument("--exe", required=True)
        a = ap.parse_args(sys.argv[2:])
        entry = [b".\\bomb.bin", bomb_stream(a.gib), b"0" * 32]
        open(a.output, "wb").write(write([entry], os.fsencode(a.exe)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
