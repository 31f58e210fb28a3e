#!/usr/bin/python3
"""Makes the viewer's screenshots in docs/: the map viewer on one shipped map, in headless Chromium.

Usage: /usr/bin/python3 tools/viewer_screenshot.py [--map NAME] [--layer ID] [--change N]
           [--source MODE PERCENT] [--view ZOOM X Y] [--hover X Y] [--size WIDTH HEIGHT] [--dark]
           [--gallery] [--out FILE]

Needs resources/maps/<NAME>.bin (run terrain-gen first) and Debian's chromium, chromium-driver and
python3-selenium, and the built viewer (scripts/build-viewer.sh). Opens build/wasm/viewer/index.html
as a file, picks the map and its PNG, shows the layer, selects change N of the list (1 is the
largest), shows the source image (MODE fade or swipe), sets the view (CSS pixels per tile, centre
tile) and hovers one tile so that the read-out is filled in; --dark asks for the dark theme,
--gallery [FOLDER] opens a folder (resources/maps/) instead.
"""

import argparse
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "viewer"))

from browser import Viewer, start_chromium  # noqa: E402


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
    parser.add_argument("--out", default=str(ROOT / "docs" / "viewer.png"))
    args = parser.parse_args()
    maps = ROOT / "resources" / "maps"
    if not (maps / f"{args.map}.bin").exists():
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
        viewer.pick_files(maps / f"{args.map}.bin", maps / f"{args.map}.png", maps / f"{args.map}Thumb.webp")
        viewer.choose_layer(args.layer)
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
