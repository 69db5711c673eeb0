#!/usr/bin/env python3
"""Writes the image files the --icon tests give kvpack, without any of kvpack's code.

  brand_make_image.py png OUT WIDTH HEIGHT   a complete RGBA PNG (IHDR, IDAT, IEND with CRCs)
  brand_make_image.py jpeg|gif|bmp OUT       the first bytes of such an image (its header)

The PNG has a colour of its size and a diagonal stripe, so that it differs from the icons
brand_make_ico.py writes and from the launcher's own.
"""
import struct
import sys
import zlib


def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    r, g, b = (width * 29) % 256, (height * 71) % 256, 200
    rows = b''.join(b'\0' + b''.join(bytes((255 - r, 255 - g, 55, 255)) if abs(x - y) < max(1, width // 8)
                                     else bytes((r, g, b, 255)) for x in range(width)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


HEADERS = {
    'jpeg': b'\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00',
    'gif': b'GIF89a\x10\x00\x10\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00',
    'bmp': b'BM' + struct.pack('<IHHI', 1078, 0, 0, 54) + struct.pack('<IiiHH', 40, 16, 16, 1, 32),
}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = png(int(sys.argv[3]), int(sys.argv[4])) if kind == 'png' else HEADERS[kind]
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
