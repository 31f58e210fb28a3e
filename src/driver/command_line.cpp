#include "driver/command_line.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/file_error.h"

namespace terrain {

namespace {

constexpr std::string_view usage =
    "Usage: terrain-gen [--help | --version]\n"
    "\n"
    "Without arguments, reads resources/maps/NAME.png below the current folder for\n"
    "each of its 25 built-in map names and writes NAME.bin, NAMEMini.bin and\n"
    "NAMEThumb.webp beside each image, replacing those of an earlier run. Progress\n"
    "goes to standard error; the exit status is 0 when every map was written, 1\n"
    "otherwise.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The manual, with the map names, the file formats and the messages:\n"
    "  man terrain-gen\n"
    "The viewer, a page to open in a browser (under share/ of another install prefix):\n"
    "  /usr/share/terrain-gen/viewer/index.html\n";

// The whole text and `status`; a failed write of standard output returns 1 with the reason on
// standard error. A refusal's status stands even when standard error cannot take it.
int print(std::FILE* stream, std::string_view text, int status) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) == EOF) {
    if (stream == stderr) return status;
    const int reason = errno;
    fmt::print(stderr, "terrain-gen: failed to write to standard output: {}\n", osReason(reason));
    return 1;
  }
  return status;
}

// The argument as typed, with control characters shown as \xNN so that none reaches the terminal.
std::string shown(std::string_view argument) {
  std::string text;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      text += fmt::format("\\x{:02x}", byte);
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

int answerArguments(std::span<char* const> arguments) {
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") return print(stdout, usage, 0);
  if (arguments.size() == 1 && first == "--version") {
    return print(stdout, "terrain-gen " TERRAIN_VERSION "\n", 0);
  }
  const std::string_view stray = first == "--help" || first == "--version" ? arguments[1] : first;
  const std::string text = fmt::format(
      "terrain-gen takes no arguments; it was given \"{}\" (it works on resources/maps below the "
      "folder it is started in)\n\n{}",
      shown(stray), usage);
  return print(stderr, text, 2);
}

}  // namespace terrain
