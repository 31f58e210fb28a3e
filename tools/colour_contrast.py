#!/usr/bin/python3
"""Prints, as Markdown, the contrast of the viewer's colours that meet on a map, for normal vision and
under simulated deuteranopia and protanopia, and the lightness of the elevation ramp: the figures
of docs/colours.md. Reads the colours from the built page itself (its legend; the comparison is
the core's, so scripts/build-viewer.sh first), in headless Chromium.

Usage: /usr/bin/python3 tools/colour_contrast.py > docs/colours-table.md
"""

import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "viewer"))

from browser import Viewer, start_chromium  # noqa: E402
from colour_vision import VISIONS, contrast_table, lightness  # noqa: E402
from png import solid_map, solid_png  # noqa: E402


def legends_of(viewer):
    legends = {}
    for layer in ("elevation", "shoreline", "changes", "checks"):
        viewer.choose_layer(layer)
        legends[layer] = viewer.legend()
    return legends


def main():
    driver = start_chromium()
    try:
        with tempfile.TemporaryDirectory() as folder:
            grid, source = Path(folder) / "Sea.bin", Path(folder) / "Sea.png"
            grid.write_bytes(solid_map(4, 4, 0x20))
            source.write_bytes(solid_png(4, 4, (0, 0, 0, 0)))
            viewer = Viewer(driver)
            viewer.open_page((ROOT / "build" / "wasm" / "viewer" / "index.html").as_uri())
            viewer.pick_files(grid, source)
            legends = legends_of(viewer)
    finally:
        driver.quit()
    print("| layer | colour | beside | " + " | ".join(VISIONS) + " |")
    print("|---|---|---|" + "---|" * len(VISIONS))
    hexa = lambda c: "#%02x%02x%02x" % c[:3]
    for layer, a, b, ca, cb, figures in contrast_table(legends):
        print(f"| {layer} | {a} `{hexa(ca)}` | {b} `{hexa(cb)}` | " +
              " | ".join(f"{figures[v]:.2f}" for v in VISIONS) + " |")
    ramp = legends["elevation"]["land: elevation (code = elevation rounded up)"]
    print()
    print("Elevation ramp, CIE L* by code 0 to 30: " + ", ".join(f"{lightness(c):.1f}" for c in ramp))


if __name__ == "__main__":
    main()
