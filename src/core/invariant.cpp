/*
 * Formats a broken condition with its source position and aborts through logAbort.
 */
#include "core/invariant.h"

#include <fmt/format.h>

#include "core/logger.h"

namespace terrain {

void invariantBroken(std::string_view what, const char* file, int line) {
  logAbort(fmt::format("internal error: {} ({}:{})", what, file, line));
}

}  // namespace terrain
