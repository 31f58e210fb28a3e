// The program's arguments. A run takes none: it works on the folder it is started in. Only
// --help and --version are understood, so that a user's first try of the tool reads text and
// changes no file; anything else is refused before the batch starts.
#pragma once

#include <span>

namespace terrain {

// Answers `arguments` (argv without the program's name, at least one): prints the usage on
// standard output for --help, the version for --version, and returns 0; for anything else,
// prints "terrain-gen takes no arguments; ..." and the usage on standard error and returns 2.
// A failed write of the answer returns 1. Opens no file and starts no thread.
int answerArguments(std::span<char* const> arguments);

}  // namespace terrain
