#!/usr/bin/python3
"""Makes the viewer's screenshots in docs/: the map viewer on one shipped map, in headless Chromium.

Usage: /usr/bin/python3 tools/viewer_screenshot.py [--map NAME] [--layer ID] [--change N]
           [--source MODE PERCENT] [--view ZOOM X Y] [--hover X Y] [--size WIDTH HEIGHT] [--dark]
           [--gallery] [--made PNG] [--finding N] [--out FILE]

Needs resources/maps/<NAME>.bin (run terrain-gen first) and Debian's chromium, chromium-driver and
python3-selenium, and the built viewer (scripts/build-viewer.sh). Opens build/wasm/viewer/index.html
as a file, picks the map and its PNG, shows the layer, selects change N of the list (1 is the
largest), shows the source image (MODE fade or swipe), sets the view (CSS pixels per tile, centre
tile) and hovers one tile so that the read-out is filled in; --dark asks for the dark theme,
--gallery [FOLDER] opens a folder (resources/maps/) instead; --made PNG opens that PNG alone, so
that the page makes its map, and --finding N selects entry N of the checks and near misses.
"""

import argparse
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "viewer"))

from browser import Viewer, start_chromium  # noqa: E402
from png import rgba_png  # noqa: E402


def mistakes_png():
    """An island drawn with two mistakes a map maker makes: a lake painted blue 107 instead of 106,
    and a river drawn 1 pixel wide on a diagonal; with a few islands of 30-40 tiles off its coast."""
    width, height = 480, 320

    def pixel(x, y):
        inside = ((x - 240) / 200) ** 2 + ((y - 160) / 120) ** 2 < 1
        if 150 <= x < 190 and 120 <= y < 150:
            return (0, 0, 107, 255)  # the lake, a swatch off by one
        if 260 <= x <= 380 and y == x - 150:
            return (0, 0, 106, 255)  # the river, 1 pixel wide on a diagonal
        for left, tiles in ((10, 30), (30, 34), (440, 40)):
            k = (x - left) + 6 * (y - 10)
            if left <= x < left + 6 and 0 <= k < tiles:
                return (0, 0, 150, 255)
        if not inside:
            return (0, 0, 106, 255)
        return (0, 0, 150 + min(100, int(abs(x - 240) / 2 + abs(y - 160) / 2)), 255)

    return rgba_png(width, height, pixel)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", default="Hawaii")
    parser.add_argument("--layer", default="elevation")
    parser.add_argument("--change", type=int, default=None)
    parser.add_argument("--source", nargs=2, default=None, metavar=("MODE", "PERCENT"))
    parser.add_argument("--view", type=float, nargs=3, default=None, metavar=("ZOOM", "X", "Y"))
    parser.add_argument("--hover", type=int, nargs=2, default=None, metavar=("X", "Y"))
    parser.add_argument("--size", type=int, nargs=2, default=(1280, 720), metavar=("WIDTH", "HEIGHT"))
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--gallery", nargs="?", const=str(ROOT / "resources" / "maps"), default=None, metavar="FOLDER")
    parser.add_argument("--made", default=None, metavar="PNG")
    parser.add_argument("--finding", type=int, default=None)
    parser.add_argument("--mistakes", action="store_true", help="--made with mistakes_png() as Mistakes.png")
    parser.add_argument("--out", default=str(ROOT / "docs" / "viewer.png"))
    args = parser.parse_args()
    if args.mistakes:
        args.made = str(Path(tempfile.mkdtemp(prefix="viewer-shot-")) / "Mistakes.png")
        Path(args.made).write_bytes(mistakes_png())
    maps = ROOT / "resources" / "maps"
    if not args.made and not (maps / f"{args.map}.bin").exists():
        sys.exit(f"resources/maps/{args.map}.bin is missing: run terrain-gen first")

    driver = start_chromium(*args.size)
    try:
        if args.dark:
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        viewer = Viewer(driver)
        # The built viewer (scripts/build-viewer.sh): the changes are the core's.
        viewer.open_page((ROOT / "build" / "wasm" / "viewer" / "index.html").as_uri())
        if args.gallery:
            driver.find_element("id", "open-folder").send_keys(args.gallery)
            viewer.wait_for_loading()
            driver.save_screenshot(args.out)
            return
        if args.made:
            viewer.pick_files(Path(args.made).resolve())
        else:
            viewer.pick_files(maps / f"{args.map}.bin", maps / f"{args.map}.png", maps / f"{args.map}Thumb.webp")
        viewer.choose_layer(args.layer)
        if args.finding:
            driver.execute_script("terrainViewer.app.selectFinding(arguments[0] - 1);"
                                  "document.getElementById('findings').scrollIntoView();", args.finding)
        if args.change:
            driver.execute_script("terrainViewer.app.selectChange(arguments[0] - 1);"
                                  "document.getElementById('changes').scrollIntoView();", args.change)
        if args.source:
            viewer.set_source(args.source[0], int(args.source[1]))
        if args.view:
            driver.execute_script("terrainViewer.app.view.setView({ zoom: arguments[0], x: arguments[1], y: arguments[2] });",
                                  *args.view)
        if args.hover:
            viewer.hover_tile(*args.hover)
        driver.save_screenshot(args.out)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
