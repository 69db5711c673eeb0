#!/usr/bin/env python3
"""Writes a small PE32+ x86-64 image laid out like a launcher, for kvpack's tests of how
it finds a launcher's built-in package. Written without kvpack's code, from the layout in
korvalin_embed in cmake/embed.cmake: in read-only data, at a 16-byte boundary, the marker
"kvpkg-builtin-v1", the package's length as a u64 (little-endian) and the package.

  make_launcher.py -o OUT [--builtin FILE] [--decoy FILE]

--builtin FILE  the block placed behind the launcher's marker in .rdata (any bytes: a
                package, or something that is not one); without it there is none.
--decoy FILE    copies of the marker, each with a fitting length and FILE as its block,
                where a launcher never has its own: in writable data and in code (both
                before .rdata in the file), at an odd offset in .rdata before the real
                marker, behind the real block in .rdata (with --builtin only: without a
                real marker that copy would be the first), in a read-only resource section
                (an empty resource directory) and after the last section; plus a marker in
                .rdata whose length runs past the section. None of them may be taken.

The image runs nothing; kvpack attach can add a KVPKG resource to it.
"""
import argparse
import struct

MARKER = b"kvpkg-builtin-v1"
FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
HEADERS = 0x400
LFANEW = 0x80

CODE = 0x60000020      # code, execute, read
DATA = 0xC0000040      # initialised data, read, write
RDATA = 0x40000040     # initialised data, read


def align(value, to):
    return (value + to - 1) // to * to


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", required=True)
    ap.add_argument("--builtin")
    ap.add_argument("--decoy")
    a = ap.parse_args()
    builtin = open(a.builtin, "rb").read() if a.builtin else None
    decoy = open(a.decoy, "rb").read() if a.decoy else None

    def piece(block):
        return MARKER + struct.pack("<Q", len(block)) + block

    def pad16(data):
        return data + b"\0" * (-len(data) % 16)

    sections = []  # (name, data, characteristics)
    if decoy is not None:
        sections.append((b".data", pad16(b"\0" * 16) + piece(decoy), DATA))
        sections.append((b".text", b"\xc3" * 16 + piece(decoy), CODE))
    rdata = pad16(b"read-only data of the launcher")
    if decoy is not None:
        rdata += b"\0" + piece(decoy)                                 # at an odd offset
        rdata = pad16(rdata)
        rdata += MARKER + struct.pack("<Q", 1 << 40) + b"past the end"  # does not fit
        rdata = pad16(rdata)
    if builtin is not None:
        rdata += piece(builtin)
        rdata = pad16(rdata)
    rdata += pad16(b"meta text")
    if decoy is not None and builtin is not None:
        rdata += piece(decoy)                                         # behind the real block
    sections.append((b".rdata", rdata, RDATA))
    resource_index = None
    if decoy is not None:
        # An empty resource directory table (16 bytes), then a marker at a 16-byte boundary.
        sections.append((b".rsrc", b"\0" * 16 + piece(decoy), RDATA))
        resource_index = len(sections) - 1
    tail = piece(decoy) if decoy is not None else b""

    image = bytearray(HEADERS)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, LFANEW)
    image[LFANEW:LFANEW + 4] = b"PE\0\0"
    coff = LFANEW + 4
    opt = coff + 20
    table = opt + 240
    struct.pack_into("<HHIIIHH", image, coff, 0x8664, len(sections), 0, 0, 0, 240, 0x22)
    struct.pack_into("<H", image, opt, 0x20B)
    struct.pack_into("<I", image, opt + 16, 0x1000)           # entry point
    struct.pack_into("<Q", image, opt + 24, 0x140000000)      # image base
    struct.pack_into("<II", image, opt + 32, SECTION_ALIGN, FILE_ALIGN)
    struct.pack_into("<H", image, opt + 48, 6)                # major subsystem version
    struct.pack_into("<I", image, opt + 60, HEADERS)
    struct.pack_into("<H", image, opt + 68, 3)                # console subsystem
    struct.pack_into("<I", image, opt + 108, 16)              # data directories
    rva = SECTION_ALIGN
    initialised = 0
    for i, (name, data, flags) in enumerate(sections):
        raw = align(len(data), FILE_ALIGN)
        at = table + 40 * i
        image[at:at + 8] = name.ljust(8, b"\0")
        struct.pack_into("<IIII", image, at + 8, len(data), rva, raw, len(image))
        struct.pack_into("<I", image, at + 36, flags)
        if i == resource_index:
            struct.pack_into("<II", image, opt + 112 + 8 * 2, rva, 16)
        if flags & 0x40:
            initialised += raw
        image += data + b"\0" * (raw - len(data))
        rva += align(len(data), SECTION_ALIGN)
    struct.pack_into("<I", image, opt + 8, initialised)
    struct.pack_into("<I", image, opt + 56, rva)              # SizeOfImage
    image += tail
    open(a.o, "wb").write(image)


if __name__ == "__main__":
    main()
