"""Writes small 8-bit RGBA PNG files and packed maps for the viewer tests."""

import struct
import zlib


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def rows_png(width, height, row):
    """row(y) -> the 4 * width bytes of row y, straight (not premultiplied) 8-bit RGBA samples."""
    data = b"".join(b"\0" + row(y) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(data, 1))
            + _chunk(b"IEND", b""))


def rgba_png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), straight (not premultiplied) 8-bit samples."""
    return rows_png(width, height, lambda y: b"".join(bytes(pixel(x, y)) for x in range(width)))


def solid_png(width, height, rgba):
    line = bytes(rgba) * width
    return rows_png(width, height, lambda y: line)


def packed_map(width, height, tile):
    """A packed terrain file: tile(x, y) -> byte."""
    return struct.pack("<HH", width, height) + bytes(tile(x, y) for y in range(height) for x in range(width))


def solid_map(width, height, byte):
    return struct.pack("<HH", width, height) + bytes([byte]) * (width * height)


def sparse_map(path, width, height, known):
    """A packed terrain file of zero bytes (all water) but for known: {(x, y): byte}, written
    sparse, so that even the largest map costs no disk space."""
    with open(path, "wb") as f:
        f.write(struct.pack("<HH", width, height))
        f.truncate(4 + width * height)
        for (x, y), byte in known.items():
            f.seek(4 + x + width * y)
            f.write(bytes([byte]))
    return path
