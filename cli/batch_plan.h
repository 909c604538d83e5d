// Which result each input picture becomes: the expansion of folders, the
// mapping of relative names into the output folder, and the refusals that
// keep a run from overwriting an input, writing one result twice or
// replacing a result without --force.
#pragma once

#include "options.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

struct Task {
    QString input;
    QString output;
};

struct BatchPlan {
    ResultFormat format = ResultFormat::Png;
    // Pictures to retouch, in the order of their input paths.
    std::vector<Task> tasks;
    // "path: why" for each input that cannot be retouched.
    QStringList failures;
    // "path: why" for each result that exists and is left alone.
    QStringList skipped;
    // What is wrong with the request as a whole; nothing else is then set.
    QString usageError;
};

// The extension of the results: ".png" or ".jpg".
QString ResultExtension(ResultFormat format);

// The format of the results: the one asked for, else the one that a single
// result file's extension names, else PNG.
ResultFormat ChosenFormat(const Options& options, bool singleResultFile);

BatchPlan PlanBatch(const Options& options);

}  // namespace cli
