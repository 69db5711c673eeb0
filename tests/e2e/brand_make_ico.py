#!/usr/bin/env python3
"""Writes a multi-size .ico for the branding tests, without any of kvpack's code.

  brand_make_ico.py OUT SIZE...

One 32-bit image per size (256 is written as 0 in the directory, as .ico files do): below
64 pixels a DIB (BITMAPINFOHEADER with the height doubled, BGRA rows bottom up, then an AND
mask of 32-bit aligned rows), from 64 pixels a PNG (RGBA). Each size gets its own colour
and a diagonal stripe, so no two images are alike and none equals the launcher's own icon.
"""
import struct
import sys
import zlib


def colour(size):
    return ((size * 37) % 256, (size * 91) % 256, (size * 53 + 80) % 256)


def pixels(size):
    """Rows top down, each a list of (r, g, b, a)."""
    r, g, b = colour(size)
    return [[(255 - r, 255 - g, 255 - b, 255) if abs(x - y) < max(1, size // 8) else (r, g, b, 255)
             for x in range(size)] for y in range(size)]


def dib(size):
    rows = pixels(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + xor + bytes(mask_row * size)  # all opaque: mask bits 0


def png(size):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in pixels(size))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    images = [dib(s) if s < 64 else png(s) for s in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        d = size % 256
        directory += struct.pack('<BBBBHHII', d, d, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, 'wb') as f:
        f.write(directory + b''.join(images))


if __name__ == '__main__':
    main()
