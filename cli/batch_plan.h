// Which result each input picture becomes: the expansion of folders and
// path lists, the mapping of relative names into the output folder, the
// share of one shard, and the refusals that keep a run from overwriting an
// input, writing through anything but a regular file or replacing a result
// without --force. All paths are bytes, as the file system names them.
#pragma once

#include "options.h"

#include <QString>

#include <string>
#include <vector>

namespace cli {

struct Task {
    std::string input;
    std::string output;
};

// Inputs whose results would land in one file. Which of them gets it is
// decided after reading: the first, in input order, that reads as a picture.
using TaskGroup = std::vector<Task>;

// An input that is not retouched, with why.
struct Refusal {
    std::string input;
    std::string output;
    std::string reason;
};

struct BatchPlan {
    imaging::Format format = imaging::Format::Png;
    // Pictures to retouch, in the order of their input paths.
    std::vector<TaskGroup> groups;
    std::vector<Refusal> failures;
    // Results that exist and are left alone.
    std::vector<Refusal> skipped;
    // What is wrong with the request as a whole; nothing else is then set.
    QString usageError;
};

// The format of the results: the one asked for or the one that a single
// result file's extension names, PNG otherwise. A result file's extension
// that names no format, or another than --format, is bad usage.
BatchPlan PlanBatch(const Options& options);

// Reads the paths of a --files-from list: one a line, or separated by NUL
// bytes. Empty entries are ignored.
std::vector<std::string> SplitPathList(const std::string& list, bool nulSeparated);

}  // namespace cli
