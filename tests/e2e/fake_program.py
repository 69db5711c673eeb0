#!/usr/bin/env python3
"""Writes a file that starts as every Windows program does, and is none.

  fake_program.py OUT [TEXT [COUNT]]

OUT gets an "MZ" DOS header whose e_lfanew field (at 0x3C) points at a "PE\\0\\0" signature
right after the header, and a COFF header that marks an x86-64 executable image which is no
DLL and has no optional header, then COUNT (default 1) copies of TEXT, each followed by a
line feed (nothing at all without TEXT). kvpack pack takes such a file as the program of a
package (--exe), and Windows refuses to start it at once (error 193: no valid optional
header follows), so no program runs on after a launcher run and holds files of the install
folder open. OUT is written only when its content changes, so a build that makes
it at configure time does not repack an unchanged application.
"""
import os
import sys


def fake_program(text=b""):
    """The bytes of a fake program: the 64-byte DOS header, the signature, the 20-byte COFF
    header, then `text`."""
    header = bytearray(0x40)
    header[0:2] = b"MZ"
    header[0x3C:0x40] = (0x40).to_bytes(4, "little")
    coff = bytearray(20)
    coff[0:2] = (0x8664).to_bytes(2, "little")  # Machine: x86-64
    coff[18:20] = (0x0022).to_bytes(2, "little")  # Characteristics: executable image, large addresses
    return bytes(header) + b"PE\0\0" + bytes(coff) + text


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if not 2 <= len(sys.argv) <= 4:
        sys.exit(__doc__)
    text = (sys.argv[2].encode() + b"\n") * int(sys.argv[3] if len(sys.argv) > 3 else 1) if len(sys.argv) > 2 else b""
    write_if_changed(sys.argv[1], fake_program(text))


if __name__ == "__main__":
    main()
