// Names for the temporary files of whole-file replacement that no other writer can take and that
// a clean-up removes only once their writer has ended, whatever process ids or PID namespaces
// the writers have.
//
// A process writing in a folder first creates ".terrain-gen.<token>.lock" there (the token is
// random and taken with O_EXCL, so unique) and holds a lock on it while it runs; its temporary
// files are ".<file>.<token>.tmp". A temporary file is a leftover only when its token's lock file
// is gone or its lock can be taken. The first use of a folder removes the leftovers found there;
// the lock file is removed when the process exits normally.
#pragma once

#include <string>

#include "core/error.h"

namespace terrain {

// The temporary path for `name` in `folder`: "<folder>/.<name>.<token>.tmp". Fails with the
// errno of creating the lock file (a read-only folder, for example). One process uses a given
// path for one file at a time.
expected<std::string, int> temporaryPath(const std::string& folder, const std::string& name);

}  // namespace terrain
