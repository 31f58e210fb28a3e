#!/usr/bin/python3
"""The core in the browser against the same code natively, on the shipped maps.

Usage: /usr/bin/python3 bench/browser_core.py [--runs N] [--cpu C] [--large SIDE]

Needs the built viewer (scripts/build-viewer.sh) and build/bench/bench/browser_core_native (the
bench preset). For each map, alternating, N runs of each: natively, makeBrowserMap pinned to one
CPU (taskset -c C: the page has one thread); in headless Chromium from file://, the core's own
time for the same job in its worker ("core", what the result's seconds say) and the page's time
from handing the PNG to the worker to having the three files back ("page"), in one page whose
worker has made the maps before; and Globe as a fresh page's first job. Then the heap of one job for Globe and for a SIDE x SIDE map (default
16384, made here: land and sea blocks), the script's size raw and gzipped, and the largest square
map the core's memory check accepts (headers alone, under node).
"""

import argparse
import base64
import gzip
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "viewer"))

from browser import start_chromium  # noqa: E402

VIEWER = ROOT / "build" / "wasm" / "viewer"
NATIVE = ROOT / "build" / "bench" / "bench" / "browser_core_native"
CORE = ROOT / "build" / "wasm" / "src" / "terrain-core.js"

MAKE = """const [name, encoded, done] = arguments;
const png = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
const start = performance.now();
const job = terrainViewer.background.startComparison(new Blob([png]), name + '.png', name, 0);
job.compare(null).then((result) => done({ page: performance.now() - start, error: result.error || '',
  core: result.made ? 1000 * result.made.seconds : null, heap: result.made ? result.made.heapBytes : null }));"""


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def blocks_png(side):
    """An 8-bit grey PNG, side x side: blocks of 256 pixels, land and sea in a checkerboard."""
    land, sea = b"\xff" * 256, b"\x00" * 256
    rows = []
    for band in range(side // 256):
        row = b"\0" + b"".join(land if (band + k) % 2 else sea for k in range(side // 256))
        rows.append(row * 256)
    raw = zlib.compress(b"".join(rows), 1)
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def native_ms(folder, name, runs, cpu):
    out = subprocess.run(["taskset", "-c", str(cpu), str(NATIVE), str(folder), str(runs), name],
                         capture_output=True, text=True, check=True).stdout.split()
    return [float(value) for value in out[1:]]


def largest_accepted():
    """The largest side of a square map whose header the core accepts (not the memory check's
    refusal), by bisection under node on headers alone."""
    script = """const create = require(process.argv[1]);
create().then((core) => {
  const crc32 = (bytes) => {
    let c = ~0;
    for (const b of bytes) { c ^= b; for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1)); }
    return ~c >>> 0;
  };
  const header = (side) => {
    const png = new Uint8Array(33); const view = new DataView(png.buffer);
    png.set([137, 80, 78, 71, 13, 10, 26, 10]); view.setUint32(8, 13); png.set([73, 72, 68, 82], 12);
    view.setUint32(16, side); view.setUint32(20, side); png.set([8, 6, 0, 0, 0], 24);
    view.setUint32(29, crc32(png.subarray(12, 29)));
    return png;
  };
  const accepted = (side) => !/needs about/.test(core.makeMap('Probe', header(side), {}).error);
  let low = 2, high = 65535;
  while (low < high) { const mid = Math.ceil((low + high) / 2); if (accepted(mid)) low = mid; else high = mid - 1; }
  console.log(low);
});"""
    return int(subprocess.run(["node", "-e", script, str(CORE)], capture_output=True, text=True,
                              check=True).stdout.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=7)
    parser.add_argument("--large", type=int, default=16384)
    args = parser.parse_args()
    maps = ROOT / "resources" / "maps"
    names = sorted(path.stem for path in maps.glob("*.png"))
    driver = start_chromium()
    driver.set_script_timeout(600)
    driver.get((VIEWER / "index.html").as_uri())
    rows, totals = [], {"native": 0.0, "core": 0.0, "page": 0.0}
    heaps = {}
    try:
        for name in names:
            encoded = base64.b64encode((maps / f"{name}.png").read_bytes()).decode()
            native, core, page = [], [], []
            native_ms(maps, name, 1, args.cpu)  # warm the file cache
            for _ in range(args.runs):
                native += native_ms(maps, name, 1, args.cpu)
                made = driver.execute_async_script(MAKE, name, encoded)
                assert not made["error"], made["error"]
                core.append(made["core"])
                page.append(made["page"])
                heaps[name] = made["heap"]
            medians = {"native": statistics.median(native), "core": statistics.median(core),
                       "page": statistics.median(page)}
            spread = {key: (min(values), max(values)) for key, values in
                      (("native", native), ("core", core), ("page", page))}
            rows.append((name, medians, spread))
            for key in totals:
                totals[key] += medians[key]
        print("| map | native, 1 CPU (ms) | core in Chromium (ms) | ratio | page, worker included (ms) |")
        print("|---|---:|---:|---:|---:|")
        for name, m, s in rows:
            print(f"| {name} | {m['native']:.1f} ({s['native'][0]:.1f}–{s['native'][1]:.1f}) | "
                  f"{m['core']:.1f} ({s['core'][0]:.1f}–{s['core'][1]:.1f}) | {m['core'] / m['native']:.2f} | "
                  f"{m['page']:.0f} ({s['page'][0]:.0f}–{s['page'][1]:.0f}) |")
        print(f"| total | {totals['native']:.0f} | {totals['core']:.0f} | {totals['core'] / totals['native']:.2f} | "
              f"{totals['page']:.0f} |")
        print(f"\nheap after Globe's job: {heaps['Globe'] / 2**20:.0f} MiB")

        with tempfile.TemporaryDirectory() as folder:
            large = blocks_png(args.large)
            (Path(folder) / "Large.png").write_bytes(large)
            native = native_ms(folder, "Large", 1, args.cpu)
            made = driver.execute_async_script(MAKE, "Large", base64.b64encode(large).decode())
            print(f"{args.large}x{args.large} ({len(large) / 2**20:.1f} MiB PNG): {made['error'] or 'made'}, "
                  f"core {made['core']:.0f} ms (native, 1 CPU: {native[0]:.0f} ms), "
                  f"heap {made['heap'] / 2**20:.0f} MiB")
    finally:
        driver.quit()
    # The first job of a fresh page: the worker has started and warmed up (a second), nothing more.
    encoded = base64.b64encode((maps / "Globe.png").read_bytes()).decode()
    first = []
    for _ in range(args.runs):
        driver = start_chromium()
        try:
            driver.set_script_timeout(60)
            driver.get((VIEWER / "index.html").as_uri())
            time.sleep(1)
            first.append(driver.execute_async_script(MAKE, "Globe", encoded)["core"])
        finally:
            driver.quit()
    print(f"Globe as a fresh page's first job: core {statistics.median(first):.0f} ms "
          f"({min(first):.0f}–{max(first):.0f})")
    script = (VIEWER / "js" / "terrain_core.js").read_bytes()
    print(f"script: {len(script)} bytes, {len(gzip.compress(script, 9))} gzipped")
    print(f"largest square map the core's memory check accepts: {largest_accepted()}")


if __name__ == "__main__":
    main()
