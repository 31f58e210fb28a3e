"""Pixel centres of each map in lon/lat, and lon/lat to pixel coordinates.

Pixel (col, row) has its centre at (col + 0.5, row + 0.5); row 0 is the top
(northern) edge. Spherical formulas throughout: at these sizes the
difference from the ellipsoid is a fraction of a pixel in shape only.
"""

import math

import numpy as np

EARTH_RADIUS_KM = 6371.0088


def _merc_y(lat_deg):
    return np.log(np.tan(np.pi / 4 + np.radians(lat_deg) / 2))


def _merc_lat(y):
    return np.degrees(np.arctan(np.sinh(y)))


def _polar_scale(region):
    # rho = R * (1 + sin(ref_lat)) * tan(pi/4 - lat/2) keeps scale 1 at ref_lat.
    return EARTH_RADIUS_KM * (1 + math.sin(math.radians(region.ref_lat)))


# Central meridian of the polar map: Greenwich points down, as usual for the Arctic.
POLAR_LON0 = 0.0


def pixel_lonlat(region, row0=0, row1=None):
    """lon, lat arrays (rows x cols) of the centres of rows row0..row1-1."""
    row1 = region.height if row1 is None else row1
    cols = np.arange(region.width) + 0.5
    rows = np.arange(row0, row1) + 0.5
    if region.projection == "polar":
        side = 2 * region.half_side_km
        x = -region.half_side_km + cols * side / region.width
        y = region.half_side_km - rows * side / region.height
        xx, yy = np.meshgrid(x, y)
        rho = np.hypot(xx, yy)
        lat = 90.0 - 2 * np.degrees(np.arctan(rho / _polar_scale(region)))
        lon = POLAR_LON0 + np.degrees(np.arctan2(xx, -yy))
        lon = (lon + 180.0) % 360.0 - 180.0
        return lon, lat
    lon1 = region.west + cols * (region.east - region.west) / region.width
    if region.projection == "mercator":
        top, bottom = _merc_y(region.north), _merc_y(region.south)
        lat1 = _merc_lat(top - rows * (top - bottom) / region.height)
    else:
        lat1 = region.north - rows * (region.north - region.south) / region.height
    return np.broadcast_to(lon1, (len(rows), region.width)).copy(), \
        np.broadcast_to(lat1[:, None], (len(rows), region.width)).copy()


def lonlat_to_pixel(region, lon, lat):
    """Fractional (col, row) of a point; pixel centres sit at .5."""
    if region.projection == "polar":
        rho = _polar_scale(region) * math.tan(math.pi / 4 - math.radians(lat) / 2)
        lam = math.radians(lon - POLAR_LON0)
        x, y = rho * math.sin(lam), -rho * math.cos(lam)
        side = 2 * region.half_side_km
        return ((x + region.half_side_km) * region.width / side,
                (region.half_side_km - y) * region.height / side)
    lon = region.west + (lon - region.west) % 360.0  # maps may run past 180
    col = (lon - region.west) * region.width / (region.east - region.west)
    if region.projection == "mercator":
        top, bottom = _merc_y(region.north), _merc_y(region.south)
        row = (top - _merc_y(lat)) * region.height / (top - bottom)
    else:
        row = (region.north - lat) * region.height / (region.north - region.south)
    return float(col), float(row)


def great_circle_km(lon1, lat1, lon2, lat2):
    p1, p2 = np.radians(lat1), np.radians(lat2)
    dl = np.radians(lon2 - lon1)
    a = np.sin((p2 - p1) / 2) ** 2 + np.cos(p1) * np.cos(p2) * np.sin(dl / 2) ** 2
    return 2 * EARTH_RADIUS_KM * np.arcsin(np.sqrt(np.clip(a, 0.0, 1.0)))


def unit_vectors(lon, lat):
    """Points on the unit sphere, so noise and ridges need no seams."""
    lo, la = np.radians(lon), np.radians(lat)
    c = np.cos(la)
    return c * np.cos(lo), c * np.sin(lo), np.sin(la)
