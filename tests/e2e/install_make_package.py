#!/usr/bin/env python3
"""Writes a package with any entry names, for installer tests that need names or streams
the packer would never produce.

  install_make_package.py -o OUT --exe EXE [ENTRY ...]

Each ENTRY is one argument, NAME=CONTENT (text content, UTF-8) or NAME=@FILE (the bytes of
FILE), split at the first '='. A NAME that starts with "!truncated:" gets a stream cut
short in the middle, so it fails to decode, while its MD5 text is that of the full
content. One that starts with "!flipped:" gets a stream with one byte of its stored data
flipped (see flipped()), so it decodes, but to other content than its MD5 text names; one
that starts with "!upper-md5:" gets the right MD5 text in upper case; one that starts with
"!trailing:" gets three bytes after the end of its stream. Streams are Brotli
(RFC 7932) made of uncompressed meta-blocks, so no encoder is needed. Layout: "korvalin", records (u32 BE name length, name, u32 BE data length, data,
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


def flipped(content: bytes) -> bytes:
    """`content` with the lowest bit of its middle byte inverted: what a stored stream of
    `content` decodes to when that bit is flipped in its meta-block data (stored data is
    copied as it is, so flipping it before or after encoding gives the same stream)."""
    if not content:
        raise ValueError("an empty content has no byte to flip")
    middle = len(content) // 2
    return content[:middle] + bytes([content[middle] ^ 1]) + content[middle + 1:]


# What a fourth item of an entry may ask for (see package_bytes).
TWISTS = ("flipped", "upper-md5", "trailing")


def package_bytes(exe: bytes, entries) -> bytes:
    """The package of `entries`, each (name bytes, content bytes, truncated), in order; a
    truncated entry's stream is cut in the middle. An entry may carry a fourth item, a
    twist of TWISTS: "flipped" (the stream decodes to flipped(content); the MD5 text stays
    that of content), "upper-md5" (the MD5 text in upper case) or "trailing" (three bytes
    after the end of the stream, which make it one that does not decode). Other test generators
    import this."""
    block = bytearray(b"korvalin")
    for name, data, truncated, *twist in entries:
        twist = twist[0] if twist else None
        if twist is not None and twist not in TWISTS:
            raise ValueError(f"unknown twist {twist!r}")
        stream = brotli_stored(flipped(data) if twist == "flipped" else data)
        if truncated:
            stream = stream[: len(stream) // 2]
        if twist == "trailing":
            stream += b"\0\1\2"
        md5_text = hashlib.md5(data).hexdigest()
        if twist == "upper-md5":
            md5_text = md5_text.upper()
        block += struct.pack(">I", len(name)) + name
        block += struct.pack(">I", len(stream)) + stream
        block += md5_text.encode()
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
        twist = next((t for t in TWISTS if name.startswith(f"!{t}:")), None)
        if twist is not None:
            name = name[len(twist) + 2:]
            if twist == "flipped" and not data:
                sys.exit(f"install_make_package: {name}: an empty content has no byte to flip")
        entries.append((name.encode(), data, truncated, twist))
    with open(args.output, "wb") as f:
        f.write(package_bytes(args.exe.encode(), entries))


if __name__ == "__main__":
    main()
