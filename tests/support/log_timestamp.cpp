/*
 * Recognises and strips the log's timestamp prefix by its shape alone.
 */
#include "support/log_timestamp.h"

namespace terrain::test_support {

bool hasTimestamp(std::string_view line) {
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  static_assert(shape.size() == timestampLength);
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // Digits are not range-checked, so "9999/99/99 99:99:99 " passes, but separators and the
    // trailing space must match.
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

std::string_view withoutTimestamp(std::string_view line) {
  return hasTimestamp(line) ? line.substr(timestampLength) : line;
}

}  // namespace terrain::test_support
