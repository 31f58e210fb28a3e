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

// Reads a regular file whole, into one buffer of its size. Anything else fails at once without
// being read: a FIFO or a device ("open <path>: not a regular file"), a folder ("read <path>: is
// a directory"), and a file larger than `room` bytes, the memory there is for it. Running out of
// memory while reading is the error "read <path>: cannot allocate memory".
expected<std::vector<std::uint8_t>, Error> readWholeFile(const std::string& path,
                                                         std::uint64_t room = UINT64_MAX);

// The same for `name` in the open folder `folder` (or AT_FDCWD); errors name `path`.
expected<std::vector<std::uint8_t>, Error> readWholeFileAt(int folder, const std::string& name,
                                                           const std::string& path,
                                                           std::uint64_t room = UINT64_MAX);

}  // namespace terrain
