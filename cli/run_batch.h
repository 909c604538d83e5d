// A whole run of velumo: plans the batch, retouches it on the workers with
// progress and a line per failure, and sums it up.
#pragma once

#include "options.h"

namespace cli {

enum ExitStatus { kAllSucceeded = 0, kSomeFailed = 1, kBadUsage = 2 };

// Writes everything it reports to standard error.
ExitStatus RunBatch(const Options& options);

}  // namespace cli
