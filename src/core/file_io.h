// Whole-file reads, the working directory and paths. Errors name the operation, the full path and
// the operating system's reason in lower case: "open /abs/x.png: no such file or directory".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace terrain {

expected<std::string, Error> currentDirectory();

// Joins with one '/' between elements and cleans the result: no doubled separators, no "." or
// ".." elements ("/" + "resources" gives "/resources").
std::string joinPath(std::initializer_list<std::string_view> elements);

expected<std::vector<std::uint8_t>, Error> readWholeFile(const std::string& path);

}  // namespace terrain
