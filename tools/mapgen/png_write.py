"""A small PNG writer for the flavours that Pillow cannot write.

Pillow writes no 16-bit colour and no Adam7 interlacing, so those files are
written here: numpy for the filters, zlib for the compression.
"""

import struct
import zlib

import numpy as np

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel

# Adam7 passes: (first row, first column, row step, column step).
ADAM7 = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4),
         (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)]


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
    return np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))


def _filtered_rows(raw, bpp):
    """All five filterings of a (rows, bytes) image; returns shape (5, rows, bytes)."""
    x = raw.astype(np.int16)
    a = np.zeros_like(x)
    a[:, bpp:] = x[:, :-bpp]
    b = np.zeros_like(x)
    b[1:] = x[:-1]
    c = np.zeros_like(x)
    c[1:, bpp:] = x[:-1, :-bpp]
    out = np.stack([x, x - a, x - b, x - ((a + b) >> 1), x - _paeth(a, b, c)])
    return (out & 0xFF).astype(np.uint8)


def _filter(raw, bpp, strategy):
    """Filtered scanlines, each prefixed with its filter type byte."""
    rows = raw.shape[0]
    if rows == 0 or raw.shape[1] == 0:
        return b""
    all5 = _filtered_rows(raw, bpp)
    if strategy == "adaptive":
        # The usual heuristic: per row, least sum of the bytes read as signed.
        cost = np.abs(all5.view(np.int8).astype(np.int32)).sum(axis=2)
        choice = np.argmin(cost, axis=0)
    else:
        choice = np.full(rows, strategy, dtype=np.int64)
    picked = all5[choice, np.arange(rows)]
    return np.concatenate([choice.astype(np.uint8)[:, None], picked], axis=1).tobytes()


def _scanline_bytes(samples, bit_depth):
    """Big-endian sample bytes, one row per image row (8- or 16-bit only)."""
    h, w = samples.shape[:2]
    if bit_depth == 16:
        return samples.astype(">u2").reshape(h, -1).view(np.uint8)
    return samples.astype(np.uint8).reshape(h, -1)


def _image_data(samples, bit_depth, interlace, strategy):
    bpp = (samples.shape[2] if samples.ndim == 3 else 1) * bit_depth // 8
    if not interlace:
        return _filter(_scanline_bytes(samples, bit_depth), bpp, strategy)
    parts = []
    for r0, c0, dr, dc in ADAM7:
        sub = samples[r0::dr, c0::dc]
        if sub.shape[0] and sub.shape[1]:
            parts.append(_filter(_scanline_bytes(sub, bit_depth), bpp, strategy))
    return b"".join(parts)


def encode_png(samples, colour_type, bit_depth, interlace=False, texts=()):
    """PNG bytes for 8- or 16-bit greyscale/truecolour samples (rows, cols[, channels]).

    Tries the fixed filters and the adaptive choice and keeps the smallest.
    """
    h, w = samples.shape[:2]
    channels = samples.shape[2] if samples.ndim == 3 else 1
    if CHANNELS[colour_type] != channels or bit_depth not in (8, 16) or colour_type == 3:
        raise ValueError("unsupported sample layout")
    best = None
    for strategy in ("adaptive", 0, 1, 2, 4):
        z = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
        data = z.compress(_image_data(samples, bit_depth, interlace, strategy)) + z.flush()
        if best is None or len(data) < len(best):
            best = data
    out = [b"\x89PNG\r\n\x1a\n",
           _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0,
                                       1 if interlace else 0))]
    for key, value in texts:
        out.append(_chunk(b"tEXt", key.encode("latin-1") + b"\0" + value.encode("latin-1")))
    out.append(_chunk(b"IDAT", best))
    out.append(_chunk(b"IEND", b""))
    return b"".join(out)
