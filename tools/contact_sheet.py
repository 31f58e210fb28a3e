#!/usr/bin/python3
"""Makes docs/thumbnails.png: the 25 map thumbnails on one labelled sheet.

Usage: /usr/bin/python3 tools/contact_sheet.py [--maps DIR] [--out FILE]

Reads resources/maps/<Name>Thumb.webp as written by terrain-gen (run it
first). Thumbnails keep water transparent, so they are laid over a sea-blue
cell to show the coastlines. Needs Pillow with WebP support (Debian's
python3-pil has it).
"""

import argparse
import os
import sys

from PIL import Image, ImageDraw, ImageFont, features

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mapgen.regions import REGIONS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLUMNS = 5
CELL = 260  # the thumbnail area of a cell, square, in pixels
LABEL_H = 18
GAP = 8
SHEET_BG = (245, 245, 240)
SEA = (52, 92, 150)
INK = (30, 30, 30)


def _cell(path, name, font):
    cell = Image.new("RGB", (CELL, CELL + LABEL_H), SHEET_BG)
    draw = ImageDraw.Draw(cell)
    if os.path.exists(path):
        thumb = Image.open(path)
        label = f"{name} ({thumb.width}x{thumb.height})"
        # Fit the cell both ways: the small maps' thumbnails are tiny.
        scale = min(CELL / thumb.width, CELL / thumb.height)
        size = (max(1, round(thumb.width * scale)), max(1, round(thumb.height * scale)))
        thumb = thumb.convert("RGBA").resize(size, Image.LANCZOS)
        x, y = (CELL - thumb.width) // 2, (CELL - thumb.height) // 2
        sea = Image.new("RGBA", thumb.size, SEA + (255,))
        sea.alpha_composite(thumb)
        cell.paste(sea.convert("RGB"), (x, y))
        found = True
    else:
        draw.rectangle([0, 0, CELL - 1, CELL - 1], outline=(160, 160, 160))
        draw.text((10, CELL // 2 - 6), "missing", fill=(160, 60, 60), font=font)
        label = name
        found = False
    draw.text((2, CELL + 3), label, fill=INK, font=font)
    return cell, found


def make_sheet(maps_dir, names):
    font = ImageFont.load_default()
    rows = (len(names) + COLUMNS - 1) // COLUMNS
    sheet = Image.new("RGB", (GAP + COLUMNS * (CELL + GAP),
                              GAP + rows * (CELL + LABEL_H + GAP)), SHEET_BG)
    missing = []
    for i, name in enumerate(names):
        cell, found = _cell(os.path.join(maps_dir, name + "Thumb.webp"), name, font)
        if not found:
            missing.append(name)
        r, c = divmod(i, COLUMNS)
        sheet.paste(cell, (GAP + c * (CELL + GAP), GAP + r * (CELL + LABEL_H + GAP)))
    return sheet, missing


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--maps", default=os.path.join(ROOT, "resources", "maps"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "thumbnails.png"))
    args = parser.parse_args(argv[1:])
    if not features.check("webp"):
        print("this Pillow cannot read WebP", file=sys.stderr)
        return 2
    sheet, missing = make_sheet(args.maps, [r.name for r in REGIONS])
    if len(missing) == len(REGIONS):
        print(f"no thumbnails in {args.maps}; run terrain-gen first", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    sheet.save(args.out, optimize=True)
    for name in missing:
        print(f"missing: {name}Thumb.webp", file=sys.stderr)
    print(f"wrote {args.out} ({len(REGIONS) - len(missing)} of {len(REGIONS)} maps)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
