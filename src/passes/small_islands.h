#pragma once

// Land bodies of fewer tiles than this become water.
inline constexpr int minIslandSize = 30;
