"""Synthetic land elevation, as a level 0..60 (elevation 0..30 in half steps).

No elevation data are available offline, so the relief is made up: it rises
with distance from the coast, varies by smooth fractal noise, and a few real
mountain ranges are laid in as ridges. The noise and the ridges are functions
of the place on the sphere (not of the pixel), so one place gets the same
relief in every map; only the distance to the sea depends on how much of the
sea a map shows.
"""

import numpy as np
from scipy import ndimage

from . import projection

MAX_LEVEL = 60

# (name, polyline of (lon, lat), half width km, height as a fraction of the top level)
RANGES = [
    ("Himalaya", [(73.0, 35.5), (77.0, 34.0), (81.0, 30.5), (85.0, 28.2), (88.0, 27.8),
                  (92.0, 27.8), (95.0, 29.0)], 150, 0.55),
    ("Tibetan Plateau", [(80.0, 34.0), (88.0, 33.0), (96.0, 33.0)], 450, 0.45),
    ("Karakoram and Pamir", [(69.0, 35.5), (72.0, 37.5), (75.0, 38.5)], 150, 0.45),
    ("Tian Shan", [(70.0, 41.5), (76.0, 42.0), (80.0, 42.5), (86.0, 43.5), (90.0, 43.0)], 120, 0.35),
    ("Altai", [(84.0, 50.5), (88.0, 49.5), (92.0, 48.0), (96.0, 46.5)], 120, 0.25),
    ("Andes", [(-74.0, 11.0), (-76.0, 6.0), (-77.5, 2.0), (-78.5, -1.0), (-79.0, -5.0),
               (-77.0, -10.0), (-73.0, -14.0), (-69.0, -17.0), (-68.0, -22.0),
               (-68.5, -28.0), (-70.0, -33.0), (-71.0, -38.0), (-71.5, -42.0),
               (-73.0, -47.0), (-73.5, -51.0), (-71.0, -54.5)], 130, 0.55),
    ("Altiplano", [(-70.0, -15.0), (-67.5, -20.0), (-67.0, -23.0)], 250, 0.3),
    ("Alaska Range", [(-153.0, 62.0), (-147.0, 63.2), (-141.0, 61.5)], 110, 0.4),
    ("Brooks Range", [(-162.0, 68.3), (-150.0, 68.5), (-142.0, 69.0)], 80, 0.25),
    ("Rocky Mountains", [(-130.0, 58.0), (-124.0, 53.0), (-117.0, 50.0), (-114.0, 47.0),
                         (-111.0, 44.0), (-107.0, 40.0), (-106.0, 36.0), (-107.0, 32.0)],
     250, 0.4),
    ("Sierra Nevada", [(-121.0, 40.0), (-118.5, 36.5)], 70, 0.35),
    ("Sierra Madre", [(-108.0, 29.0), (-104.0, 23.0), (-100.0, 19.5), (-97.0, 17.0)], 150, 0.3),
    ("Appalachians", [(-84.5, 34.0), (-81.0, 37.0), (-78.0, 39.5), (-75.0, 42.0),
                      (-72.0, 44.0), (-69.0, 46.5)], 110, 0.2),
    ("Alps", [(6.5, 44.0), (7.0, 46.0), (8.5, 46.4), (10.5, 46.6), (13.0, 47.0),
              (15.5, 47.5)], 80, 0.5),
    ("Pyrenees", [(-1.5, 43.0), (0.5, 42.7), (2.5, 42.5)], 50, 0.35),
    ("Carpathians", [(18.5, 49.4), (22.0, 49.0), (24.5, 47.8), (25.5, 46.0), (23.5, 45.4),
                     (22.3, 45.0)], 70, 0.25),
    ("Dinaric Alps", [(15.0, 45.5), (17.0, 44.0), (19.0, 42.7), (20.5, 41.0)], 70, 0.25),
    ("Caucasus", [(38.0, 44.0), (42.0, 43.2), (45.0, 42.5), (48.0, 41.3)], 80, 0.5),
    ("Anatolian Plateau", [(30.0, 37.5), (33.0, 37.0), (36.0, 37.8), (40.0, 38.7),
                           (43.5, 39.5)], 150, 0.3),
    ("Elburz", [(48.5, 37.5), (51.0, 36.0), (53.5, 36.3), (56.5, 37.2)], 60, 0.4),
    ("Zagros", [(45.0, 36.0), (47.5, 34.0), (50.0, 31.0), (53.0, 29.0), (56.0, 27.6),
                (57.5, 26.5)], 130, 0.35),
    ("Hajar", [(56.2, 26.2), (56.4, 25.0), (57.5, 23.3), (59.0, 22.5)], 35, 0.3),
    ("Atlas", [(-9.0, 30.5), (-6.0, 31.8), (-3.0, 33.5), (1.0, 34.7), (5.0, 35.5),
               (9.0, 35.5)], 100, 0.35),
    ("Rif", [(-5.6, 35.4), (-4.5, 35.0), (-3.5, 34.9)], 35, 0.25),
    ("Betic Cordillera", [(-5.5, 36.7), (-3.5, 37.1), (-2.0, 37.6)], 50, 0.3),
    ("Ethiopian Highlands", [(37.5, 7.0), (38.5, 9.0), (39.0, 12.0), (38.5, 14.5)], 220, 0.4),
    ("Drakensberg", [(27.5, -31.0), (29.0, -29.5), (30.0, -28.0), (31.0, -25.5)], 90, 0.3),
    ("Scandinavian Mountains", [(6.5, 59.0), (8.0, 61.5), (12.0, 63.0), (14.5, 66.0),
                                (17.0, 68.0), (20.0, 69.3)], 110, 0.3),
    ("Scottish Highlands", [(-5.5, 56.5), (-4.5, 57.2), (-5.0, 58.2)], 50, 0.15),
    ("Urals", [(59.0, 50.0), (59.0, 55.0), (59.5, 60.0), (60.0, 64.0), (64.0, 67.5)], 90, 0.2),
    ("Great Dividing Range", [(145.5, -16.0), (147.0, -22.0), (150.5, -28.0), (151.0, -32.0),
                              (148.5, -36.0), (146.0, -37.5)], 110, 0.2),
    ("Southern Alps", [(167.5, -45.5), (169.5, -43.8), (171.5, -42.8), (173.0, -41.8)], 45, 0.5),
    ("Japanese Alps", [(132.0, 34.6), (136.0, 35.5), (137.8, 36.2), (139.5, 37.5),
                       (140.5, 39.5), (141.0, 41.0)], 60, 0.3),
    ("Taiwan Central Range", [(120.8, 22.3), (121.2, 24.0), (121.5, 24.8)], 35, 0.4),
    ("New Guinea Highlands", [(135.0, -3.8), (138.0, -4.2), (141.0, -5.0), (144.0, -6.0),
                              (147.0, -7.5)], 110, 0.45),
    ("Barisan Mountains", [(95.5, 5.0), (99.0, 2.0), (101.5, -1.5), (104.0, -4.5)], 50, 0.3),
    ("Kinabalu", [(116.55, 6.08)], 40, 0.35),
    ("Greenland Ice Sheet", [(-42.0, 63.0), (-40.0, 70.0), (-40.0, 78.0)], 450, 0.45),
    ("Antarctic Plateau", [(-20.0, -80.0), (40.0, -81.0), (90.0, -80.0), (140.0, -80.0)],
     700, 0.45),
    ("Mauna Kea and Mauna Loa", [(-155.47, 19.82), (-155.60, 19.47)], 22, 0.5),
    ("Haleakala", [(-156.25, 20.71)], 12, 0.4),
    ("Etna", [(15.0, 37.75)], 18, 0.4),
    ("Olympus", [(22.35, 40.08)], 25, 0.3),
    ("Vatnajokull", [(-16.8, 64.4)], 60, 0.3),
]

