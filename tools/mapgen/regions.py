"""The maps to render: extent, projection, size and PNG flavour of each."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Region:
    name: str
    west: float
    east: float
    south: float
    north: float
    projection: str  # "equirect", "mercator" or "polar"
    width: int
    height: int
    flavour: str  # key into png_flavours.FLAVOURS
    # Latitude at which pixels are square (equirect) or the scale is true (polar).
    ref_lat: float = 0.0
    # Half side of the square around the pole, km (polar only).
    half_side_km: float = 0.0


def _eq(name, w, e, s, n, width, height, ref_lat, flavour="rgb8"):
    return Region(name, w, e, s, n, "equirect", width, height, flavour, ref_lat)


REGIONS = [
    _eq("Globe", -168.5, 191.5, -78, 84, 4000, 1800, 0.0),
    _eq("AsiaPacific", 25, 192, -11, 78, 3000, 2100, 40.0),
    Region("EuropeanSeas", -25, 45, 34, 72, "mercator", 2400, 2380, "palette8"),
    _eq("SaharaToCape", -20, 55, -36, 38, 1500, 1480, 0.0),
    Region("Laurentia", -170, -50, 7, 75, "mercator", 2000, 1820, "rgb8"),
    _eq("AndesAndAmazon", -83, -33, -57, 14, 1200, 1810, -20.0),
    _eq("Australasia", 110, 180, -48, 0, 2000, 1500, -24.0),
    Region("ArcticOcean", -180, 180, 0, 90, "polar", 1800, 1800, "rgb8",
           ref_lat=70.0, half_side_km=3000.0),
    _eq("Mediterranean", -6, 37, 30, 46.5, 2460, 1200, 38.0),
    _eq("Caribbean", -88, -59, 8, 27, 1800, 1236, 17.5, "rgb8_key"),
    _eq("BalticSea", 9, 31, 53.5, 66, 1320, 1500, 60.0),
    _eq("AegeanSea", 21.5, 29.5, 35, 41, 1260, 1200, 38.0, "rgba8"),
    _eq("MalayArchipelago", 94, 142, -11, 20, 2160, 1400, 4.5, "palette8_trns"),
    _eq("SeaOfJapan", 128, 146, 30, 46, 1240, 1400, 38.0, "palette8"),
    _eq("BritishIsles", -11, 2.5, 49.5, 61, 1010, 1500, 55.0, "rgb16"),
    _eq("NewZealand", 165, 179.5, -48, -34, 1090, 1400, -41.0),
    _eq("ChileanFjords", -76.5, -71.5, -52.5, -46, 900, 1790, -49.25),
    _eq("GreatLakes", -93, -75, 40.5, 50, 1600, 1194, 45.0),
    _eq("FinnishLakeland", 23, 31, 60, 63.7, 1300, 1280, 62.0, "grey8"),
    _eq("TurkishStraits", 25.8, 30.2, 39.6, 41.6, 1500, 900, 40.6, "rgb8_adam7"),
    _eq("DanishStraits", 8, 13.2, 54.4, 58, 1000, 1240, 56.0),
    _eq("StraitOfHormuz", 53.5, 58.5, 24, 28, 901, 801, 26.0, "palette4"),
    _eq("PillarsOfHercules", -6.6, -4.6, 35.4, 36.6, 620, 460, 36.0, "grey_alpha8"),
    _eq("Hawaii", -160.5, -154.5, 18.7, 22.4, 640, 420, 20.5, "rgba16"),
    _eq("Orkney", -3.5, -2.3, 58.65, 59.4, 441, 535, 59.0, "grey16"),
]

BY_NAME = {r.name: r for r in REGIONS}
