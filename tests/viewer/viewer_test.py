#!/usr/bin/python3
"""The map viewer (viewer/index.html) in headless Chromium.

Usage: /usr/bin/python3 tests/viewer/viewer_test.py TERRAIN_GEN_EXECUTABLE [VIEWER_DIR]

VIEWER_DIR is the built viewer, with the core beside it (build/wasm/viewer, which
scripts/build-viewer.sh makes; the default); the comparisons with a source image need it.

Opens the page both as a file (file picker, drop) and from a static http server (?map=...), and
compares what it shows with the tile bytes it was given and, for the shipped Hawaii map, with the
counts that terrain-gen itself logs.
"""

import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from functools import partial
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from browser import Viewer, start_chromium  # noqa: E402
from colour_vision import MINIMUM_CONTRAST, contrast_table, lightness  # noqa: E402
from png import packed_map, rgba_png, rows_png, solid_map, solid_png, sparse_map  # noqa: E402
from selenium.webdriver.support.wait import WebDriverWait  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
VIEWER = ROOT / "build" / "wasm" / "viewer"  # or as given on the command line
PAGE = VIEWER / "index.html"
TERRAIN_GEN = None  # set from the command line

LAND, SHORELINE, OCEAN, CODE = 0x80, 0x40, 0x20, 0x1F

# A 4 x 3 grid (not square, so a transposed reading shows) with one tile of each kind that matters.
TILES = [
    [0xCD, 0x80, 0x9E, 0xC1],  # land: shoreline elevation 13, plain 0, 30, shoreline 1
    [0x60, 0x24, 0x3F, 0x41],  # water: ocean shoreline, ocean code 2, ocean code 31, lake shoreline
    [0x00, 0x05, 0x8F, 0x21],  # lake 0, lake code 5, land 15, ocean code 1
]


def expected_readout(x, y, byte):
    code = byte & CODE
    if byte & LAND:
        magnitude = "elevation 0" if code == 0 else f"elevation {code - 0.5:g} or {code}"
    elif code == 0:
        magnitude = "distance to land 0 (touches land, or no land on the map)"
    elif code == 31:
        magnitude = "distance to land 61 or more"
    else:
        magnitude = f"distance to land {2 * code - 1} or {2 * code}"
    return {
        "position": f"x {x}, y {y}", "byte": f"0x{byte:02X}", "bits": f"{byte:08b}",
        "kind": "land" if byte & LAND else "water", "shoreline": "yes" if byte & SHORELINE else "no",
        "ocean": "yes" if byte & OCEAN else "no", "magnitude": f"{code}: {magnitude}",
        "source": "", "change": "", "why": "",
    }


# Which legend entry each layer should use for a tile: (label, code or None for a plain swatch).
LAYER_LEGEND = {
    "elevation": lambda b: ("land: elevation (code = elevation rounded up)", b & CODE) if b & LAND else ("water", None),
    "distance": lambda b: ("land", None) if b & LAND else
    ("water: distance to land in tiles (code = half of it, rounded up)", b & CODE),
    "ocean": lambda b: ("land", None) if b & LAND else ("ocean", None) if b & OCEAN else ("lake (water, not ocean)", None),
    "shoreline": lambda b: (("land shoreline" if b & LAND else "water shoreline") if b & SHORELINE
                            else ("other land" if b & LAND else "other water"), None),
}

# A 12 x 8 source and its map: land on the left (x < 6), sea on the right. A one-tile island in the
# sea, a one-tile lake in the land, and a ring-shaped lake around a one-tile island: the tool
# removes both islands, then fills both lakes, which takes the ringed island back to land.
FIXTURE_ISLAND, FIXTURE_LAKE, FIXTURE_RING_ISLAND = (9, 2), (2, 2), (2, 5)
FIXTURE_RING = {(x, y) for x in range(1, 4) for y in range(4, 7)} - {FIXTURE_RING_ISLAND}
# Partly transparent pixels are classified by their premultiplied blue byte.
FIXTURE_SPECIAL = {
    (7, 6): (0, 0, 255, 106),  # premultiplied blue 106: water
    (10, 5): (0, 0, 212, 128),  # premultiplied blue 106: water
    (8, 3): (90, 90, 106, 255),  # blue 106: water
    (11, 7): (0, 0, 200, 19),  # alpha below 20: water
    (4, 1): (0, 0, 106, 254),  # premultiplied blue 105: land
    (0, 7): (0, 0, 255, 20),  # premultiplied blue 20: land
    # A canvas stores premultiplied colour and rounds these two across 106 and back.
    (6, 0): (0, 0, 254, 107),  # premultiplied blue 106: water
    (5, 0): (0, 0, 254, 106),  # premultiplied blue 105: land
}
FIXTURE_LAND = (30, 120, 150, 255)


def fixture_source_land(x, y):
    if (x, y) in FIXTURE_SPECIAL:
        return (x, y) not in {(7, 6), (10, 5), (8, 3), (11, 7), (6, 0)}
    return ((x < 6) and (x, y) != FIXTURE_LAKE and (x, y) not in FIXTURE_RING) or (x, y) == FIXTURE_ISLAND


def fixture_pixel(x, y):
    if (x, y) in FIXTURE_SPECIAL:
        return FIXTURE_SPECIAL[(x, y)]
    return FIXTURE_LAND if fixture_source_land(x, y) else (0, 0, 0, 0)


def fixture_tile(x, y):
    land = ((fixture_source_land(x, y) and (x, y) != FIXTURE_ISLAND) or (x, y) in FIXTURE_RING
            or (x, y) == FIXTURE_LAKE)
    return (LAND | 3) if land else OCEAN


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        try:
            super().copyfile(source, outputfile)
        except ConnectionResetError:
            pass  # the page stopped reading a file too large for it


class RangeHandler(QuietHandler):
    """Answers a single range (bytes=first-last), as most web servers do and python's does not."""

    def do_GET(self):
        match = re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers.get("Range", ""))
        if not match:
            super().do_GET()
            return
        path = self.translate_path(self.path)
        size = os.path.getsize(path)
        first, last = int(match[1]), min(int(match[2]), size - 1)
        self.send_response(206)
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(first)
            self.wfile.write(f.read(last - first + 1))


