#!/usr/bin/env python3
"""Writes a package with any entry names, for installer tests that need names or streams
the packer would never produce.

  install_make_package.py -o OUT --exe EXE [ENTRY ...]

Each ENTRY is one argument, NAME=CONTENT (text content, UTF-8) or NAME=@FILE (the bytes of
FILE), split at the first '='. A NAME that starts with "!truncated:" gets a stream cut
short in the middle, so it fails to decode, while its MD5 text is that of the full
content. Streams are Brotli (RFC 7932) made of uncompressed meta-blocks, so no encoder is
needed. Layout: "korvalin", records (u32 BE name length, name, u32 BE data length, data,
32-byte MD5 text), "korvalin", executable.
"""
import argparse
import hashlib
import struct
import sys


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        for i in range(count):
            self.acc |= ((value >> i) & 1) << self.n
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def align(self):
        if self.n:
            self.out.append(self.acc)
            self.acc = 0
            self.n = 0


def brotli_stored(content: bytes) -> bytes:
    bits = Bits()
    bits.put(0, 1)  # WBITS: window of 2^16 - 16 bytes
    for start in range(0, len(content), 65536):
        chunk = content[start:start + 65536]
        bits.put(0, 1)               # ISLAST
        bits.put(0, 2)               # MNIBBLES: 4
        bits.put(len(chunk) - 1, 16)  # MLEN - 1
        bits.put(1, 1)               # ISUNCOMPRESSED
        bits.align()
        bits.out += chunk
    bits.put(1, 1)  # ISLAST
    bits.put(1, 1)  # ISLASTEMPTY
    bits.align()
    return bytes(bits.out)


def package_bytes(exe: bytes, entries) -> bytes:
    """The package of `entries`, each (name bytes, content bytes, truncated), in order; a
    truncated entry's stream is cut in the middle. Other test generators import this."""
    block = bytearray(b"korvalin")
    for name, data, truncated in entries:
        stream = brotli_stored(data)
        if truncated:
            stream = stream[: len(stream) // 2]
        block += struct.pack(">I", len(name)) + name
        block += struct.pack(">I", len(stream)) + stream
        block += hashlib.md5(data).hexdigest().encode()
    block += b"korvalin" + exe
    return bytes(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-o", dest="output", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("entries", nargs="*")
    args = parser.parse_args()

    entries = []
    for item in args.entries:
        if "=" not in item:
            sys.exit(f"install_make_package: entry without '=': {item}")
        name, content = item.split("=", 1)
        try:
            data = open(content[1:], "rb").read() if content.startswith("@") else content.encode()
        except OSError as e:
            sys.exit(f"install_make_package: {name}: {e.strerror}: {content[1:]}")
        truncated = name.startswith("!truncated:")
        if truncated:
            name = name[len("!truncated:"):]
        entries.append((name.encode(), data, truncated))
    with open(args.output, "wb") as f:
        f.write(package_bytes(args.exe.encode(), entries))


if __name__ == "__main__":
    main()
