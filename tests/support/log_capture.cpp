/*
 * Swaps this object's own buffer in as the logger's capture and puts the replaced one back when it
 * ends.
 */
#include "support/log_capture.h"

#include "core/invariant.h"
#include "core/logger.h"

namespace terrain::test_support {

LogCapture::LogCapture() : replaced_(setLogCapture(&lines_)) {}

LogCapture::~LogCapture() {
  requireInvariant(setLogCapture(replaced_) == &lines_,
                   "log captures end in the reverse order of their start");
}

}  // namespace terrain::test_support
