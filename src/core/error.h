// Errors are values: each layer that passes one on puts its own phrase and ": " in front, so the
// final message reads as a chain of causes.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/expected.h"

namespace terrain {

struct Error {
  std::string message;
};

template <typename... Args>
Error makeError(fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...)};
}

// "<phrase>: <inner message>"
template <typename... Args>
Error wrapError(const Error& inner, fmt::format_string<Args...> format, Args&&... args) {
  return Error{fmt::format(format, std::forward<Args>(args)...) + ": " + inner.message};
}

}  // namespace terrain