# Fractal noise: wavelengths from continental to valley scale.
NOISE_BASE_KM = 1600.0
NOISE_OCTAVES = 9
NOISE_PERSISTENCE = 0.55

COAST_RISE_KM = 250.0  # how far inland the general rise reaches
COAST_FLAT_KM = 12.0  # noise and ridges fade out towards the shore


def _hash01(ix, iy, iz, seed):
    # splitmix64-style mixing; uint64 arithmetic wraps as intended.
    h = (ix.view(np.uint64) * np.uint64(0x9E3779B97F4A7C15)) \
        ^ (iy.view(np.uint64) * np.uint64(0xC2B2AE3D27D4EB4F)) \
        ^ (iz.view(np.uint64) * np.uint64(0x165667B19E3779F9)) \
        ^ np.uint64(seed)
    h ^= h >> np.uint64(33)
    h *= np.uint64(0xFF51AFD7ED558CCD)
    h ^= h >> np.uint64(33)
    h *= np.uint64(0xC4CEB9FE1A85EC53)
    h ^= h >> np.uint64(33)
    return (h >> np.uint64(11)).astype(np.float64) * (2.0 ** -53)


def _value_noise(x, y, z, seed):
    """Value noise on the integer lattice, in [-1, 1], C2-smooth."""
    fx, fy, fz = np.floor(x), np.floor(y), np.floor(z)
    ix, iy, iz = fx.astype(np.int64), fy.astype(np.int64), fz.astype(np.int64)
    tx, ty, tz = x - fx, y - fy, z - fz
    ux = tx * tx * tx * (tx * (tx * 6 - 15) + 10)
    uy = ty * ty * ty * (ty * (ty * 6 - 15) + 10)
    uz = tz * tz * tz * (tz * (tz * 6 - 15) + 10)
    c = {}
    for dx in (0, 1):
        for dy in (0, 1):
            for dz in (0, 1):
                c[dx, dy, dz] = _hash01(ix + dx, iy + dy, iz + dz, seed)
    x00 = c[0, 0, 0] + ux * (c[1, 0, 0] - c[0, 0, 0])
    x10 = c[0, 1, 0] + ux * (c[1, 1, 0] - c[0, 1, 0])
    x01 = c[0, 0, 1] + ux * (c[1, 0, 1] - c[0, 0, 1])
    x11 = c[0, 1, 1] + ux * (c[1, 1, 1] - c[0, 1, 1])
    y0 = x00 + uy * (x10 - x00)
    y1 = x01 + uy * (x11 - x01)
    return 2.0 * (y0 + uz * (y1 - y0)) - 1.0


