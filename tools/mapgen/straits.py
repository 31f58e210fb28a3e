"""Reopens straits that close at map resolution.

A strait narrower than a pixel or two rasterises as land, which cuts a sea
off from the ocean it belongs to (the Sea of Marmara, the Black Sea, the Sea
of Azov, the Baltic). Where a map holds both ends of such a strait, the
cheapest 4-connected path between them inside a window around the strait is
turned into water; crossing land costs far more than following water, so the
path keeps to the real channel and carves only where it closed.
"""

import math

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import dijkstra

from . import projection

# name, (lon, lat) of one end, (lon, lat) of the other; both ends in open water.
STRAITS = [
    ("Bosporus", (29.16, 41.27), (28.98, 40.94)),
    ("Dardanelles", (26.08, 40.00), (27.05, 40.55)),
    ("Kerch Strait", (36.62, 45.47), (36.55, 45.02)),
    ("Oresund", (12.55, 56.15), (12.75, 55.45)),
    ("Strait of Messina", (15.60, 38.33), (15.55, 37.98)),
    ("Strait of Gibraltar", (-6.10, 35.95), (-5.10, 36.05)),
]

LAND_COST = 1000.0
# Search radius (pixels) for open water when an end falls on a land pixel.
SNAP_RADIUS = 6


def _snap_to_water(water, col, row):
    h, w = water.shape
    for radius in range(SNAP_RADIUS + 1):
        best = None
        for r in range(max(0, row - radius), min(h, row + radius + 1)):
            for c in range(max(0, col - radius), min(w, col + radius + 1)):
                if water[r, c]:
                    d = (r - row) ** 2 + (c - col) ** 2
                    if best is None or d < best[0]:
                        best = (d, r, c)
        if best is not None:
            return best[1], best[2]
    return None


def _cheapest_path(water, a, b):
    """Pixels (row, col) of the cheapest 4-connected path from a to b."""
    h, w = water.shape
    n = h * w
    idx = np.arange(n).reshape(h, w)
    cost_in = np.where(water, 1.0, LAND_COST).ravel()
    src, dst = [], []
    for s, t in ((idx[:, :-1], idx[:, 1:]), (idx[:-1, :], idx[1:, :])):
        src += [s.ravel(), t.ravel()]
        dst += [t.ravel(), s.ravel()]
    src, dst = np.concatenate(src), np.concatenate(dst)
    graph = coo_matrix((cost_in[dst], (src, dst)), shape=(n, n)).tocsr()
    start, goal = a[0] * w + a[1], b[0] * w + b[1]
    _, pred = dijkstra(graph, indices=start, return_predecessors=True)
    path = [goal]
    while path[-1] != start:
        path.append(pred[path[-1]])
        if path[-1] < 0:
            raise RuntimeError("no path between strait ends")
    return [(p // w, p % w) for p in path]


def carve(region, water, log):
    """Opens the straits of this map in `water` (2-D bool, edited in place).

    Returns a bool array of the pixels that were turned from land to water.
    """
    carved = np.zeros_like(water)
    h, w = water.shape
    for name, end_a, end_b in STRAITS:
        ends = []
        for lon, lat in (end_a, end_b):
            col, row = projection.lonlat_to_pixel(region, lon, lat)
            if not (0 <= col < w and 0 <= row < h):
                break
            ends.append((int(row), int(col)))
        if len(ends) < 2:
            continue
        # A window around the strait: the detour round another strait
        # (the Great Belt for the Oresund) must not count as open.
        span = math.hypot(ends[0][0] - ends[1][0], ends[0][1] - ends[1][1])
        margin = int(span * 0.3) + SNAP_RADIUS + 2
        r0 = max(0, min(e[0] for e in ends) - margin)
        r1 = min(h, max(e[0] for e in ends) + margin + 1)
        c0 = max(0, min(e[1] for e in ends) - margin)
        c1 = min(w, max(e[1] for e in ends) + margin + 1)
        win = water[r0:r1, c0:c1]
        snapped = [_snap_to_water(win, c - c0, r - r0) for r, c in ends]
        if any(s is None for s in snapped):
            log(f"  {name}: an end lies on land at this resolution; left alone")
            continue
        path = _cheapest_path(win, snapped[0], snapped[1])
        opened = [(r, c) for r, c in path if not win[r, c]]
        for r, c in opened:
            win[r, c] = True
            carved[r0 + r, c0 + c] = True
        if opened:
            log(f"  {name}: carved a channel of {len(opened)} pixels "
                f"(path of {len(path)} pixels)")
        else:
            log(f"  {name}: open at this resolution")
    return carved
