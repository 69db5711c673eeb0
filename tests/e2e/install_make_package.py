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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-o", dest="output", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("entries", nargs="*")
    args = parser.parse_args()

    block = bytearray(b"korvalin")
    for item in args.entries:
        if "=" not in item:
            sys.exit(f"install_make_package: entry without '=': {item}")
        name, content = item.split("=", 1)
        try:
            data = open(content[1:], "rb").read() if content.startswith("@") else content.encode()
        except OSError as e:
            sys.exit(f"install_make_package: {name}: {e.strerror}: {content[1:]}")
        stream = brotli_stored(data)
        if name.startswith("!truncated:"):
            name = name[len("!truncated:"):]
            stream = stream[: len(stream) // 2]
        encoded = name.encode()
        block += struct.pack(">I", len(encoded)) + encoded
        block += struct.pack(">I", len(stream)) + stream
        block += hashlib.md5(data).hexdigest().encode()
    block += b"korvalin" + args.exe.encode()
    with open(args.output, "wb") as f:
        f.write(block)


if __name__ == "__main__":
    main()
