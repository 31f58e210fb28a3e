#!/usr/bin/python3
"""Renders resources/maps/<Name>.png for every map from GSHHG shorelines.

Usage: /usr/bin/python3 tools/generate_maps.py [Name ...]

Needs Debian's gmt, gmt-gshhg-full, python3-numpy, python3-scipy and
python3-pil; runs offline. Maps are made one after another (GMT is the
heavy part and the machine is shared). Every file is decoded again after
writing and must classify back to exactly the intended land, water and levels.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

from mapgen import elevation, landmask, png_check, png_flavours, projection, straits  # noqa: E402
from mapgen.regions import BY_NAME, REGIONS  # noqa: E402

OUT_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "resources", "maps")


def gshhg_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "gmt-gshhg-full"],
                             capture_output=True, text=True, check=True).stdout
        return out.split("-")[0] or "unknown"
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def texts_for(region, version):
    return [
        ("Title", region.name),
        ("Source", f"Land and water from GSHHG {version}, full resolution "
                   "(P. Wessel and W. H. F. Smith), GNU LGPL, rasterised with GMT grdlandmask"),
        ("Comment", "Elevation is synthetic, not measured: it rises with distance from the "
                    "coast, with smooth fractal noise and a few real mountain ranges as ridges"),
        ("Software", "tools/generate_maps.py"),
    ]


def log(msg):
    print(msg, flush=True)


def render(region, version):
    t0 = time.monotonic()
    levels_gshhg = landmask.levels_for(region)
    t_mask = time.monotonic() - t0
    water = landmask.is_water(levels_gshhg)
    lake = np.isin(levels_gshhg, (2, 4))
    carved = straits.carve(region, water, log)
    lake &= ~carved
    lon, lat = projection.pixel_lonlat(region)
    levels = elevation.land_levels(water, water & ~lake, lon, lat)
    data, intended = png_flavours.encode(region.flavour, water, lake, levels,
                                         texts_for(region, version))
    max_palette = 16 if region.flavour == "palette4" else 256
    png_check.verify(data, water, intended, png_flavours.HEADER[region.flavour], max_palette)
    path = os.path.join(OUT_DIR, region.name + ".png")
    with open(path, "wb") as f:
        f.write(data)
    seconds = time.monotonic() - t0
    log(f"{region.name}: {region.width}x{region.height} {region.flavour}, "
        f"water {100.0 * water.mean():.1f}%, {len(data)} bytes, "
        f"{seconds:.1f} s (mask {t_mask:.1f} s), verified")
    return seconds, len(data)


def main(argv):
    names = argv[1:] or [r.name for r in REGIONS]
    unknown = [n for n in names if n not in BY_NAME]
    if unknown:
        log(f"unknown map(s): {', '.join(unknown)}")
        return 2
    os.makedirs(OUT_DIR, exist_ok=True)
    version = gshhg_version()
    rows = []
    for name in names:
        log(f"{name} ...")
        rows.append((name, *render(BY_NAME[name], version)))
    log("")
    log(f"{'map':<20}{'seconds':>9}{'bytes':>12}")
    for name, seconds, size in rows:
        log(f"{name:<20}{seconds:>9.1f}{size:>12}")
    log(f"{'total':<20}{sum(r[1] for r in rows):>9.1f}{sum(r[2] for r in rows):>12}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
