// The batch: one thread per map, all started at once; the first failure is the run's result.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"

// Order is the start order of the threads and nothing else.
inline constexpr std::array<std::string_view, 25> maps = {
    "Globe",          "AsiaPacific",    "EuropeanSeas",      "SaharaToCape",    "Laurentia",
    "AndesAndAmazon", "Australasia",    "ArcticOcean",       "Mediterranean",   "Caribbean",
    "BalticSea",      "AegeanSea",      "MalayArchipelago",  "SeaOfJapan",      "BritishIsles",
    "NewZealand",     "ChileanFjords",  "GreatLakes",        "FinnishLakeland", "TurkishStraits",
    "DanishStraits",  "StraitOfHormuz", "PillarsOfHercules", "Hawaii",          "Orkney",
};

// Runs every map of `names` below the working directory; returns the first error put on the
// queue, or none.
std::optional<Error> loadTerrainMaps(std::span<const std::string_view> names = maps);
