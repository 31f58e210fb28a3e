// The batch: one thread per map, all started at once; every failure is logged and the first is
// the run's result.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"

namespace terrain {

// Order is the start order of the threads and nothing else.
inline constexpr std::array<std::string_view, 25> maps = {
    "Globe",          "AsiaPacific",    "EuropeanSeas",      "SaharaToCape",    "Laurentia",
    "AndesAndAmazon", "Australasia",    "ArcticOcean",       "Mediterranean",   "Caribbean",
    "BalticSea",      "AegeanSea",      "MalayArchipelago",  "SeaOfJapan",      "BritishIsles",
    "NewZealand",     "ChileanFjords",  "GreatLakes",        "FinnishLakeland", "TurkishStraits",
    "DanishStraits",  "StraitOfHormuz", "PillarsOfHercules", "Hawaii",          "Orkney",
};

// Runs every map of `names` below the working directory. Logs one "Failed Map: <name>, error:
// <message>" line per failed map, in the order they failed, and returns the first of those
// errors, or none.
std::optional<Error> loadTerrainMaps(std::span<const std::string_view> names = maps);

}  // namespace terrain
