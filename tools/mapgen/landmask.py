"""GSHHG levels per pixel via `gmt grdlandmask` on the full-resolution shorelines.

Levels: 0 ocean, 1 land, 2 lake, 3 island in a lake, 4 pond on such an island.
"""

import math
import os
import subprocess
import tempfile

import numpy as np
from scipy.io import netcdf_file

from . import projection

WATER_LEVELS = (0, 2, 4)


def grdlandmask(west, east, south, north, cols, rows):
    """Pixel-registered levels, cols x rows cells, returned north row first."""
    with tempfile.TemporaryDirectory(prefix="mapgen-") as tmp:
        out = os.path.join(tmp, "mask.nc")
        cmd = ["gmt", "grdlandmask", f"-R{west:g}/{east:g}/{south:g}/{north:g}",
               f"-I{cols}+n/{rows}+n", "-r", "-Df", "-N0/1/2/3/4",
               f"-G{out}=nb", "--IO_NC4_CHUNK_SIZE=classic"]
        # gmt writes gmt.history into the working directory; keep it in tmp.
        subprocess.run(cmd, check=True, cwd=tmp)
        with netcdf_file(out, "r", mmap=False) as nc:
            z = np.array(nc.variables["z"].data, dtype=np.int8)
    if z.shape != (rows, cols):
        raise RuntimeError(f"grdlandmask gave {z.shape}, wanted {(rows, cols)}")
    return z[::-1].copy()  # netCDF rows run south to north


def _mercator_levels(region):
    # Lon is linear in Mercator, so columns match one to one; rows come from a
    # lon/lat grid fine enough that the nearest row is at most a quarter of an
    # output row away at the map's north edge.
    _, lat = projection.pixel_lonlat(region)
    lats = lat[:, 0]
    finest = float(np.min(np.abs(np.diff(lats))))
    fine_rows = int(math.ceil((region.north - region.south) / (finest / 2)))
    z = grdlandmask(region.west, region.east, region.south, region.north,
                    region.width, fine_rows)
    step = (region.north - region.south) / fine_rows
    src = np.clip(((region.north - lats) / step).astype(np.int64), 0, fine_rows - 1)
    return z[src, :]


def _polar_levels(region):
    lon, lat = projection.pixel_lonlat(region)
    south = math.floor(float(lat.min()) - 0.5)
    # Ground size of a pixel where it is smallest (the map's southern corners);
    # sample the lon/lat grid at about half of it.
    pixel_km = 2 * region.half_side_km / region.width
    scale_min = (1 + math.sin(math.radians(region.ref_lat))) / (1 + math.sin(math.radians(south)))
    ground_deg = pixel_km / scale_min / (math.pi * projection.EARTH_RADIUS_KM / 180)
    dlat = ground_deg / 2
    dlon = ground_deg / 2 / math.cos(math.radians(south))
    rows = int(math.ceil((90 - south) / dlat))
    cols = int(math.ceil(360 / dlon))
    z = grdlandmask(-180, 180, south, 90, cols, rows)
    r = np.clip(((90.0 - lat) * rows / (90 - south)).astype(np.int64), 0, rows - 1)
    c = np.clip(((lon + 180.0) * cols / 360.0).astype(np.int64), 0, cols - 1)
    return z[r, c]


def levels_for(region):
    if region.projection == "mercator":
        return _mercator_levels(region)
    if region.projection == "polar":
        return _polar_levels(region)
    return grdlandmask(region.west, region.east, region.south, region.north,
                       region.width, region.height)


def is_water(levels):
    return np.isin(levels, WATER_LEVELS)
