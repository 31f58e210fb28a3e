#!/usr/bin/python3
"""Times the map viewer in headless Chromium on one map (default: Globe, the largest).

Usage: /usr/bin/python3 bench/viewer_load.py [--map NAME] [--runs N]
       /usr/bin/python3 bench/viewer_load.py --file PATH.bin [--runs N]
       /usr/bin/python3 bench/viewer_load.py --repeat SOURCE.bin SIDE OUT.bin

--file opens any .bin from disk through the page's file input, as a user does (see file_mode);
--repeat writes a SIDE x SIDE map made of SOURCE's grid repeated, real content at any size.

Needs resources/maps/<NAME>.bin (run terrain-gen first, e.g. scripts/run.sh), the built viewer
(scripts/build-viewer.sh) and Debian's chromium,
chromium-driver and python3-selenium. Serves the repository root over http and opens
viewer/index.html#map=...: "first render" is from the start of the request to the first frame that
shows the map, "fetching" the part of it spent getting the file from the server; "source compared"
is from the request to the frame that shows the comparison with <NAME>.png (the map shows first);
"longest task" is the longest main-thread task (Long Tasks API) while the map and its source load;
"pan frame" is the script time of one frame while the changes layer is dragged, at the whole map's
scale (every ring in view) and zoomed to 2 pixels a tile; "layer switch" is from a layer click to
the frame that shows it.
"""

import argparse
import http.server
import os
import statistics
import struct
import sys
import threading
import time
from functools import partial
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "viewer"))

from browser import Viewer, start_chromium  # noqa: E402


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def spread(values):
    return f"median {statistics.median(values):7.1f} ms   min {min(values):7.1f}   max {max(values):7.1f}"


def p95(values):
    return f"p95 {sorted(values)[int(0.95 * (len(values) - 1))]:.1f}"


def pan_frames(driver, frames=40):
    """Script milliseconds of each frame while the view is dragged 5 pixels a frame."""
    return driver.execute_async_script(
        """const [frames, done] = arguments;
        const view = terrainViewer.app.view, times = [];
        let step = 0;
        const frame = () => {
          if (step++ === frames) { done(times); return; }
          const start = performance.now();
          view.panBy(step % 20 < 10 ? 5 : -5, 0);
          times.push(performance.now() - start);
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);""", frames)


