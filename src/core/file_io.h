// Whole-file reads and writes, and the paths they use. Errors name the operation, the full path
// and the operating system's reason in lower case: "open /abs/x.png: no such file or directory".
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

std::expected<std::string, Error> currentDirectory();

// Joins with one '/' between elements and cleans the result: no doubled separators, no "." or
// ".." elements ("/" + "resources" gives "/resources").
std::string joinPath(std::initializer_list<std::string_view> elements);

std::expected<std::vector<std::uint8_t>, Error> readWholeFile(const std::string& path);

// Replaces `path` with a file holding exactly `data` (mode 0644 less the umask when new; an
// existing file keeps its permission bits). The replacement is atomic: on failure, or if the
// process is killed, `path` is the old file or the new one, never a part (see staged_file.h).
std::expected<void, Error> writeWholeFile(const std::string& path,
                                          std::span<const std::uint8_t> data);