class StaticServer:
    """python3 -m http.server's handler (or another) on a free port, serving one directory."""

    def __init__(self, directory, handler_class=QuietHandler):
        handler = partial(handler_class, directory=str(directory))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class ViewerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="viewer-test-"))
        # The server's root holds the page (a link to the repository's viewer/) and the test maps
        # beside it, as the repository root holds viewer/ and resources/maps/.
        (cls.work / "site" / "maps").mkdir(parents=True)
        if not (VIEWER / "js" / "terrain_core.js").exists():
            raise AssertionError(f"{VIEWER} holds no built core: run scripts/build-viewer.sh first")
        (cls.work / "site" / "viewer").symlink_to(VIEWER)
        cls.server = StaticServer(cls.work / "site")
        cls.driver = start_chromium()
        cls.viewer = Viewer(cls.driver)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.work)

    def write(self, name, data):
        path = self.work / "site" / "maps" / name
        path.write_bytes(data)
        return path

    def write_fixture(self):
        """Fixture.png and the Fixture.bin terrain-gen makes of it, whose land is fixture_tile's."""
        png = rgba_png(12, 8, fixture_pixel)
        made = self.work / "fixture-run"
        if not made.exists():
            maps, _, _ = self.run_terrain_gen("fixture-run", "Hawaii", png)
            tiles = (maps / "Hawaii.bin").read_bytes()
            assert all((tiles[4 + x + 12 * y] & LAND) == (fixture_tile(x, y) & LAND)
                       for y in range(8) for x in range(12)), "the fixture's land is not the tool's"
        grid = self.write("Fixture.bin", (made / "resources" / "maps" / "Hawaii.bin").read_bytes())
        return grid, self.write("Fixture.png", png)

    def site(self, page):
        return f"{self.server.url}/viewer/{page}"

    def test_known_tiles_hover_readout_summary_and_every_layer(self):
        self.write("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.viewer.open_page(f"{self.server.url}/viewer/index.html?map=../maps/Tiles.bin")
        self.assertEqual(self.viewer.message(), "")

        for y, row in enumerate(TILES):
            for x, byte in enumerate(row):
                self.assertEqual(self.viewer.hover_tile(x, y), expected_readout(x, y, byte))
        self.assertEqual(self.viewer.hover_tile(0, 0)["magnitude"], "13: elevation 12.5 or 13")

        summary = self.viewer.summary()
        self.assertEqual(summary["size"], "4 × 3 tiles (12)")
        self.assertEqual(summary["land"], "5 tiles, 41.7 %")
        self.assertEqual(summary["ocean"], "4 tiles, 33.3 %")
        self.assertEqual(summary["lakes"], "3 tiles, 25.0 %")
        self.assertEqual(summary["shoreline"], "4 tiles, 33.3 %")
        self.assertFalse(self.viewer.layer_enabled("changes"), "no source image, so no changes layer")

        for layer, entry_of in LAYER_LEGEND.items():
            with self.subTest(layer=layer):
                self.viewer.choose_layer(layer)
                legend = self.viewer.legend()
                seen = {}
                for y, row in enumerate(TILES):
                    for x, byte in enumerate(row):
                        label, code = entry_of(byte)
                        expected = legend[label] if code is None else legend[label][code]
                        self.assertEqual(self.viewer.tile_pixel(x, y), expected, f"tile ({x}, {y}) {byte:#04x}")
                        seen.setdefault(expected, set()).add((label, code))
                # Distinct legend entries (ramp codes included) never share a colour on the map.
                for entries in seen.values():
                    self.assertEqual(len(entries), 1, entries)

    def test_pan_and_zoom_by_keyboard_wheel_and_mouse(self):
        self.write("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.viewer.open_page(f"{self.server.url}/viewer/index.html?map=../maps/Tiles.bin")
        canvas = self.driver.find_element(By.ID, "map")
        fitted = self.viewer.tile_box(1, 1)
        canvas.click()

        canvas.send_keys("+")  # zooms about the canvas's centre
        zoomed = self.viewer.tile_box(1, 1)
        self.assertAlmostEqual(zoomed["size"], fitted["size"] * 1.25, delta=0.01)
        # Zoomed in, tiles are sharp squares: just inside a tile's corner is the tile's own colour.
        corner = (zoomed["centreX"] - zoomed["size"] / 2 + 1, zoomed["centreY"] - zoomed["size"] / 2 + 1)
        self.assertEqual(self.viewer.canvas_pixel(*map(int, corner)), self.viewer.tile_pixel(1, 1))

        canvas.send_keys(Keys.ARROW_LEFT)  # shows more of the left: the map moves right
        moved = self.viewer.tile_box(1, 1)
        self.assertEqual((moved["centreX"] - zoomed["centreX"], moved["centreY"] - zoomed["centreY"]), (64, 0))

        ActionChains(self.driver).move_to_element(canvas).click_and_hold().move_by_offset(-30, 20).release().perform()
        dragged = self.viewer.tile_box(1, 1)
        self.assertEqual((dragged["centreX"] - moved["centreX"], dragged["centreY"] - moved["centreY"]), (-30, 20))

        canvas.send_keys("0")  # fits the whole map again
        self.assertEqual(self.viewer.tile_box(1, 1), fitted)

        # The wheel zooms about the pointer: the tile under it stays under it.
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(canvas, 0, 0), 0, -100).perform()
        self.driver.execute_async_script("requestAnimationFrame(() => arguments[0]());")
        wheeled = self.viewer.tile_box(1, 1)
        self.assertGreater(wheeled["size"], fitted["size"])
        centre = self.driver.execute_script(
            "const c = document.getElementById('map'); return [c.clientWidth / 2, c.clientHeight / 2];")
        under = lambda box: ((centre[0] - box["centreX"]) / box["size"], (centre[1] - box["centreY"]) / box["size"])
        for before, after in zip(under(fitted), under(wheeled)):
            self.assertAlmostEqual(before, after, delta=0.02)

    def test_source_image_changes_and_counts(self):
        island, lake, ring_island = FIXTURE_ISLAND, FIXTURE_LAKE, FIXTURE_RING_ISLAND
        ring, special = FIXTURE_RING, FIXTURE_SPECIAL
        grid, source = self.write_fixture()
        self.viewer.open_page(PAGE.as_uri())  # opened as a file, without a server
        self.viewer.pick_files(grid, source)

        self.assertEqual(self.viewer.message(), "")
        summary = self.viewer.summary()
        self.assertEqual((summary["removed islands"], summary["filled lakes"]), ("2", "2"))
        self.assertEqual(summary["made by the core"], "identical: Fixture.bin is what terrain-gen makes of Fixture.png")
        legend = self.viewer.legend()
        self.assertIn("removed island: 2 (1 inside a lake filled afterwards, so land again)", legend)
        self.assertIn("differs in a way the tool does not explain: 0", legend)
        red, yellow = legend["removed island: 2 (1 inside a lake filled afterwards, so land again)"], legend["filled lake: 2"]
        self.assertEqual(self.viewer.tile_pixel(*island), red)
        for position in [lake, *ring]:
            self.assertEqual(self.viewer.tile_pixel(*position), yellow, position)
        # Land in the source and land in the map: unchanged, though removed and filled in between.
        self.assertNotIn(self.viewer.tile_pixel(*ring_island), (red, yellow))
        for position in special:
            self.assertNotIn(self.viewer.tile_pixel(*position), (red, yellow), position)
        readout = self.viewer.hover_tile(*island)
        self.assertEqual((readout["source"], readout["change"]), ("land (blue 150, alpha 255)", "removed island"))
        # Why: what the rule did to the change the tile belongs to.
        self.assertEqual(readout["why"], "removed island: 1 tile, under 30")
        self.assertEqual(self.viewer.hover_tile(3, 5)["why"], "filled lake: 8 tiles, under 200")
        self.assertEqual(self.viewer.hover_tile(0, 0)["why"], "")
        self.assertEqual(self.viewer.hover_tile(7, 6)["source"], "water (blue 255, alpha 106)")

        # A source image of another size is refused: a message, and no changes drawn from it.
        other = self.write("Fixture.png", rgba_png(11, 8, fixture_pixel))
        self.viewer.pick_files(other)
        self.assertEqual(self.viewer.message(),
                         "Fixture.png is 11 × 8 pixels, but Fixture.bin is 12 × 8 tiles; no changes are shown. "
                         "The full-size map <Name>.bin goes with <Name>.png.")
        self.assertFalse(self.viewer.layer_enabled("changes"))
        self.assertNotIn("removed islands", self.viewer.summary())
        self.assertNotIn(self.viewer.tile_pixel(*island), (red, yellow))

    def test_a_map_that_is_not_what_the_tool_makes_of_its_source(self):
        grid, source = self.write_fixture()
        tiles = bytearray(grid.read_bytes())
        for x, y in [(0, 0), (11, 7)]:
            tiles[4 + x + 12 * y] ^= LAND
        grid.write_bytes(bytes(tiles))
        self.viewer.open_page(PAGE.as_uri())
        cases = [  # (the source's time against the map's, the message's end)
            (-60, ""), (60, " Fixture.png is newer than Fixture.bin: the map was likely edited after the run.")]
        for offset, hint in cases:
            with self.subTest(offset=offset):
                os.utime(source, (grid.stat().st_mtime + offset,) * 2)
                self.viewer.pick_files(grid, source)
                self.assertEqual(self.viewer.message(),
                                 "2 tiles of Fixture.bin differ from what terrain-gen makes of Fixture.png." + hint)
                self.assertEqual(self.viewer.summary()["made by the core"], "2 tiles differ")
                self.assertIn("differs in a way the tool does not explain: 2", self.viewer.legend())
                self.assertEqual(self.viewer.hover_tile(11, 7)["change"],
                                 "differs from the source in a way the tool does not explain")

    def run_terrain_gen(self, folder, name, png):
        """terrain-gen in a working directory that holds only <name>.png: the other maps of its list
        fail to read, so the lines about islands and lakes in its log are this map's alone.
        Returns the map's folder and the removed island and lake counts from the log."""
        maps = self.work / folder / "resources" / "maps"
        maps.mkdir(parents=True)
        (maps / f"{name}.png").write_bytes(png)
        log = subprocess.run([TERRAIN_GEN], cwd=maps.parent.parent, capture_output=True, text=True).stderr
        islands = re.findall(r"Identified and removed (\d+) islands smaller than 30 tiles", log)
        lakes = re.findall(r"Identified and removed (\d+) bodies of water smaller than 200 tiles", log)
        self.assertEqual(len(re.findall(r"Processing Map: ", log)), 1, log)
        self.assertEqual((len(islands), len(lakes)), (1, 1), log)
        return maps, islands[0], lakes[0]

    def test_the_viewers_classification_rules_are_the_tools(self):
        # Every (blue, alpha) pair of an 8-bit pixel as a 6 x 6 block, the blocks one water pixel
        # apart: a land block is an island of 36 tiles, which the tool keeps, and a water block
        # joins the ocean of the lines between the blocks. So each block's tile in the tool's map
        # is the tool's classification of that pixel, compared here with the viewer's.
        # Below the blocks, islands of 29 and 30 tiles and lakes of 199 and 200 tiles: the tool
        # removes the smaller of each pair only.
        pitch, side = 7, 6
        width = 256 * pitch + 1
        height = width + 30
        water = bytes(4)
        block_rows = []
        for alpha in range(256):
            line = water + b"".join(bytes((0, 0, blue, alpha)) * side + water for blue in range(256))
            block_rows += [water * width] + [line] * side
        block_rows.append(water * width)
        band = [bytearray(water * width) for _ in range(30)]
        land = bytes(FIXTURE_LAND)

        def fill(x0, x1, y0, y1, pixel):
            for y in range(y0, y1):
                band[y][4 * x0:4 * x1] = pixel * (x1 - x0)

        fill(2, 31, 2, 3, land)  # an island of 29 tiles
        fill(2, 32, 5, 6, land)  # an island of 30 tiles
        fill(100, 160, 1, 29, land)
        fill(105, 125, 5, 15, water)  # a lake of 200 tiles
        fill(130, 150, 5, 15, water)
        fill(149, 150, 14, 15, land)  # a lake of 199 tiles
        rows = block_rows + [bytes(row) for row in band]
        png = rows_png(width, height, lambda y: rows[y])
        maps, islands, lakes = self.run_terrain_gen("rules", "Hawaii", png)
        self.assertEqual((islands, lakes), ("1", "1"))

        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(maps / "Hawaii.bin", maps / "Hawaii.png")
        self.assertEqual(self.viewer.message(), "")
        differing = self.driver.execute_script(
            """const { grid, sourceLand } = terrainViewer.app.state;
            const differing = [];
            for (let alpha = 0; alpha < 256; alpha++) {
              for (let blue = 0; blue < 256; blue++) {
                const i = 7 * blue + 4 + grid.width * (7 * alpha + 4);
                if (sourceLand[i] !== grid.tiles[i] >> 7) differing.push([blue, alpha]);
              }
            }
            return differing;""")
        self.assertEqual(differing, [], "(blue, alpha) pairs the viewer and the tool classify differently")
        summary = self.viewer.summary()
        self.assertEqual((summary["removed islands"], summary["filled lakes"]), (islands, lakes))
        self.assertIn("differs in a way the tool does not explain: 0", self.viewer.legend())

    def test_gallery_of_a_folder(self):
        folder, _, _ = self.run_terrain_gen("gallery", "Hawaii", rgba_png(12, 8, fixture_pixel))
        (folder / "Tiles.bin").write_bytes(packed_map(4, 3, lambda x, y: TILES[y][x]))
        (folder / "Notes.txt").write_text("not a map")
        cards = lambda: self.driver.execute_script(
            """return [...document.querySelectorAll('#gallery .card')].map((card) => [
                 card.querySelector('strong').textContent, card.querySelector('.size').textContent,
                 card.querySelector('.files').textContent, card.querySelector('img')?.naturalWidth ?? null]);""")
        self.viewer.open_page(PAGE.as_uri())
        self.driver.find_element(By.ID, "open-folder").send_keys(str(folder))
        self.viewer.wait_for_loading()
        WebDriverWait(self.driver, 10).until(lambda _: all(card[1] and card[3] != 0 for card in cards()))
        # The tool's thumbnail of a 12 x 8 map is 3 x 2 pixels (a quarter of each side).
        self.assertEqual(cards(), [["Hawaii", "12 × 8 tiles", "Hawaii.bin, HawaiiMini.bin, Hawaii.png, HawaiiThumb.webp", 3],
                                   ["Tiles", "4 × 3 tiles", "Tiles.bin", None]])
        self.assertTrue(self.driver.find_element(By.ID, "gallery").is_displayed())

        # A card opens its map with its source.
        self.driver.find_element(By.CSS_SELECTOR, "#gallery .card[data-name=Hawaii]").click()
        self.viewer.wait_for_loading()
        self.assertFalse(self.driver.find_element(By.ID, "gallery").is_displayed())
        summary = self.viewer.summary()
        self.assertEqual((summary["map"], summary["source"], summary["removed islands"]), ("Hawaii.bin", "Hawaii.png", "2"))

        # Several maps dropped at once make a gallery too.
        tiles = packed_map(4, 3, lambda x, y: TILES[y][x])
        self.viewer.drop_files([("B.bin", tiles), ("A.bin", tiles), ("AMini.bin", packed_map(2, 1, lambda x, y: 0))])
        WebDriverWait(self.driver, 10).until(lambda _: all(card[1] for card in cards()))
        self.assertEqual(cards(), [["A", "4 × 3 tiles", "A.bin, AMini.bin", None], ["B", "4 × 3 tiles", "B.bin", None]])
        self.assertEqual(self.viewer.message(), "2 maps: choose one.")

    def test_gallery_marks_what_is_amiss_in_a_folder(self):
        folder, islands, lakes = self.run_terrain_gen("status", "Hawaii", rgba_png(12, 8, fixture_pixel))
        # Edited: a map whose PNG was changed after the run; Fresh: a PNG not run yet; Lone: a map alone.
        shutil.copy(folder / "Hawaii.bin", folder / "Edited.bin")
        shutil.copy(folder / "Hawaii.png", folder / "Edited.png")
        made = (folder / "Edited.bin").stat().st_mtime
        os.utime(folder / "Edited.png", (made + 60, made + 60))
        os.utime(folder / "Hawaii.png", (made - 60, made - 60))
        (folder / "Fresh.png").write_bytes(rgba_png(5, 3, fixture_pixel))
        (folder / "Lone.bin").write_bytes(packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.viewer.open_page(PAGE.as_uri())
        self.driver.find_element(By.ID, "open-folder").send_keys(str(folder))
        self.viewer.wait_for_loading()
        cards = self.driver.execute_script(
            """return [...document.querySelectorAll('#gallery .card')].map((card) => [
                 card.dataset.name, card.querySelector('.mark')?.textContent ?? '', card.querySelector('.size').textContent,
                 card.querySelector('.counts')?.textContent ?? null, card.getAttribute('href')]);""")
        counts = f"{islands} islands removed, {lakes} lakes filled"
        self.assertEqual(cards, [
            ["Edited", "PNG newer than its map", "12 × 8 tiles", counts, "#file=Edited.bin&sourcefile=Edited.png"],
            ["Fresh", "no map yet", "5 × 3 pixels", None, None],
            ["Hawaii", "", "12 × 8 tiles", counts, "#file=Hawaii.bin&sourcefile=Hawaii.png"],
            ["Lone", "map without a source", "4 × 3 tiles", None, "#file=Lone.bin"],
        ])
        # A card's link opens its map, with its source.
        card = self.driver.find_element(By.CSS_SELECTOR, "#gallery .card[data-name=Edited]")
        card.send_keys(Keys.ENTER)
        self.viewer.wait_for_loading()
        self.assertFalse(self.driver.find_element(By.ID, "gallery").is_displayed())
        summary = self.viewer.summary()
        self.assertEqual((summary["map"], summary["source"]), ("Edited.bin", "Edited.png"))

    def test_a_link_from_opened_files_comes_back_with_them_swipe_included(self):
        grid, source = self.write_fixture()
        tiles = self.write("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(grid, source)
        self.viewer.choose_layer("ocean")
        self.viewer.press("n")
        # The swipe line between tiles (0, 3) and (4, 3), both land in the source and in the map.
        width = self.driver.execute_script("return document.getElementById('map').clientWidth;")
        amount = int(100 * self.viewer.tile_box(1, 3)["centreX"] / width)
        self.assertNotEqual(amount, 50, "not the slider's default")
        self.viewer.set_source("swipe", amount)
        self.driver.execute_async_script("setTimeout(arguments[0], 400);")  # the address follows the slider soon after
        link = self.driver.current_url
        self.assertIn(f"#file=Fixture.bin&sourcefile=Fixture.png&layer=ocean&mode=swipe&amount={amount}&zoom=", link)
        box = self.viewer.tile_box(3, 3)

        self.driver.get("about:blank")
        self.viewer.open_page(link)
        self.assertEqual(self.viewer.message(), "This link shows a view of Fixture.bin and Fixture.png, opened from "
                                                "disk: open them (Open…, or drop) to see it.")
        self.viewer.pick_files(tiles)  # another map: the link waits on
        self.assertEqual(self.viewer.state("layer"), "elevation")
        self.viewer.pick_files(grid, source)
        self.assertEqual(self.viewer.state("layer"), "ocean")
        self.assertEqual(self.driver.find_element(By.ID, "change-position").text, "1 / 3")
        self.assertEqual(self.driver.execute_script(
            "return [document.getElementById('source-mode').value, document.getElementById('source-amount').value];"),
            ["swipe", str(amount)])
        again = self.viewer.tile_box(3, 3)
        for key in ("centreX", "centreY", "size"):
            self.assertAlmostEqual(again[key], box[key], delta=1)
        # Swiped: the source left of the line, the layer right of it.
        self.assertEqual(self.viewer.tile_pixel(0, 3), FIXTURE_LAND)
        self.assertEqual(self.viewer.tile_pixel(4, 3), self.viewer.legend()["land"])

        # Opened straight away, the link's message still above the map while it loads: the same view.
        self.driver.get("about:blank")
        self.viewer.open_page(link)
        self.viewer.pick_files(grid, source)
        again = self.viewer.tile_box(3, 3)
        for key in ("centreX", "centreY", "size"):
            self.assertAlmostEqual(again[key], box[key], delta=1)

    def test_a_link_from_a_map_made_in_the_page_comes_back_with_its_png(self):
        # Islands of 29 (removed), 30 and 40 tiles (kept, near misses) in the sea.
        islands = {}
        for left, tiles in ((2, 29), (16, 30), (30, 40)):
            islands.update({(left + k % 10, 3 + k // 10): tiles for k in range(tiles)})
        png = rgba_png(60, 12, lambda x, y: (0, 0, 160 if (x, y) in islands else 106, 255))
        source = self.write("Atoll.png", png)
        positions = lambda: self.driver.execute_script(
            "return ['change-position', 'finding-position'].map((id) => document.getElementById(id).textContent);")
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(source)
        self.assertEqual(self.viewer.summary()["map"], "Atoll.bin")
        self.viewer.choose_layer("ocean")
        self.viewer.press("n", "]", "]", "+")
        self.viewer.set_source("fade", 30)
        self.driver.execute_async_script("setTimeout(arguments[0], 400);")  # the address follows the slider soon after
        link = self.driver.current_url
        # The made map has no .bin on disk: the link names its PNG only.
        self.assertIn("#sourcefile=Atoll.png&layer=ocean&mode=fade&amount=30&zoom=", link)
        self.assertTrue(link.endswith("&change=1&finding=2"), link)
        self.assertEqual(positions(), ["1 / 1", "2 / 2"])
        box = self.viewer.tile_box(30, 3)

        # The same view, from this link and from the form such links had before (the .bin's name
        # too), comes back once the PNG is made into the map again; another PNG first, even with the
        # same pixels, is made and shown as usual, and the link waits on.
        older = link.replace("#sourcefile=Atoll.png&", "#file=Atoll.bin&sourcefile=Atoll.png&")
        made_here = "the map made in the page from Atoll.png: open it"
        for address, waiting, other in [(link, made_here, None), (link, made_here, "Reef.png"),
                                        (older, "Atoll.bin and Atoll.png, opened from disk: open them", "Reef.png")]:
            with self.subTest(address=address, other=other):
                self.driver.get("about:blank")
                self.viewer.open_page(address)
                self.assertEqual(self.viewer.message(), f"This link shows a view of {waiting} (Open…, or drop) to see it.")
                if other:
                    self.viewer.drop_bytes(other, png)
                    self.assertEqual((self.viewer.summary()["map"], self.viewer.state("layer")), ("Reef.bin", "changes"))
                    self.assertEqual(positions(), ["– / 1", "– / 2"])
                    self.assertEqual(self.driver.execute_script("return document.getElementById('source-mode').value;"),
                                     "off")
                self.viewer.pick_files(source)
                self.assertEqual((self.viewer.summary()["map"], self.viewer.state("layer")), ("Atoll.bin", "ocean"))
                self.assertEqual(positions(), ["1 / 1", "2 / 2"])
                self.assertEqual(self.driver.execute_script(
                    "return ['source-mode', 'source-amount'].map((id) => document.getElementById(id).value);"),
                    ["fade", "30"])
                again = self.viewer.tile_box(30, 3)
                for key in ("centreX", "centreY", "size"):
                    self.assertAlmostEqual(again[key], box[key], delta=1)
                self.assertEqual(self.viewer.message(), "")

    def test_colours_are_told_apart_without_hue_and_the_thumbnail_layer(self):
        maps, _, _ = self.run_terrain_gen("colours", "Hawaii", rgba_png(12, 8, fixture_pixel))
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(maps / "Hawaii.bin", maps / "Hawaii.png", maps / "HawaiiThumb.webp")
        self.assertEqual(self.viewer.message(), "")
        legends = {}
        for layer in ("elevation", "shoreline", "changes", "checks"):
            self.viewer.choose_layer(layer)
            legends[layer] = self.viewer.legend()
        for layer, a, b, _, _, figures in contrast_table(legends):
            for vision, figure in figures.items():
                self.assertGreaterEqual(figure, MINIMUM_CONTRAST, (layer, a, b, vision))
        ramp = [lightness(c) for c in legends["elevation"]["land: elevation (code = elevation rounded up)"]]
        self.assertEqual(len(ramp), 31)
        self.assertTrue(all(b > a for a, b in zip(ramp, ramp[1:])), ramp)

        # The tool's thumbnail at its own size (3 x 2 for a 12 x 8 map), over a checkerboard.
        self.viewer.choose_layer("thumb")
        shown = self.driver.execute_script(
            """const image = document.querySelector('#thumb-view img'), box = image.getBoundingClientRect();
            return [image.naturalWidth, image.naturalHeight, box.width, box.height,
                    document.getElementById('map').hidden, getComputedStyle(image.parentElement).backgroundImage];""")
        self.assertEqual(shown[:5], [3, 2, 3, 2, True])
        self.assertIn("conic-gradient", shown[5])
        self.viewer.press("1")
        self.assertFalse(self.driver.find_element(By.ID, "thumb-view").is_displayed())
        self.assertTrue(self.driver.find_element(By.ID, "map").is_displayed())

    def test_zoom_readout_histogram_dark_theme_and_layout(self):
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.drop_bytes("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        def check_zoom():
            text = self.driver.find_element(By.ID, "zoom").text
            match = re.fullmatch(r"zoom: ([\d.]+) tiles per pixel \(([\d.]+) pixels per tile\)", text)
            self.assertIsNotNone(match, text)
            size = self.viewer.tile_box(0, 0)["size"]
            self.assertAlmostEqual(float(match[1]) * size, 1, delta=0.05)
            self.assertAlmostEqual(float(match[2]), size, delta=0.5)
        check_zoom()
        self.viewer.press("-", "-")
        check_zoom()
        self.viewer.press("+", "+", "+", "+", "+", "+")
        check_zoom()
        # The land's tiles by elevation code: TILES holds land of codes 13, 0, 30, 1 and 15.
        bars = self.driver.execute_script(
            "return [...document.querySelectorAll('#summary .histogram span')].map((bar) => Number(bar.dataset.count));")
        self.assertEqual(bars, [1 if code in (0, 1, 13, 15, 30) else 0 for code in range(31)])

        background = lambda: self.driver.execute_script("return getComputedStyle(document.body).backgroundColor;")
        self.assertEqual(background(), "rgb(245, 245, 240)")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        try:
            self.assertEqual(background(), "rgb(23, 25, 29)")
            text = self.driver.execute_script("return getComputedStyle(document.body).color;")
            self.assertEqual(text, "rgb(232, 232, 228)")
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

        # The map takes most of a small window; a large one gives the panel room.
        grid, source = self.write_fixture()
        for width, height in ((800, 600), (2560, 1440)):
            with self.subTest(window=(width, height)):
                driver = start_chromium(width, height)
                try:
                    viewer = Viewer(driver)
                    viewer.open_page(PAGE.as_uri())
                    viewer.pick_files(grid, source)
                    header, map_width, map_height, panel = driver.execute_script(
                        "const r = (s) => document.querySelector(s).getBoundingClientRect();"
                        "return [r('header').height, r('#map').width, r('#map').height, r('aside').width];")
                    self.assertLessEqual(header, 45, "one row")
                    self.assertGreater(map_width * map_height, 0.55 * width * height)
                    self.assertGreaterEqual(panel, 250 if width < 1500 else 500)
                finally:
                    driver.quit()

    def test_hawaii_counts_match_the_tools_log(self):
        maps, islands, lakes = self.run_terrain_gen("run", "Hawaii", (ROOT / "resources" / "maps" / "Hawaii.png").read_bytes())
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(maps / "Hawaii.bin", maps / "Hawaii.png")
        self.assertEqual(self.viewer.message(), "")
        summary = self.viewer.summary()
        self.assertEqual(summary["size"], "640 × 420 tiles (268,800)")
        self.assertEqual((summary["removed islands"], summary["filled lakes"]), (islands, lakes))
        self.assertIn("differs in a way the tool does not explain: 0", self.viewer.legend())

    def test_bad_map_files_give_a_message_and_draw_nothing(self):
        good = packed_map(4, 3, lambda x, y: TILES[y][x])
        cases = [
            ("Empty.bin", b"", "Empty.bin is empty: a packed map starts with a 4-byte header (width, height)."),
            ("Short.bin", b"\x04\x00", "Short.bin is 2 bytes long, too short for the 4-byte header."),
            ("Truncated.bin", good[:-1], "Truncated.bin is 15 bytes long, but its header says 4 × 3 tiles, "
                                         "which takes 4 + 4 × 3 = 16 bytes."),
            ("Long.bin", good + b"\0", "Long.bin is 17 bytes long, but its header says 4 × 3 tiles, "
                                       "which takes 4 + 4 × 3 = 16 bytes."),
            ("NoTiles.bin", b"\x00\x00\x05\x00", "NoTiles.bin holds a 0 × 5 grid: there are no tiles to show."),
        ]
        self.viewer.open_page(PAGE.as_uri())
        for name, data, message in cases:
            with self.subTest(name=name):
                self.viewer.drop_bytes("Good.bin", good)
                self.assertEqual(self.viewer.message(), "")
                self.assertGreater(self.viewer.drawn_pixels(), 0)
                self.viewer.drop_bytes(name, data)
                self.assertEqual(self.viewer.message(), message)
                self.assertEqual(self.viewer.drawn_pixels(), 0)
                self.assertNotIn("size", self.viewer.summary())

    def test_each_file_loads_on_its_own(self):
        tiles = packed_map(4, 3, lambda x, y: TILES[y][x])
        self.write("Tiles.bin", tiles)
        self.write("NotAnImage.png", b"this is not a PNG")
        cases = [
            # A missing or unreadable source leaves the map drawn, and the message names the source.
            ("#map=../maps/Tiles.bin&source=../maps/Missing.png", True,
             "Could not load ../maps/Missing.png: 404 File not found Tiles.bin is shown without it."),
            ("#map=../maps/Tiles.bin&source=../maps/NotAnImage.png", True,
             "failed to generate map for NotAnImage: failed to decode PNG: not a PNG file Tiles.bin is shown "
             "without it."),
            # A missing map draws nothing and names only the map.
            ("#map=../maps/Gone.bin&source=../maps/NotAnImage.png", False,
             "Could not load ../maps/Gone.bin: 404 File not found"),
        ]
        for link, drawn, message in cases:
            with self.subTest(link=link):
                self.driver.get("about:blank")
                self.viewer.open_page(self.site("index.html" + link))
                self.assertTrue(self.viewer.message().startswith(message), self.viewer.message())
                self.assertEqual(self.viewer.drawn_pixels() > 0, drawn)
                self.assertEqual(self.viewer.summary().get("size"), "4 × 3 tiles (12)" if drawn else None)

        # Dropped files: what is not a map or a source is refused by name.
        self.viewer.open_page(PAGE.as_uri())
        # A map's thumbnail is taken with it; a broken one is named and leaves its layer off.
        self.viewer.drop_files([("Tiles.bin", tiles), ("TilesThumb.webp", b"RIFF\0\0\0\0WEBP")])
        self.assertEqual(self.viewer.message(), "TilesThumb.webp could not be decoded as an image.")
        self.assertEqual(self.viewer.summary()["map"], "Tiles.bin")
        self.assertFalse(self.viewer.layer_enabled("thumb"))
        self.viewer.drop_files([("Notes.txt", b"x")])
        self.assertEqual(self.viewer.message(),
                         "Notes.txt: not a packed map (.bin) or a source image (.png), so not opened.")
        self.assertEqual(self.viewer.summary()["map"], "Tiles.bin", "a refused file leaves the map shown")

        # A source belongs to the map it came with: another map opened alone is shown without it.
        self.viewer.pick_files(*self.write_fixture())
        self.assertTrue(self.viewer.layer_enabled("changes"))
        self.viewer.drop_bytes("Tiles.bin", tiles)
        self.assertEqual(self.viewer.message(), "")
        self.assertFalse(self.viewer.layer_enabled("changes"))
        self.assertNotIn("source", self.viewer.summary())

    def test_a_newer_load_cancels_an_older_one_and_the_page_stays_free(self):
        width, height = 2400, 1600
        big = (self.write("Big.bin", solid_map(width, height, LAND | 3)),
               self.write("Big.png", solid_png(width, height, FIXTURE_LAND)))
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(*big)
        self.assertEqual(self.viewer.summary()["removed islands"], "0")
        # The comparison runs off the main thread: no task of the page took even half of it.
        longest = self.driver.execute_script(
            "return Math.max(0, ...terrainViewer.app.timings.longTasks.map((t) => t.duration));")
        comparison = self.driver.execute_script("return terrainViewer.app.timings.comparison;")
        self.assertLess(longest, comparison / 2)

        # Another map dropped while the comparison runs replaces it; nothing of the first comes back.
        self.viewer.drop_bytes_when_message("Comparing Big.bin", "Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.viewer.pick_files(*big, wait=False)
        WebDriverWait(self.driver, 60).until(lambda _: self.viewer.armed_drop() == "dropped")
        self.viewer.wait_for_loading()
        self.assertEqual(self.viewer.state("name"), "Tiles.bin")
        self.assertEqual(self.viewer.message(), "")
        self.assertFalse(self.viewer.layer_enabled("changes"))
        self.assertEqual(self.viewer.summary()["size"], "4 × 3 tiles (12)")
        self.assertEqual(self.viewer.legend()["water"], self.viewer.tile_pixel(1, 1))

    def test_keyboard_reaches_every_control_with_a_visible_focus(self):
        self.viewer.open_page(PAGE.as_uri())
        order = self.viewer.tab_order(8)
        self.assertEqual(order[:2], ["open", "open-folder"], order)
        # The file pickers are in sight of the keyboard: their button shows the focus ring.
        self.viewer.tab_order(1)
        ring = lambda selector: self.driver.execute_script(
            "const s = getComputedStyle(document.querySelector(arguments[0]));"
            "return [s.outlineStyle, parseFloat(s.outlineWidth)];", selector)
        self.assertEqual(ring("label.open"), ["solid", 3])

        self.viewer.pick_files(*self.write_fixture())
        order = self.viewer.tab_order(40)
        self.assertLess(order.index("open"), order.index("open-folder"))
        self.assertLess(order.index("open-folder"), order.index("map"))
        # The map shows its focus ring when the keyboard brought the focus there.
        while self.viewer.focused() != "map":
            self.viewer.press(Keys.TAB)
        self.assertTrue(self.driver.execute_script("return document.getElementById('map').matches(':focus-visible');"))
        self.assertEqual(ring("#map"), ["solid", 3])
        self.assertNotIn(self.driver.execute_script("return getComputedStyle(document.getElementById('map')).outlineColor;"),
                         ("transparent", "rgba(0, 0, 0, 0)"))

        # The list of changes is one stop: the arrows walk its entries, Enter selects one.
        while not self.viewer.focused().startswith("li:"):
            self.viewer.press(Keys.TAB)
        self.assertEqual(self.viewer.focused(), "li:0")
        position = lambda: self.driver.find_element(By.ID, "change-position").text
        self.viewer.press(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual((self.viewer.focused(), position()), ("li:2", "– / 3"))
        self.viewer.press(Keys.ENTER)
        self.assertEqual((self.viewer.focused(), position()), ("li:2", "3 / 3"), "the focus stays on the entry")
        self.assertTrue(self.driver.execute_script(
            "return document.querySelector('#change-list li[aria-current=true]').dataset.index === '2';"))
        self.assertIn("removed island", self.driver.find_element(By.ID, "announce").text)
        self.viewer.press(Keys.ARROW_UP, Keys.ENTER)
        self.assertEqual(position(), "2 / 3")

        # ? lists the keys; Escape closes the list; digits switch layers.
        dialog_open = lambda: self.driver.execute_script("return document.getElementById('keys').open;")
        self.viewer.press("?")
        self.assertTrue(dialog_open())
        self.assertIn("next and previous change", self.driver.find_element(By.ID, "keys").text)
        self.viewer.press(Keys.ESCAPE)
        self.assertFalse(dialog_open())
        self.viewer.press("4")
        self.assertEqual(self.viewer.state("layer"), "shoreline")
        self.viewer.press("5")
        self.assertEqual(self.viewer.state("layer"), "changes")

        # Every control has a name for assistive technology.
        unnamed = self.driver.execute_script(
            """return [...document.querySelectorAll('button, input, select, canvas, [tabindex]')].filter((e) => {
                 if (e.closest('[hidden]')) return false;
                 const label = e.labels && e.labels.length ? e.labels[0].textContent.trim() : '';
                 return !(e.getAttribute('aria-label') || label || e.textContent.trim());
               }).map((e) => e.outerHTML.slice(0, 80));""")
        self.assertEqual(unnamed, [])

    def tile_under(self, client_x, client_y, width, height):
        """The tile whose box on the canvas holds the point (CSS pixels from the canvas's corner)."""
        for y in range(height):
            for x in range(width):
                box = self.viewer.tile_box(x, y)
                half = box["size"] / 2
                if abs(client_x - box["centreX"]) < half and abs(client_y - box["centreY"]) < half:
                    return x, y
        return None

    def test_readout_follows_the_view_and_a_click_selects_a_change(self):
        self.viewer.open_page(PAGE.as_uri())
        grid, source = self.write_fixture()
        tiles = grid.read_bytes()
        self.viewer.pick_files(grid, source)
        position = lambda: self.driver.find_element(By.ID, "change-position").text
        readout = self.viewer.hover_tile(8, 5)
        self.assertEqual(readout["position"], "x 8, y 5")
        box = self.viewer.tile_box(8, 5)
        pointer = (box["centreX"], box["centreY"])
        # Off the map's tiles, the read-out shows the first tile of the selected change.
        first_tiles = {"1 / 3": (1, 4), "2 / 3": FIXTURE_LAKE, "3 / 3": FIXTURE_ISLAND}
        for key in ("n", "+", "+", "-", "n", "p", "0"):
            with self.subTest(key=key):
                self.viewer.press(key)
                under = self.tile_under(*pointer, 12, 8) or first_tiles[position()]
                shown = self.viewer.readout()
                self.assertEqual(shown["position"], f"x {under[0]}, y {under[1]}")
                self.assertEqual(shown["byte"], f"0x{tiles[4 + under[0] + 12 * under[1]]:02X}")
        self.assertEqual(self.viewer.readout()["position"], "x 8, y 5", "0 fits the map again")

        # The pointer off the map: the read-out shows a tile of the selected change.
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.ID, "layers")).perform()
        self.viewer.press("n")
        self.assertEqual(position(), "2 / 3")
        shown = self.viewer.readout()
        self.assertEqual((shown["position"], shown["change"]), ("x 2, y 2", "filled lake"))
        self.viewer.press("n")
        shown = self.viewer.readout()
        self.assertEqual((shown["position"], shown["change"]), ("x 9, y 2", "removed island"))

        # A click on a changed tile selects its change, wherever it lies; a drag selects nothing.
        self.viewer.press("0")
        canvas = self.driver.find_element(By.ID, "map")
        # The ringed island is land in the source and in the map: no change of its own, none chosen.
        for tile, expected in [((3, 6), "1 / 3"), (FIXTURE_ISLAND, "3 / 3"), (FIXTURE_RING_ISLAND, "3 / 3"),
                               (FIXTURE_LAKE, "2 / 3"), ((0, 0), "2 / 3")]:
            with self.subTest(tile=tile):
                self.viewer.click_tile(*tile)
                self.assertEqual(position(), expected)
        before = self.viewer.tile_box(0, 0)
        box = self.viewer.tile_box(*FIXTURE_ISLAND)
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, round(box["centreX"] - canvas.size["width"] / 2), round(box["centreY"] - canvas.size["height"] / 2)
        ).click_and_hold().move_by_offset(-20, 0).release().perform()
        self.assertNotEqual(self.viewer.tile_box(0, 0), before, "the drag panned")
        self.assertEqual(position(), "2 / 3")

    def test_exports_are_the_list_and_the_mask_is_the_change_layer(self):
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(*self.write_fixture())
        self.viewer.catch_downloads()
        for button in ("export-csv", "export-json", "export-mask"):
            self.driver.find_element(By.ID, button).click()
        csv_file, json_file, mask = sorted(self.viewer.downloads(3), key=lambda d: d["name"])
        self.assertEqual([csv_file["name"], json_file["name"], mask["name"]],
                         ["Fixture-changes.csv", "Fixture-changes.json", "Fixture-changes.png"])

        import csv, io, json
        every_row = list(csv.DictReader(io.StringIO(csv_file["text"])))
        # The changes first, then the checks and near misses of their own list, numbered in it.
        rows = [r for r in every_row if r["kind"] in ("removed island", "filled lake", "unexplained")]
        self.assertEqual([r["number"] for r in every_row[len(rows):]],
                         [str(k + 1) for k in range(len(self.findings()))])
        listed = self.driver.execute_script(
            "return [...document.querySelectorAll('#change-list li')].map((li) => li.textContent);")
        span = lambda a, b: a if a == b else f"{a}–{b}"
        self.assertEqual([f"{r['kind']}, {r['tiles']} {'tile' if r['tiles'] == '1' else 'tiles'}, "
                          f"x {span(r['min_x'], r['max_x'])}, y {span(r['min_y'], r['max_y'])}" for r in rows], listed)
        self.assertEqual([r["number"] for r in rows], ["1", "2", "3"])
        # The ringed island is land in the source and in the map: unchanged.
        changed = {FIXTURE_ISLAND: "removed island", FIXTURE_LAKE: "filled lake",
                   **{tile: "filled lake" for tile in FIXTURE_RING}}
        for r in rows:
            self.assertEqual(changed.get((int(r["tile_x"]), int(r["tile_y"]))), r["kind"], r)
            self.assertIn("becomes water" if r["kind"] == "removed island" else "becomes land", r["rule"])
        document = json.loads(json_file["text"])
        self.assertEqual((document["map"], document["source"], document["width"], document["height"]),
                         ("Fixture.bin", "Fixture.png", 12, 8))
        keys = {"number": "number", "kind": "kind", "tiles": "tiles", "minX": "min_x", "minY": "min_y", "maxX": "max_x",
                "maxY": "max_y", "x": "tile_x", "y": "tile_y", "rule": "rule"}
        self.assertEqual([{keys[k]: str(v) for k, v in row.items()} for row in document["changes"]], rows)

        # The mask: the source's size, transparent but for the changed tiles, in the layer's colours.
        self.assertEqual((mask["width"], mask["height"]), (12, 8))
        legend = self.viewer.legend()
        colour = {"removed island": legend["removed island: 2 (1 inside a lake filled afterwards, so land again)"],
                  "filled lake": legend["filled lake: 2"]}
        for y in range(8):
            for x in range(12):
                pixel = tuple(mask["pixels"][4 * (x + 12 * y):4 * (x + 12 * y) + 4])
                expected = colour[changed[(x, y)]] if (x, y) in changed else (0, 0, 0, 0)
                self.assertEqual(pixel, expected, (x, y))
                if (x, y) in changed:
                    self.assertEqual(self.viewer.tile_pixel(x, y), pixel, "as the changes layer shows it")

    # 240 x 160: land (blue 160) over an ocean in the bottom rows, a 10 x 10 block painted blue 107
    # (meant as water, read as land) and a river drawn 1 pixel wide on a diagonal (one-tile lakes
    # that touch only at corners, all filled).
    CHECKS_BLOCK = {(x, y) for x in range(200, 210) for y in range(20, 30)}
    CHECKS_RIVER = {(k, k) for k in range(5, 31)}

    def checks_png(self):
        def pixel(x, y):
            if y >= 150 or (x, y) in self.CHECKS_RIVER:
                return (0, 0, 106, 255)
            return (0, 0, 107 if (x, y) in self.CHECKS_BLOCK else 160, 255)
        return rgba_png(240, 160, pixel)

    def findings(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#finding-list li')].map((li) => li.textContent);")

    def layer_pixels(self):
        """The current layer's image, one RGBA tuple a tile, by (x, y)."""
        width, data = self.driver.execute_script(
            "const p = terrainViewer.app.state.pixels; return [p.width, [...p.data]];")
        return {(i % width, i // width): tuple(data[4 * i:4 * i + 4]) for i in range(len(data) // 4)}

    def test_checks_are_listed_in_the_tools_words_and_selecting_one_marks_what_it_counts(self):
        png = self.checks_png()
        maps = self.work / "checks-run" / "resources" / "maps"
        maps.mkdir(parents=True)
        (maps / "Hawaii.png").write_bytes(png)
        log = subprocess.run([TERRAIN_GEN], cwd=maps.parent.parent, capture_output=True, text=True).stderr
        native = re.findall(r" Warning: Hawaii: (.*)$", log, re.M)
        self.assertEqual(len(native), 2, log)
        self.assertTrue(native[0].startswith("100 pixels became land with blue 103-109") and
                        native[0].endswith("first at 200, 20"), native)
        self.assertIn("corner", native[1])

        self.viewer.open_page(PAGE.as_uri())
        self.viewer.drop_bytes("Hawaii.png", png)
        self.assertEqual(self.findings(), [f"warning: {line}" for line in native])
        position = lambda: self.driver.find_element(By.ID, "finding-position").text
        self.assertEqual(position(), "– / 2")
        fitted = self.viewer.tile_box(0, 0)["size"]

        # From the keyboard: the list's entry takes the focus, Enter selects it.
        first = self.driver.find_element(By.CSS_SELECTOR, "#finding-list li")
        self.driver.execute_script("arguments[0].focus();", first)
        self.viewer.press(Keys.ENTER)
        self.assertEqual(position(), "1 / 2")
        self.assertEqual(self.viewer.state("layer"), "checks")
        mark = self.viewer.legend()["counted by the selected check"]
        box = self.viewer.tile_box(200, 20)
        self.assertGreater(box["size"], 2 * fitted, "zoomed in")
        width, height = self.driver.execute_script(
            "const c = document.getElementById('map'); return [c.clientWidth, c.clientHeight];")
        self.assertTrue(0 < box["centreX"] < width and 0 < box["centreY"] < height, box)
        pixels = self.layer_pixels()
        self.assertEqual({tile for tile, colour in pixels.items() if colour[:3] == tuple(mark)[:3]},
                         self.CHECKS_BLOCK)

        # ] goes to the next: the river, every pixel of its corner joins marked, and nothing else.
        self.viewer.press("]")
        self.assertEqual(position(), "2 / 2")
        pixels = self.layer_pixels()
        self.assertEqual({tile for tile, colour in pixels.items() if colour[:3] == tuple(mark)[:3]},
                         self.CHECKS_RIVER)
        self.assertLess(abs(self.viewer.tile_box(5, 5)["centreX"] - width / 2), width / 2)

        # The exports hold them, in the list's words.
        import csv, io, json
        self.viewer.catch_downloads()
        for button in ("export-csv", "export-json"):
            self.driver.find_element(By.ID, button).click()
        csv_file, json_file = sorted(self.viewer.downloads(2), key=lambda d: d["name"])
        rows = [r for r in csv.DictReader(io.StringIO(csv_file["text"])) if r["kind"].startswith("check")]
        self.assertEqual([(r["kind"], r["rule"]) for r in rows],
                         [("check: nearWaterBlue", native[0]), ("check: cornerLakes", native[1])])
        self.assertEqual((rows[0]["tiles"], rows[0]["min_x"], rows[0]["min_y"], rows[0]["max_x"], rows[0]["max_y"]),
                         ("100", "200", "20", "209", "29"))
        self.assertEqual([c["rule"] for c in json.loads(json_file["text"])["checks"]], native)

        # The same map drawn as meant: no warning.
        self.viewer.drop_bytes("Hawaii.png", rgba_png(240, 160, lambda x, y: (0, 0, 106 if y >= 150 else 160, 255)))
        self.assertEqual([f for f in self.findings() if f.startswith("warning")], [])

        # The selected check is in the link: the map and source opened from disk come back with it,
        # and with only its pixels marked.
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(maps / "Hawaii.bin", maps / "Hawaii.png")
        self.viewer.press("]", "]")
        self.assertEqual(position(), "2 / 2")
        link = self.driver.current_url
        self.assertIn("layer=checks", link)
        self.assertIn("&finding=2", link)
        self.driver.get("about:blank")
        self.viewer.open_page(link)
        self.viewer.pick_files(maps / "Hawaii.bin", maps / "Hawaii.png")
        self.assertEqual((position(), self.viewer.state("layer")), ("2 / 2", "checks"))
        pixels = self.layer_pixels()
        self.assertEqual({tile for tile, colour in pixels.items() if colour[:3] == tuple(mark)[:3]},
                         self.CHECKS_RIVER)

    def test_near_misses_are_the_kept_bodies_just_over_the_limits(self):
        # Islands of 29, 30, 40 and 41 tiles, rows of 10, in the sea.
        islands = {}
        for left, tiles in ((2, 29), (16, 30), (30, 40), (44, 41)):
            islands.update({(left + k % 10, 3 + k // 10): tiles for k in range(tiles)})
        png = rgba_png(60, 12, lambda x, y: (0, 0, 160 if (x, y) in islands else 106, 255))
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.drop_bytes("Atoll.png", png)
        self.assertEqual(self.findings(), ["kept island: 30 tiles, 0 over 30", "kept island: 40 tiles, 10 over 30"])
        changes = self.driver.execute_script(
            "return [...document.querySelectorAll('#change-list li')].map((li) => li.textContent);")
        self.assertEqual(changes, ["removed island, 29 tiles, x 2–11, y 3–5"])

        # Selected with ] and [, and by a click: the view shows the island whole.
        position = lambda: self.driver.find_element(By.ID, "finding-position").text
        self.viewer.press("]")
        self.viewer.press("]")
        self.assertEqual(position(), "2 / 2")
        self.assertEqual(self.viewer.state("selectedTile"), {"x": 30, "y": 3})
        left, right = self.viewer.tile_box(30, 3), self.viewer.tile_box(39, 6)
        width = self.driver.execute_script("return document.getElementById('map').clientWidth;")
        self.assertTrue(0 < left["centreX"] < right["centreX"] < width)
        self.assertGreater(left["size"], self.viewer.tile_box(0, 0)["size"] - 1)
        self.viewer.press("[")
        self.assertEqual(position(), "1 / 2")
        self.driver.find_elements(By.CSS_SELECTOR, "#finding-list li")[1].click()
        self.assertEqual(position(), "2 / 2")

        import csv, io, json
        self.viewer.catch_downloads()
        for button in ("export-csv", "export-json"):
            self.driver.find_element(By.ID, button).click()
        csv_file, json_file = sorted(self.viewer.downloads(2), key=lambda d: d["name"])
        rows = [r for r in csv.DictReader(io.StringIO(csv_file["text"])) if r["kind"].startswith("near-miss")]
        self.assertEqual([(r["kind"], r["tiles"], r["min_x"], r["min_y"], r["max_x"], r["max_y"], r["tile_x"], r["tile_y"])
                          for r in rows],
                         [("near-miss island", "30", "16", "3", "25", "5", "16", "3"),
                          ("near-miss island", "40", "30", "3", "39", "6", "30", "3")])
        self.assertEqual([(n["kind"], n["tiles"]) for n in json.loads(json_file["text"])["nearMisses"]],
                         [("near-miss island", 30), ("near-miss island", 40)])

        # A click on a tile of a near miss selects it, as a click on a change's tile selects the change.
        change_position = lambda: self.driver.find_element(By.ID, "change-position").text
        current = lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('#finding-list li')].findIndex((li) => li.ariaCurrent === 'true');")
        announced = lambda: self.driver.find_element(By.ID, "announce").get_attribute("textContent")
        self.viewer.press("0")
        for tile, finding, change in [((20, 4), "1 / 2", "– / 1"),  # the island of 30
                                      ((50, 5), "1 / 2", "– / 1"),  # the island of 41, kept by more
                                      ((39, 6), "2 / 2", "– / 1"),  # the island of 40, its last tile
                                      ((5, 4), "2 / 2", "1 / 1"),  # the island of 29, removed
                                      ((0, 0), "2 / 2", "1 / 1")]:  # the sea
            with self.subTest(tile=tile):
                self.viewer.click_tile(*tile)
                self.assertEqual((position(), change_position()), (finding, change))
                self.assertEqual(current(), int(finding[0]) - 1)
        self.viewer.click_tile(25, 5)
        self.assertEqual(announced(), "1 of 2: kept island: 30 tiles, 0 over 30")

        # A lake kept just over its limit because an island in it was removed: a tile of both is the
        # change's. The link holds the selected near miss beside the selected change.
        lake = {(x, y) for x in range(30, 50) for y in range(5, 15)}
        isle = {(x, 9) for x in range(35, 40)}
        png = rgba_png(60, 20, lambda x, y: (0, 0, 106 if x < 20 or (x, y) in lake - isle else 160, 255))
        maps, _, _ = self.run_terrain_gen("lagoon-run", "Hawaii", png)
        self.write("Lagoon.bin", (maps / "Hawaii.bin").read_bytes())
        self.write("Lagoon.png", png)
        self.viewer.open_page(self.site("index.html#map=../maps/Lagoon.bin&source=../maps/Lagoon.png"))
        self.assertEqual(self.findings(), ["kept lake: 200 tiles, 0 over 200"])
        for tile, finding, change in [((37, 9), "– / 1", "1 / 1"),  # the removed island, in the lake
                                      ((31, 6), "1 / 1", "1 / 1"),  # the lake
                                      ((25, 2), "1 / 1", "1 / 1")]:  # the land around it
            with self.subTest(tile=tile):
                self.viewer.click_tile(*tile)
                self.assertEqual((position(), change_position()), (finding, change))
        link = self.driver.current_url
        self.assertIn("&change=1&finding=1", link)
        self.driver.get("about:blank")
        self.viewer.open_page(link)
        self.assertEqual((position(), change_position(), current()), ("1 / 1", "1 / 1", 0))

    def test_a_source_that_is_not_a_png_is_refused_in_the_tools_words(self):
        jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + bytes(64)
        self.viewer.open_page(PAGE.as_uri())
        for name in ("Photo.jpg", "Photo.png"):
            with self.subTest(name=name):
                self.viewer.drop_bytes(name, jpeg)
                self.assertEqual(self.viewer.message(),
                                 "failed to generate map for Photo: failed to decode PNG: not a PNG file")
                self.assertEqual(self.viewer.drawn_pixels(), 0)

    def test_change_list_next_previous_and_rings(self):
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(*self.write_fixture())
        entries = self.driver.execute_script(
            "return [...document.querySelectorAll('#change-list li')].map((li) => li.textContent);")
        # Largest first; equal sizes top to bottom, then left to right.
        self.assertEqual(entries, ["filled lake, 8 tiles, x 1–3, y 4–6", "filled lake, 1 tile, x 2, y 2",
                                   "removed island, 1 tile, x 9, y 2"])
        position = lambda: self.driver.find_element(By.ID, "change-position").text
        self.assertEqual(position(), "– / 3")

        def centred_on(x, y):
            box = self.viewer.tile_box(x, y)
            size = self.driver.execute_script(
                "const c = document.getElementById('map'); return [c.clientWidth, c.clientHeight];")
            return abs(box["centreX"] - size[0] / 2) <= box["size"] and abs(box["centreY"] - size[1] / 2) <= box["size"]

        self.viewer.press("n")
        self.assertEqual(position(), "1 / 3")
        self.assertTrue(centred_on(2, 5))
        # The selected change is outlined, in white over a dark edge, just outside its tiles.
        box = self.viewer.tile_box(1, 4)
        self.assertEqual(self.viewer.canvas_pixel(int(box["centreX"]), round(box["centreY"] - box["size"] / 2 - 3)),
                         (255, 255, 255, 255))
        self.driver.find_element(By.ID, "next-change").click()
        self.viewer.press("n")
        self.assertEqual(position(), "3 / 3")
        self.assertTrue(centred_on(*FIXTURE_ISLAND))
        self.viewer.press("n")
        self.assertEqual(position(), "1 / 3", "next after the last is the first")
        self.viewer.press("p")
        self.assertEqual(position(), "3 / 3")
        self.driver.find_element(By.ID, "previous-change").click()
        self.assertEqual(position(), "2 / 3")
        self.assertTrue(centred_on(*FIXTURE_LAKE))
        self.driver.find_elements(By.CSS_SELECTOR, "#change-list li")[0].click()
        self.assertEqual(position(), "1 / 3")

    def test_rings_mark_only_changes_too_small_to_see(self):
        # 400 x 300 ocean with a one-tile island removed at (100, 100) and one at (300, 200): at the
        # whole map's scale (about 2 pixels a tile) each gets a ring; zoomed in, they need none.
        island = lambda x, y: FIXTURE_LAND if (x, y) in {(100, 100), (300, 200)} else (0, 0, 0, 0)
        grid = self.write("Sea.bin", solid_map(400, 300, OCEAN))
        source = self.write("Sea.png", rgba_png(400, 300, island))
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(grid, source)
        red = self.viewer.legend()["removed island: 2"]

        def ringed(x, y):
            """Whether the pixel a ring's radius right of the tile is (about: lines are smoothed) red."""
            box = self.viewer.tile_box(x, y)
            pixel = self.viewer.canvas_pixel(int(box["centreX"] + 7), int(box["centreY"]))
            return all(abs(a - b) <= 8 for a, b in zip(pixel, red))

        self.assertTrue(ringed(100, 100))
        self.assertTrue(ringed(300, 200))
        self.driver.find_element(By.ID, "rings").click()
        self.assertFalse(ringed(100, 100), "the switch hides the rings")
        self.driver.find_element(By.ID, "rings").click()
        self.viewer.press("n")  # zooms to the first: big enough to see, so no ring
        self.assertGreaterEqual(self.viewer.tile_box(300, 200)["size"], 6)
        self.assertFalse(ringed(300, 200))

    def test_a_view_is_a_link(self):
        self.write_fixture()
        self.viewer.open_page(self.site("index.html#map=../maps/Fixture.bin&source=../maps/Fixture.png"))
        self.assertEqual(self.viewer.state("layer"), "changes")
        hash_of = lambda: self.driver.execute_script("return location.hash;")
        self.assertTrue(hash_of().startswith("#map=../maps/Fixture.bin&source=../maps/Fixture.png&layer=changes&zoom="))

        self.viewer.choose_layer("ocean")
        self.viewer.press("n")
        self.viewer.press("+")
        self.viewer.press(Keys.ARROW_LEFT)
        self.driver.execute_async_script("setTimeout(arguments[0], 400);")  # the address follows panning soon after
        link = self.driver.current_url
        self.assertIn("layer=ocean", link)
        self.assertIn("change=1", link)
        box = self.viewer.tile_box(3, 3)

        # The link opens the same view in a fresh page.
        self.driver.get("about:blank")
        self.viewer.open_page(link)
        self.assertEqual(self.viewer.state("layer"), "ocean")
        self.assertEqual(self.driver.find_element(By.ID, "change-position").text, "1 / 3")
        again = self.viewer.tile_box(3, 3)
        for key in ("centreX", "centreY", "size"):
            self.assertAlmostEqual(again[key], box[key], delta=1)

        # Back and forward step through layer changes and selected changes.
        self.viewer.press("n")
        self.assertEqual(self.driver.find_element(By.ID, "change-position").text, "2 / 3")
        self.driver.back()
        self.viewer.wait_for_loading()
        self.assertEqual(self.driver.find_element(By.ID, "change-position").text, "1 / 3")
        self.driver.forward()
        self.viewer.wait_for_loading()
        self.assertEqual(self.driver.find_element(By.ID, "change-position").text, "2 / 3")
        self.viewer.choose_layer("shoreline")
        self.driver.back()
        self.viewer.wait_for_loading()
        self.assertEqual(self.viewer.state("layer"), "ocean")

        # Another map in the address (typed, or back to it) is loaded.
        self.write("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.driver.execute_script("location.hash = '#map=../maps/Tiles.bin&layer=distance';")
        self.driver.execute_async_script("setTimeout(arguments[0], 50);")
        self.viewer.wait_for_loading()
        self.assertEqual((self.viewer.state("name"), self.viewer.state("layer")), ("Tiles.bin", "distance"))

    def test_source_over_the_layer_and_save_image(self):
        self.viewer.open_page(PAGE.as_uri())
        self.viewer.pick_files(*self.write_fixture())
        layer_pixel = self.viewer.tile_pixel(1, 1)
        self.assertNotEqual(layer_pixel, FIXTURE_LAND)
        self.viewer.set_source("fade", 100)
        self.assertEqual(self.viewer.tile_pixel(1, 1), FIXTURE_LAND)
        self.viewer.set_source("fade", 0)
        self.assertEqual(self.viewer.tile_pixel(1, 1), layer_pixel)
        # Swiped: the source left of the line, the layer right of it.
        self.viewer.set_source("swipe", 50)
        width = self.driver.execute_script("return document.getElementById('map').clientWidth;")
        left = [x for x in range(12) if self.viewer.tile_box(x, 1)["centreX"] < width / 2 - 5]
        right = [x for x in range(12) if self.viewer.tile_box(x, 1)["centreX"] > width / 2 + 5]
        self.assertEqual(self.viewer.tile_pixel(left[1], 1), FIXTURE_LAND)
        self.assertEqual(self.viewer.tile_pixel(right[-1], 1), self.viewer.legend()["water"])
        self.viewer.set_source("off", 50)
        self.assertEqual(self.viewer.tile_pixel(1, 1), layer_pixel)

        # Save image: the current layer, one pixel per tile.
        saved = self.driver.execute_async_script(
            """const done = arguments[0];
            HTMLAnchorElement.prototype.click = async function () {
              const bitmap = await createImageBitmap(await (await fetch(this.href)).blob());
              const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
              canvas.getContext('2d').drawImage(bitmap, 0, 0);
              const pixel = [...canvas.getContext('2d').getImageData(9, 2, 1, 1).data];
              done([this.download, bitmap.width, bitmap.height, pixel]);
            };
            document.getElementById('save').click();""")
        self.assertEqual(saved[:3], ["Fixture-changes.png", 12, 8])
        self.assertEqual(tuple(saved[3]), self.viewer.tile_pixel(*FIXTURE_ISLAND))

    def test_legend_ticks_fit_outline_arrow_keys_and_bounds(self):
        self.viewer.open_page(PAGE.as_uri())
        self.assertIn("Open a <Name>.bin", self.driver.find_element(By.ID, "summary").text,
                      "the introduction stays until a map is open")
        self.viewer.drop_bytes("WideMini.bin", solid_map(640, 420, OCEAN | 4))
        ticks = lambda: self.driver.execute_script(
            "return [...document.querySelectorAll('#legend .ticks')].map((t) => t.textContent);")
        legend = self.viewer.legend()
        self.assertEqual(len(legend["land: elevation (code = elevation rounded up)"]), 31, "codes 0 to 30")
        self.assertEqual(ticks(), ["0102030"])
        self.viewer.choose_layer("distance")
        self.assertEqual(ticks(), ["02040" "61+"])
        self.assertIn("A Mini map keeps the full map's distances: they count full-size tiles, two to a mini tile.",
                      self.viewer.legend())

        # The whole map fits the canvas at any scale, not only at whole pixels per tile.
        width = self.driver.execute_script("return document.getElementById('map').clientWidth;")
        height = self.driver.execute_script("return document.getElementById('map').clientHeight;")
        size = self.viewer.tile_box(0, 0)["size"]
        self.assertAlmostEqual(size, min(width / 640, height / 420), delta=0.01)

        # Arrow keys pan even right after a click on a layer.
        before = self.viewer.tile_box(0, 0)
        self.viewer.press(Keys.ARROW_LEFT)
        self.assertEqual(self.viewer.state("layer"), "distance")
        self.assertAlmostEqual(self.viewer.tile_box(0, 0)["centreX"] - before["centreX"], 64, delta=1)

        # The hovered tile is outlined.
        self.viewer.press("+", "+", "+", "+", "+", "+", "+", "+")
        box = self.viewer.tile_box(320, 210)
        self.viewer.hover_tile(320, 210)
        self.driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")
        self.assertEqual(self.viewer.canvas_pixel(round(box["centreX"] - box["size"] / 2), int(box["centreY"])),
                         (255, 255, 255, 255))

        # Dragged far away, a quarter of the canvas still shows the map.
        canvas = self.driver.find_element(By.ID, "map")
        for _ in range(3):
            ActionChains(self.driver).move_to_element(canvas).click_and_hold().move_by_offset(-400, -300).release().perform()
        last = self.viewer.tile_box(639, 419)
        self.assertGreaterEqual(last["centreX"] + last["size"] / 2, width / 4 - 1)
        self.assertGreaterEqual(last["centreY"] + last["size"] / 2, height / 4 - 1)

    def wait_for_readout(self, x, y):
        """Hovers tile (x, y) of a map read in pieces, whose byte comes when it has been read."""
        self.driver.execute_script("terrainViewer.app.view.setView({ zoom: 8, x: arguments[0], y: arguments[1] });", x, y)
        self.viewer.hover_tile(x, y)
        WebDriverWait(self.driver, 30).until(lambda _: self.viewer.readout()["byte"])
        return self.viewer.readout()

    def test_the_largest_map_opens_from_disk_reading_only_what_the_view_needs(self):
        side = 65535
        # Far tiles, the last of them past 4 GiB into the file.
        known = {(side - 1, side - 1): LAND | SHORELINE | 13, (40000, 30000): OCEAN | 4, (1, side - 1): LAND | 30}
        huge = sparse_map(self.work / "Huge.bin", side, side, known)
        source = self.write("Huge.png", solid_png(2, 2, FIXTURE_LAND))
        self.viewer.open_page(PAGE.as_uri())
        opened_at = self.driver.execute_script("return performance.now();")
        self.viewer.pick_files(huge, source, wait=False)
        # The load ends with the first full view; the figures go on counting in the background.
        self.driver.execute_async_script("terrainViewer.app.loading.then(() => arguments[0]());")
        summary = self.viewer.summary()
        self.assertEqual(summary["size"], "65535 × 65535 tiles (4,294,836,225)")
        self.assertTrue(summary["figures"].startswith("counting in the background"), summary)
        self.assertEqual(self.viewer.message(),
                         "Huge.png is not compared: Huge.bin has 4,294,836,225 tiles, and this page compares maps "
                         "of up to 8,388,608 tiles (as many as 4096 × 2048), as the comparison holds the whole "
                         "grid and the decoded source in memory at once.")
        legend = self.viewer.legend()
        self.assertEqual(self.viewer.tile_pixel(side // 2, side // 2), legend["water"])
        self.assertGreater(self.viewer.drawn_pixels(), 100000)
        # Reading the whole file in one task would make that task most of the time to the picture;
        # the absolute bound (250 ms) is measured by bench/viewer_load.py, not asserted here.
        longest, first = self.driver.execute_script(
            "const t = terrainViewer.app.timings;"
            "return [Math.max(0, ...t.longTasks.filter((e) => e.start >= arguments[0]).map((e) => e.duration)),"
            " t.firstRender];", opened_at)
        self.assertLess(longest, first / 2)

        for (x, y), byte in known.items():
            with self.subTest(tile=(x, y)):
                self.assertEqual(self.wait_for_readout(x, y), expected_readout(x, y, byte))
        # Zoomed in, the picture comes from the full grid: the far land tile among water.
        self.driver.execute_script("terrainViewer.app.view.setView({ zoom: 8, x: arguments[0], y: arguments[0] });",
                                   side - 2)
        ramp = legend["land: elevation (code = elevation rounded up)"]
        WebDriverWait(self.driver, 30).until(lambda _: self.viewer.tile_pixel(side - 1, side - 1) == ramp[13])
        self.assertEqual(self.viewer.tile_pixel(side - 2, side - 1), legend["water"])
        self.viewer.choose_layer("ocean")
        land = self.viewer.legend()["land"]
        WebDriverWait(self.driver, 30).until(lambda _: self.viewer.tile_pixel(side - 1, side - 1) == land)
        self.assertFalse(self.viewer.layer_enabled("changes"))
        read = self.driver.execute_script("return terrainViewer.app.state.tiled.bytesRead;")
        self.assertLess(read, huge.stat().st_size / 20)

        # A newer map replaces it and its counting.
        self.viewer.drop_bytes("Tiles.bin", packed_map(4, 3, lambda x, y: TILES[y][x]))
        self.assertEqual(self.viewer.summary()["land"], "5 tiles, 41.7 %")
        self.assertNotIn("figures", self.viewer.summary())
        huge.unlink()

    def test_a_large_map_over_http_by_ranges_or_refused_without_them(self):
        width, height = 8192, 4096
        known = {(width - 1, height - 1): LAND | 13, (5000, 3000): OCEAN | SHORELINE, (0, 0): 0x05}
        large = sparse_map(self.work / "site" / "maps" / "Large.bin", width, height, known)
        ranged = StaticServer(self.work / "site", RangeHandler)
        try:
            self.viewer.open_page(f"{ranged.url}/viewer/index.html#map=../maps/Large.bin")
            self.assertEqual(self.viewer.message(), "")
            summary = self.viewer.summary()
            self.assertEqual(summary["size"], "8192 × 4096 tiles (33,554,432)")
            self.assertEqual((summary["land"], summary["ocean"], summary["shoreline"], summary["lakes"]),
                             ("1 tiles, 0.0 %", "1 tiles, 0.0 %", "1 tiles, 0.0 %", "33,554,430 tiles, 100.0 %"))
            for (x, y), byte in known.items():
                with self.subTest(tile=(x, y)):
                    self.assertEqual(self.wait_for_readout(x, y), expected_readout(x, y, byte))
        finally:
            ranged.stop()
        # python3 -m http.server sends the whole file whatever the range: too large to take.
        self.viewer.open_page(self.site("index.html#map=../maps/Large.bin"))
        self.assertIn("Could not load ../maps/Large.bin: it is 33,554,436 bytes, more than this page reads whole "
                      "(8,388,612), and the server does not answer range requests", self.viewer.message())
        self.assertNotIn("size", self.viewer.summary())
        large.unlink()

    def test_without_the_built_core_maps_open_and_making_says_how_to_build_it(self):
        hint = ("Making and comparing maps needs the core built for the browser: run scripts/build-viewer.sh "
                "and open the index.html it prints.")
        grid, source = self.write_fixture()
        self.viewer.open_page((ROOT / "viewer" / "index.html").as_uri())  # the sources, no core
        self.viewer.pick_files(source)
        self.assertEqual(self.viewer.message(), f"Fixture.png is not made into a map: {hint}")
        self.assertEqual(self.viewer.drawn_pixels(), 0)
        self.viewer.pick_files(grid, source)
        self.assertEqual(self.viewer.message(), f"{hint} Fixture.bin is shown without it.")
        self.assertEqual(self.viewer.summary()["size"], "12 × 8 tiles (96)")
        self.assertGreater(self.viewer.drawn_pixels(), 0)
        self.assertFalse(self.viewer.layer_enabled("changes"))

    def test_query_string_on_a_page_opened_as_a_file_says_to_serve_it(self):
        self.viewer.open_page(PAGE.as_uri() + "?map=../resources/maps/Hawaii.bin")
        self.assertIn("needs the page served over http", self.viewer.message())


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: viewer_test.py TERRAIN_GEN_EXECUTABLE")
    TERRAIN_GEN = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        VIEWER = Path(sys.argv.pop(1)).resolve()
        PAGE = VIEWER / "index.html"
    unittest.main(verbosity=2)
