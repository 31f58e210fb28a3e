#!/usr/bin/python3
"""The core built for the browser, in the built viewer (build/wasm/viewer) in headless Chromium.

Usage: /usr/bin/python3 tests/viewer/core_test.py TERRAIN_GEN_EXECUTABLE BUILT_VIEWER_DIR

Makes maps in the page, opened as a file, from the 25 shipped sources, from PNGs of every flavour
the decoder reads and from images the tool refuses, and compares every file the page offers, its
summary line and its messages with what the native terrain-gen writes and logs for the same images.
"""

import base64
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from browser import Viewer, start_chromium  # noqa: E402
from png import solid_png  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
MAPS = ROOT / "resources" / "maps"
DATA = ROOT / "tests" / "data" / "png-contract"
TERRAIN_GEN = None  # set from the command line
VIEWER = None

# The batch's 25 maps, in the names the tool runs them under.
NAMES = sorted(path.stem for path in MAPS.glob("*.png"))
SUFFIXES = {"bin": ".bin", "mini": "Mini.bin", "thumb": "Thumb.webp"}


def with_bad_idat_crc(png):
    """The PNG with its first IDAT chunk's CRC changed."""
    at = png.index(b"IDAT") - 4
    length = struct.unpack(">I", png[at:at + 4])[0]
    crc = at + 8 + length
    return png[:crc] + bytes(b ^ 0xFF for b in png[crc:crc + 4]) + png[crc + 4:]


# Inputs of every flavour the decoder reads, each under one of the batch's names so that one native
# run makes them all.
FLAVOURS = {
    "palette with transparency": (DATA / "pngsuite-tbyn3p08.png").read_bytes(),
    "palette": (DATA / "pil_terrain_pal.png").read_bytes(),
    "grey": (DATA / "pil_terrain_l.png").read_bytes(),
    "grey with alpha": (DATA / "pil_terrain_la.png").read_bytes(),
    "16-bit grey with alpha": (DATA / "pngsuite-basn4a16.png").read_bytes(),
    "16-bit RGBA, Adam7": (DATA / "pngsuite-basi6a16.png").read_bytes(),
    "palette, Adam7": (DATA / "pngsuite-basi3p08.png").read_bytes(),
    "every blue and alpha": (DATA / "premul_rgba8_all_pairs.png").read_bytes(),
}
REFUSED = {
    "bad CRC": with_bad_idat_crc((DATA / "pil_terrain_l.png").read_bytes()),
    "too narrow": solid_png(1, 300, (0, 0, 0, 255)),
    "a JPEG named .png": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + bytes(64),
}


def native_run(folder, images):
    """terrain-gen in folder, with images {name: png bytes}; the other names of its list fail
    unread. Returns {name: {"files": {key: bytes}, "summary": line, "failure": message}}."""
    maps = folder / "resources" / "maps"
    maps.mkdir(parents=True)
    for name, png in images.items():
        (maps / f"{name}.png").write_bytes(png)
    log = subprocess.run([TERRAIN_GEN], cwd=folder, capture_output=True, text=True).stderr
    results = {}
    for name in images:
        summary = re.search(rf"^\S+ \S+ (Summary: {name} .*)$", log, re.MULTILINE)
        failure = re.search(rf"^\S+ \S+ Failed Map: {name}, error: (.*)$", log, re.MULTILINE)
        files = {key: (maps / f"{name}{suffix}").read_bytes()
                 for key, suffix in SUFFIXES.items() if (maps / f"{name}{suffix}").exists()}
        results[name] = {"files": files, "summary": summary and summary.group(1),
                         "failure": failure and failure.group(1)}
    return results


def same_line(line):
    """A summary line without its alignment and its time, which vary from run to run."""
    return re.sub(r" [0-9.]+ s ", " _ s ", " ".join(line.split()))


class CoreInThePageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (VIEWER / "js" / "terrain_core.js").exists():
            raise AssertionError(f"{VIEWER} holds no built core: run scripts/build-viewer.sh first")
        cls.work = Path(tempfile.mkdtemp(prefix="core-test-"))
        cls.driver = start_chromium()
        cls.viewer = Viewer(cls.driver)
        cls.viewer.open_page((VIEWER / "index.html").as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work)

    def made_in_page(self, path):
        """Opens one PNG; returns the page's message and what it offers for the map:
        {"files": {key: bytes}, "summary": line, "long tasks": the page's tasks over 250 ms from
        the opening until the map was shown}."""
        tasks = "return terrainViewer.app.timings.longTasks.slice(arguments[0]);"
        before = len(self.driver.execute_script(tasks, 0))
        self.viewer.pick_files(path)
        long_tasks = [task for task in self.driver.execute_script(tasks, before) if task["duration"] > 250]
        name = path.stem
        offered = self.driver.execute_async_script(
            """const [name, done] = arguments;
            const item = document.querySelector(`#made-list li[data-name="${name}"]`);
            if (!item) { done(null); return; }
            const links = [...item.querySelectorAll('a[download]')];
            Promise.all(links.map(async (link) => {
              const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              return [link.dataset.file, link.download, btoa(text)];
            })).then((files) => done({ summary: item.querySelector('.summary-line').textContent, files }));""",
            name)
        self.assertIsNotNone(offered, f"the page offers nothing for {name}")
        files = {}
        for key, download, data in offered["files"]:
            self.assertEqual(download, f"{name}{SUFFIXES[key]}")
            files[key] = base64.b64decode(data)
        return self.viewer.message(), {"files": files, "summary": offered["summary"], "long tasks": long_tasks}

    def check_made(self, folder, images):
        native = native_run(self.work / folder, images)
        for name in images:
            with self.subTest(name=name):
                message, made = self.made_in_page(self.work / folder / "resources" / "maps" / f"{name}.png")
                expected = native[name]
                self.assertEqual(same_line(made["summary"]), same_line(expected["summary"]))
                # The page's own thread stays free while the map is made, the largest included.
                self.assertEqual(made["long tasks"], [])
                if expected["failure"]:
                    self.assertEqual(message, expected["failure"])
                    self.assertEqual(made["files"], {})
                    continue
                self.assertEqual(message, "")
                self.assertEqual(set(made["files"]), set(SUFFIXES))
                for key in SUFFIXES:
                    self.assertTrue(made["files"][key] == expected["files"][key],
                                    f"{name}{SUFFIXES[key]} differs from the native tool's")
                # Shown as if its .bin had been opened with its source: identical, and the changes
                # the core counted.
                summary = self.viewer.summary()
                self.assertEqual(summary["map"], f"{name}.bin")
                self.assertEqual(summary["made by the core"],
                                 f"identical: {name}.bin is what terrain-gen makes of {name}.png")

    def test_the_shipped_maps_are_made_byte_for_byte(self):
        self.check_made("shipped", {name: (MAPS / f"{name}.png").read_bytes() for name in NAMES})

    def test_several_pngs_at_once_are_each_made_and_the_last_shown(self):
        folder = self.work / "several"
        folder.mkdir()
        paths = []
        for name, flavour in [("First", "grey"), ("Second", "palette")]:
            paths.append(folder / f"{name}.png")
            paths[-1].write_bytes(FLAVOURS[flavour])
        self.viewer.pick_files(*paths)
        made = self.driver.execute_script(
            "return [...document.querySelectorAll('#made-list li')].map((li) => li.dataset.name);")
        self.assertEqual(made[:2], ["Second", "First"])  # the newest first
        self.assertEqual(self.viewer.summary()["map"], "Second.bin")
        self.assertEqual(self.viewer.message(), "")

    def test_a_map_larger_than_the_pages_memory_is_refused_by_the_memory_check(self):
        header = struct.pack(">IIBBBBB", 50000, 50000, 8, 6, 0, 0, 0)
        chunk = b"IHDR" + header
        png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + chunk + struct.pack(">I", zlib.crc32(chunk))
        path = self.work / "Huge.png"
        path.write_bytes(png)
        self.viewer.pick_files(path)
        self.assertRegex(self.viewer.message(), r"^failed to generate map for Huge: image is 50000x50000 pixels and "
                                                r"needs about \d+ MiB of memory; only \d+ MiB are available$")

    def test_every_png_flavour_and_the_refused_inputs(self):
        images = dict(zip(NAMES, [*FLAVOURS.values(), *REFUSED.values()]))
        self.check_made("flavours", images)
        native = native_run(self.work / "refused-check", dict(list(images.items())[len(FLAVOURS):]))
        self.assertTrue(all(result["failure"] for result in native.values()), "the refused inputs are refused")


if __name__ == "__main__":
    TERRAIN_GEN = sys.argv.pop(1)
    VIEWER = Path(sys.argv.pop(1)).resolve()
    unittest.main()
