#!/usr/bin/env python3
"""Turns an xwd dump of a 24/32-bit TrueColor screen (xwd -root) on stdin into a PNG file."""

import struct
import sys
import zlib


def main():
    data = sys.stdin.buffer.read()
    header = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = header[:6]
    byte_order, bits_per_pixel, line_bytes = header[7], header[11], header[12]
    ncolors = header[19]
    if bits_per_pixel not in (24, 32) or depth not in (24, 32):
        sys.exit(f"xwd-to-png: only 24/32-bit screens are supported (depth {depth}, {bits_per_pixel} bpp)")
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    little = byte_order == 0
    shift = lambda mask: (mask & -mask).bit_length() - 1
    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = pixels[y * line_bytes:y * line_bytes + width * step]
        for x in range(0, len(line), step):
            value = int.from_bytes(line[x:x + step], "little" if little else "big")
            rows += bytes(((value & red_mask) >> rs, (value & green_mask) >> gs, (value & blue_mask) >> bs))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
