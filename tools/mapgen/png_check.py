"""Decodes a written map again (with Pillow) and classifies it the way the
terrain tool does: alpha byte below 20 is water, else premultiplied blue byte
106 is water, else land at level min(60, max(0, blue byte - 140)).
"""

import io
import struct
import zlib

import numpy as np
from PIL import Image


def chunks(data):
    """(type, payload) of every chunk, checking each CRC."""
    pos, out = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        payload = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + payload) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        out.append((kind.decode("latin-1"), payload))
        pos += 12 + length
    return out


def straight_blue_alpha(img):
    """Straight 16-bit blue and alpha samples per pixel, as the decoder sees them.

    Pillow hands 16-bit colour over as its high bytes; our 16-bit colour maps
    store byte * 257, so byte * 257 restores the sample exactly.
    """
    mode = img.mode
    trns = img.info.get("transparency")
    if mode == "P":
        idx = np.asarray(img)
        pal = np.array(img.getpalette(), dtype=np.uint16).reshape(-1, 3)
        alpha = np.full(len(pal), 255, dtype=np.uint16)
        if isinstance(trns, bytes):
            alpha[:len(trns)] = np.frombuffer(trns, dtype=np.uint8)
        elif isinstance(trns, int):
            alpha[trns] = 0
        return pal[idx, 2] * 257, alpha[idx] * 257
    if mode in ("I;16", "I;16B", "I"):
        grey = np.asarray(img).astype(np.uint32)
        alpha = np.where(grey == trns, 0, 65535) if trns is not None else np.full_like(grey, 65535)
        return grey, alpha
    arr = np.asarray(img).astype(np.uint32)
    if mode == "L":
        alpha = np.where(arr == trns, 0, 255) if trns is not None else np.full_like(arr, 255)
        return arr * 257, alpha * 257
    if mode == "LA":
        return arr[..., 0] * 257, arr[..., 1] * 257
    if mode == "RGB":
        alpha = np.full(arr.shape[:2], 255, dtype=np.uint32)
        if trns is not None:
            alpha[np.all(arr == np.array(trns), axis=2)] = 0
        return arr[..., 2] * 257, alpha * 257
    if mode == "RGBA":
        return arr[..., 2] * 257, arr[..., 3] * 257
    raise ValueError(f"unexpected mode {mode}")


def classify(data):
    """(water mask, level per pixel, Pillow image) of PNG bytes."""
    img = Image.open(io.BytesIO(data))
    img.load()
    blue16, alpha16 = straight_blue_alpha(img)
    blue16, alpha16 = blue16.astype(np.uint64), alpha16.astype(np.uint64)
    blue_byte = ((blue16 * alpha16) // 65535) >> 8
    alpha_byte = alpha16 >> 8
    water = (alpha_byte < 20) | (blue_byte == 106)
    levels = (np.clip(blue_byte, 140, 200) - 140).astype(np.uint8)
    levels[water] = 0
    return water, levels, img


def verify(data, water, levels, header, max_palette):
    """Raises if the PNG does not decode to exactly this map."""
    found = chunks(data)
    kinds = [k for k, _ in found]
    ihdr = found[0][1]
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (ctype, depth, interlace) != header:
        raise ValueError(f"header {(ctype, depth, interlace)}, wanted {header}")
    if "tEXt" not in kinds:
        raise ValueError("no tEXt chunk")
    for kind, payload in found:
        if kind == "PLTE" and len(payload) // 3 > max_palette:
            raise ValueError(f"palette of {len(payload) // 3} entries")
    got_water, got_levels, _ = classify(data)
    if (w, h) != (water.shape[1], water.shape[0]):
        raise ValueError(f"size {w}x{h}")
    bad_water = int(np.count_nonzero(got_water != water))
    bad_levels = int(np.count_nonzero(got_levels != np.where(water, 0, levels)))
    if bad_water or bad_levels:
        raise ValueError(f"{bad_water} pixels of the wrong kind, {bad_levels} of the wrong level")
