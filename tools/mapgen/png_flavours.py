"""Writes one map in its PNG flavour and says what a reader must get back.

Most maps are 8-bit RGB; the others use other encodings on purpose, so the
shipped images exercise every path of the decoder. Each flavour returns the
levels that it could keep: a 4-bit palette cannot hold all 61 land levels.
"""

import io

import numpy as np
from PIL import Image
from PIL.PngImagePlugin import PngInfo

from . import colours, png_write

OCEAN, LAKE, LAND0 = 0, 1, 2  # palette indices: the two waters, then land levels


def _pillow_png(img, texts, **params):
    info = PngInfo()
    for key, value in texts:
        info.add_text(key, value)
    buf = io.BytesIO()
    img.save(buf, format="PNG", compress_level=9, pnginfo=info, **params)
    return buf.getvalue()


def _rgb(water, lake, levels):
    rgb = colours.land_rgb()[levels]
    rgb[water & ~lake] = colours.OCEAN_RGB
    rgb[lake] = colours.LAKE_RGB
    return rgb


def _palette_image(water, lake, levels, land_levels):
    """A 'P' image; land_levels are the levels that get palette entries."""
    land_levels = np.asarray(land_levels)
    # Nearest kept level for every level 0..60.
    nearest = np.abs(np.arange(61)[:, None] - land_levels[None, :]).argmin(axis=1)
    index = (LAND0 + nearest[levels]).astype(np.uint8)
    index[water & ~lake] = OCEAN
    index[lake] = LAKE
    palette = [colours.OCEAN_RGB, colours.LAKE_RGB] + \
        [tuple(colours.land_rgb()[lv]) for lv in land_levels]
    img = Image.fromarray(index, mode="P")
    img.putpalette([int(v) for rgb in palette for v in rgb])
    kept = land_levels[nearest[levels]].astype(np.uint8)
    kept[water] = 0
    return img, kept


def _grey_bytes(water, levels):
    grey = (colours.LAND_BLUE_FLOOR + levels).astype(np.uint8)
    grey[water] = colours.WATER_BLUE
    return grey


def encode(flavour, water, lake, levels, texts):
    """(png bytes, levels a reader must find) for one map."""
    if flavour == "rgb8":
        return _pillow_png(Image.fromarray(_rgb(water, lake, levels), "RGB"), texts), levels
    if flavour == "rgb8_key":
        # The ocean colour is the transparency key, so ocean decodes as alpha 0.
        img = Image.fromarray(_rgb(water, lake, levels), "RGB")
        return _pillow_png(img, texts, transparency=colours.OCEAN_RGB), levels
    if flavour == "rgba8":
        rgba = np.dstack([_rgb(water, lake, levels),
                          np.where(water, 0, 255).astype(np.uint8)])
        return _pillow_png(Image.fromarray(rgba, "RGBA"), texts), levels
    if flavour in ("palette8", "palette8_trns"):
        img, kept = _palette_image(water, lake, levels, np.arange(61))
        params = {"transparency": bytes([0, 0])} if flavour == "palette8_trns" else {}
        return _pillow_png(img, texts, **params), kept
    if flavour == "palette4":
        # 16 entries: two waters and 14 land levels spread over 0..60.
        keep = np.rint(np.linspace(0, 60, 14)).astype(np.int64)
        img, kept = _palette_image(water, lake, levels, keep)
        return _pillow_png(img, texts, bits=4), kept
    if flavour == "grey8":
        return _pillow_png(Image.fromarray(_grey_bytes(water, levels), "L"), texts), levels
    if flavour == "grey_alpha8":
        la = np.dstack([_grey_bytes(water, levels), np.where(water, 0, 255).astype(np.uint8)])
        return _pillow_png(Image.fromarray(la, "LA"), texts), levels
    if flavour == "grey16":
        # The decoder classifies the high byte; byte * 257 fills both bytes.
        grey = _grey_bytes(water, levels).astype(np.uint16) * 257
        img = Image.frombytes("I;16", (grey.shape[1], grey.shape[0]), grey.astype("<u2").tobytes())
        return _pillow_png(img, texts), levels
    if flavour == "rgb16":
        rgb = _rgb(water, lake, levels).astype(np.uint16) * 257
        return png_write.encode_png(rgb, 2, 16, texts=texts), levels
    if flavour == "rgba16":
        rgba = np.dstack([_rgb(water, lake, levels),
                          np.where(water, 0, 255).astype(np.uint8)]).astype(np.uint16) * 257
        return png_write.encode_png(rgba, 6, 16, texts=texts), levels
    if flavour == "rgb8_adam7":
        return png_write.encode_png(_rgb(water, lake, levels), 2, 8, interlace=True,
                                    texts=texts), levels
    raise ValueError(f"unknown flavour {flavour}")


# What the header of each flavour must say: (colour type, bit depth, interlace).
HEADER = {
    "rgb8": (2, 8, 0), "rgb8_key": (2, 8, 0), "rgba8": (6, 8, 0),
    "palette8": (3, 8, 0), "palette8_trns": (3, 8, 0), "palette4": (3, 4, 0),
    "grey8": (0, 8, 0), "grey_alpha8": (4, 8, 0), "grey16": (0, 16, 0),
    "rgb16": (2, 16, 0), "rgba16": (6, 16, 0), "rgb8_adam7": (2, 8, 1),
}
