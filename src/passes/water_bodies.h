#pragma once

// Water bodies other than the ocean with fewer tiles than this become land.
inline constexpr int minLakeSize = 200;