def repeat_map(source, side, out):
    data = Path(source).read_bytes()
    width, height = struct.unpack("<HH", data[:4])
    rows = [data[4 + width * y:4 + width * (y + 1)] * (side // width + 1) for y in range(height)]
    with open(out, "wb") as f:
        f.write(struct.pack("<HH", side, side))
        for y in range(side):
            f.write(rows[y % height][:side])


class PeakMemory:
    """The largest resident size of any renderer process of the browser, sampled every 50 ms: all
    of it (peak) and its own memory alone (peak_anon: without the file pages it maps, which the
    system can take back)."""

    def __init__(self):
        self.peak = self.peak_anon = 0
        self.running = True
        threading.Thread(target=self._sample, daemon=True).start()

    def report(self):
        return f"{self.peak / 2**20:.0f} MiB resident, {self.peak_anon / 2**20:.0f} MiB of it its own (not file pages)"

    def _sample(self):
        while self.running:
            for pid in os.listdir("/proc"):
                try:
                    if not pid.isdigit() or b"--type=renderer" not in Path(f"/proc/{pid}/cmdline").read_bytes():
                        continue
                    status = Path(f"/proc/{pid}/status").read_text()
                except OSError:
                    continue
                if "RssAnon:" not in status:  # a process that is ending
                    continue
                field = lambda name: int(status.split(name)[1].split()[0]) * 1024  # noqa: E731
                self.peak = max(self.peak, field("VmRSS:"))
                self.peak_anon = max(self.peak_anon, field("RssAnon:"))
            time.sleep(0.05)


def frames(driver, step, count=40):
    """Script milliseconds of each of count frames, each calling step(i) on the view."""
    return driver.execute_async_script(
        """const [count, body, done] = arguments;
        const view = terrainViewer.app.view, step = new Function('view', 'i', body), times = [];
        let i = 0;
        const frame = () => {
          if (i === count) { done(times); return; }
          const start = performance.now();
          step(view, i++);
          times.push(performance.now() - start);
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);""", count, step)


ZOOM_AT_CENTRE = "const c = document.getElementById('map'); view.zoomAt({}, c.width / 2, c.height / 2);"


def file_mode(args):
    """Opens args.file through the file input of the page opened as a file: "size shown" and "first
    full view" are from the file's choice to the frame that shows its size and then its whole
    picture; then the view is panned at the whole map's scale, zoomed in at the centre 28 steps of 1.25 (1/62 to
    8 pixels a tile on the 65535 map) and panned there, and zoomed out again; "longest task" is the longest
    main-thread task from the choice to the end of all that, "figures" the background count's
    time, and "renderer memory" the peak resident size of the page's process."""
    driver = start_chromium(1400, 900)
    viewer = Viewer(driver)
    memory = PeakMemory()
    try:
        shown, first, longest, figures, whole, zooming, zoomed = [], [], [], [], [], [], []
        for _ in range(args.runs):
            driver.get("about:blank")
            viewer.open_page((ROOT / "build" / "wasm" / "viewer" / "index.html").as_uri())
            chosen = driver.execute_script("return performance.now();")
            viewer.pick_files(Path(args.file).resolve(), wait=False)
            driver.execute_async_script("terrainViewer.app.loading.then(() => arguments[0]());")
            times = driver.execute_script("return terrainViewer.app.timings;")
            shown.append(times["fetch"])
            first.append(times["firstRender"])
            whole.extend(frames(driver, "view.panBy(i % 20 < 10 ? 5 : -5, 0);"))
            zooming.extend(frames(driver, ZOOM_AT_CENTRE.format(1.25), 28))
            zoomed.extend(frames(driver, "view.panBy(i % 20 < 10 ? 40 : -40, 0);"))
            zooming.extend(frames(driver, ZOOM_AT_CENTRE.format(0.8), 28))
            viewer.wait_for_loading()
            figures.append(driver.execute_script("return terrainViewer.app.timings.figures;") or 0)
            longest.append(driver.execute_script(
                "return Math.max(0, ...terrainViewer.app.timings.longTasks"
                ".filter((t) => t.start >= arguments[0]).map((t) => t.duration));", chosen))
        size = driver.execute_script("return terrainViewer.app.state.grid.width + 'x' + terrainViewer.app.state.grid.height")
        read = driver.execute_script("const t = terrainViewer.app.state.tiled; return t ? t.bytesRead : null;")
        print(f"{Path(args.file).name} ({size}, {os.path.getsize(args.file):,} bytes), {args.runs} runs, "
              f"{driver.capabilities['browserVersion']} headless, opened from disk")
        print(f"size shown:               {spread(shown)}")
        print(f"first full view:          {spread(first)}")
        print(f"figures (background):     {spread(figures)}")
        print(f"longest main-thread task: {spread(longest)}   (opening, panning, zooming)")
        print(f"pan frame, whole map:     {spread(whole)}   {p95(whole)} ({len(whole)} frames)")
        print(f"zoom frame, 28 in, 28 out: {spread(zooming)}   {p95(zooming)} ({len(zooming)} frames)")
        print(f"pan frame, zoomed in:     {spread(zoomed)}   {p95(zoomed)} ({len(zoomed)} frames)")
        print(f"bytes read by the view:   {read if read is None else f'{read:,}'} (last run)")
        print(f"renderer memory, peak:    {memory.report()}")
    finally:
        memory.running = False
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", default="Globe")
    parser.add_argument("--file")
    parser.add_argument("--repeat", nargs=3, metavar=("SOURCE", "SIDE", "OUT"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if args.repeat:
        repeat_map(args.repeat[0], int(args.repeat[1]), args.repeat[2])
        return
    if args.file:
        file_mode(args)
        return
    if not (ROOT / "resources" / "maps" / f"{args.map}.bin").exists():
        sys.exit(f"resources/maps/{args.map}.bin is missing: run terrain-gen first")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=str(ROOT)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # The built viewer (scripts/build-viewer.sh): its comparison is the core's.
    page = (f"http://127.0.0.1:{server.server_address[1]}/build/wasm/viewer/index.html"
            f"#map=../../../resources/maps/{args.map}.bin")
    driver = start_chromium(1400, 900)
    viewer = Viewer(driver)
    memory = PeakMemory()
    timing = "return terrainViewer.app.timings[arguments[0]];"
    try:
        first, fetch, with_source, switches, longest, whole, zoomed = [], [], [], [], [], [], []
        for _ in range(args.runs):
            driver.get("about:blank")  # a new hash alone would not reload the page
            viewer.open_page(page)
            first.append(driver.execute_script(timing, "firstRender"))
            fetch.append(driver.execute_script(timing, "fetch"))
            for layer in ["distance", "ocean", "shoreline", "elevation"]:
                viewer.choose_layer(layer)
                driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")
                switches.append(driver.execute_script(timing, "layerSwitch"))
        for _ in range(args.runs):
            driver.get("about:blank")
            viewer.open_page(page + f"&source=../../../resources/maps/{args.map}.png")
            with_source.append(driver.execute_script(timing, "comparison"))
            longest.append(driver.execute_script(
                "return Math.max(0, ...terrainViewer.app.timings.longTasks.map((t) => t.duration));"))
            whole.extend(pan_frames(driver))
            driver.execute_script("terrainViewer.app.view.setView({ ...terrainViewer.app.view.getView(), zoom: 2 });")
            zoomed.extend(pan_frames(driver))
        size = driver.execute_script("return terrainViewer.app.state.grid.width + 'x' + terrainViewer.app.state.grid.height")
        print(f"{args.map}.bin ({size}), {args.runs} runs, {driver.capabilities['browserVersion']} headless")
        print(f"first render:             {spread(first)}")
        print(f"  of which fetching:      {spread(fetch)}")
        print(f"source compared:          {spread(with_source)}")
        print(f"longest main-thread task: {spread(longest)}")
        print(f"pan frame, whole map:     {spread(whole)}   {p95(whole)} ({len(whole)} frames)")
        print(f"pan frame, 2 px a tile:   {spread(zoomed)}   {p95(zoomed)} ({len(zoomed)} frames)")
        print(f"layer switch:             {spread(switches)}   ({len(switches)} switches)")
        print(f"renderer memory, peak:    {memory.report()}")
    finally:
        memory.running = False
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    main()
