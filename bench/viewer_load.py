#!/usr/bin/python3
"""Times the map viewer in headless Chromium on one map (default: Globe, the largest).

Usage: /usr/bin/python3 bench/viewer_load.py [--map NAME] [--runs N]

Needs resources/maps/<NAME>.bin (run terrain-gen first, e.g. scripts/run.sh) and Debian's chromium,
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
import statistics
import sys
import threading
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", default="Globe")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not (ROOT / "resources" / "maps" / f"{args.map}.bin").exists():
        sys.exit(f"resources/maps/{args.map}.bin is missing: run terrain-gen first")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), partial(QuietHandler, directory=str(ROOT)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = f"http://127.0.0.1:{server.server_address[1]}/viewer/index.html#map=../resources/maps/{args.map}.bin"
    driver = start_chromium(1400, 900)
    viewer = Viewer(driver)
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
            viewer.open_page(page + f"&source=../resources/maps/{args.map}.png")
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
    finally:
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    main()
