// The batch that a command line asks for, as the batch layer takes it: the
// paths of the arguments and of a --files-from list, as bytes.
#pragma once

#include "batch/plan.h"
#include "options.h"

#include <QString>

#include <string>
#include <vector>

namespace cli {

// The request of these options; usageError tells why none can be made,
// e.g. when the list cannot be read.
batch::Request RequestOf(const Options& options, QString& usageError);

// Reads the paths of a --files-from list: one a line, or separated by NUL
// bytes. Empty entries are ignored.
std::vector<std::string> SplitPathList(const std::string& list, bool nulSeparated);

}  // namespace cli
