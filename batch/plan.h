// Which result each input picture becomes: the expansion of folders, the
// mapping of relative names into the output folder, the share of one
// shard, and the refusals that keep a run from overwriting an input,
// writing through anything but a regular file, replacing a result unless
// asked to, or using a path that names another file than it says. All
// paths are bytes, as the file system names them.
#pragma once

#include "batch/retouch_file.h"

#include <optional>
#include <string>
#include <vector>

namespace batch {

// The pictures whose place in the sorted batch is index modulo count.
struct Shard {
    int index = 0;
    int count = 1;
};

// What a front end asks for.
struct Request {
    // Picture files and folders of pictures.
    std::vector<std::string> inputs;
    // The result file of a single input file, otherwise the folder of the
    // results (always one when it ends with a slash).
    std::string output;
    // Results mirror the paths below this folder; empty for none.
    std::string base;
    std::optional<Shard> shard;
    // Folders are taken with their subfolders.
    bool recursive = false;
    // Their format and whether they replace results that exist among them.
    ResultSettings settings;
};

struct Task {
    std::string input;
    std::string output;
    // A video file, whose result is a video file in the container that its
    // result's extension names.
    bool clip = false;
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

struct Plan {
    // The request's, with the results' format decided.
    ResultSettings settings;
    // Pictures to retouch, in the order of their input paths.
    std::vector<TaskGroup> groups;
    std::vector<Refusal> failures;
    // Results that exist and are left alone.
    std::vector<Refusal> skipped;
    // What is wrong with the request as a whole, for a person to read
    // (names escaped); when set, the request is refused and nothing else
    // in the plan counts.
    std::string usageError;
};

// The format of the results: the one asked for or the one that a single
// result file's extension names, PNG otherwise. Clips (IsClipName) are
// found in folders beside pictures and keep their names and containers; a
// single input file is a clip when its result's extension names a video
// container, or when its own does. A result file's extension
// that names no format, or another than the request's, is bad usage, as is
// an output or base folder that holds a NUL byte; an input that holds one
// is refused.
Plan PlanBatch(const Request& request);

}  // namespace batch
