"""Map colours: the blue byte carries the terrain, red and green only the look.

Water is blue 106 exactly; land is blue 140 + level (level 0..60), with a
hypsometric tint in red and green from lowland green through tan to pale grey.
"""

import numpy as np

WATER_BLUE = 106
LAND_BLUE_FLOOR = 140

OCEAN_RGB = (38, 78, WATER_BLUE)
LAKE_RGB = (66, 116, WATER_BLUE)

# (level, red, green) anchors of the tint, interpolated in between.
# Blue rises with the level, so red and green must rise too to stay warm.
_TINT = [(0, 104, 166), (10, 148, 186), (20, 190, 200), (30, 216, 200),
         (40, 212, 196), (50, 218, 212), (60, 238, 236)]


def land_rgb():
    """(61, 3) uint8: the colour of each land level."""
    levels = np.arange(61)
    at = [t[0] for t in _TINT]
    red = np.interp(levels, at, [t[1] for t in _TINT])
    green = np.interp(levels, at, [t[2] for t in _TINT])
    blue = LAND_BLUE_FLOOR + levels
    return np.rint(np.stack([red, green, blue], axis=1)).astype(np.uint8)