def fractal_noise(px, py, pz):
    """Sum of octaves on a global lattice; inputs are unit-sphere coordinates."""
    total = np.zeros_like(px)
    amp, norm = 1.0, 0.0
    wavelength = NOISE_BASE_KM
    for octave in range(NOISE_OCTAVES):
        s = projection.EARTH_RADIUS_KM / wavelength
        # Offset each octave so that lattice planes of different octaves don't line up.
        off = 17.31 * (octave + 1)
        total += amp * _value_noise(px * s + off, py * s - off, pz * s + 0.5 * off,
                                    0x5EED + octave)
        norm += amp
        amp *= NOISE_PERSISTENCE
        wavelength /= 2
    return total / norm


def _densify(points, max_km=150.0):
    out = [points[0]]
    for (lo0, la0), (lo1, la1) in zip(points, points[1:]):
        d = float(projection.great_circle_km(lo0, la0, lo1, la1))
        n = max(1, int(np.ceil(d / max_km)))
        for i in range(1, n + 1):
            out.append((lo0 + (lo1 - lo0) * i / n, la0 + (la1 - la0) * i / n))
    return out


def _distance_to_polyline_km(px, py, pz, points):
    """Chord distance (~ great-circle for short segments) to a polyline."""
    pts = _densify(points)
    best = np.full(px.shape, np.inf)
    vs = [np.array(projection.unit_vectors(lo, la)) for lo, la in pts]
    if len(vs) == 1:
        vs = vs * 2
    for a, b in zip(vs, vs[1:]):
        ab = b - a
        denom = float(ab @ ab)
        t = np.zeros_like(px) if denom == 0 else \
            np.clip(((px - a[0]) * ab[0] + (py - a[1]) * ab[1] + (pz - a[2]) * ab[2]) / denom, 0, 1)
        dx = px - (a[0] + t * ab[0])
        dy = py - (a[1] + t * ab[1])
        dz = pz - (a[2] + t * ab[2])
        np.minimum(best, np.sqrt(dx * dx + dy * dy + dz * dz), out=best)
    return best * projection.EARTH_RADIUS_KM


def ridges(px, py, pz):
    """Height of the mountain ranges, as a fraction of the top level."""
    total = np.zeros_like(px)
    for _name, points, width_km, height in RANGES:
        # Skip ranges far from every point: a cheap test on the sphere.
        centre = np.array(projection.unit_vectors(*np.mean(points, axis=0)))
        span = max(float(projection.great_circle_km(*points[0], *p)) for p in points)
        reach = (span + 3 * width_km) / projection.EARTH_RADIUS_KM
        near = (px * centre[0] + py * centre[1] + pz * centre[2]) > np.cos(min(reach, np.pi))
        if not near.any():
            continue
        d = _distance_to_polyline_km(px[near], py[near], pz[near], points)
        total[near] += height * np.exp(-(d / width_km) ** 2)
    return total


def coast_distance_km(sea, lon, lat):
    """Great-circle distance from each pixel to the nearest sea pixel.

    The nearest pixel is found in pixel space and its distance measured on the
    sphere, which keeps the figure in km for every projection.
    """
    if not sea.any():
        return np.full(sea.shape, 1e4)  # no sea in view: far inland everywhere
    _, (ri, ci) = ndimage.distance_transform_edt(~sea, return_indices=True)
    return projection.great_circle_km(lon, lat, lon[ri, ci], lat[ri, ci])


def land_levels(water, sea, lon, lat, chunk_rows=256):
    """Level 0..60 for every pixel (0 on water).

    Only the sea counts as coast: measured from lakes too, the relief would
    dip around every pond, and lakes differ more between maps than the sea.
    """
    dist = coast_distance_km(sea, lon, lat)
    levels = np.zeros(water.shape, dtype=np.uint8)
    for r0 in range(0, water.shape[0], chunk_rows):
        sl = slice(r0, r0 + chunk_rows)
        land = ~water[sl]
        if not land.any():
            continue
        px, py, pz = projection.unit_vectors(lon[sl][land], lat[sl][land])
        d = dist[sl][land]
        inland = 1.0 - np.exp(-d / COAST_RISE_KM)
        shore = 1.0 - np.exp(-d / COAST_FLAT_KM)
        n = fractal_noise(px, py, pz)
        e = 0.22 * inland + shore * (0.07 + 0.20 * inland) * (1.0 + n) + shore * ridges(px, py, pz)
        lv = np.clip(np.rint(e * MAX_LEVEL), 0, MAX_LEVEL).astype(np.uint8)
        row = levels[sl]
        row[land] = lv
    return levels
