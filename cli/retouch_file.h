// One picture of a batch, from its file to its result file.
#pragma once

#include "options.h"

#include <QString>

namespace cli {

struct RetouchSettings {
    int smooth = 8;
    int method = 0;
    int whiten = 5;
    ResultFormat format = ResultFormat::Png;
    int quality = 92;
};

// Reads input, retouches it with the library and writes the result, with the
// input's colour profile and resolution, to output through a temporary file in output's
// folder, creating that folder when it is missing. Returns why it failed, or
// an empty string.
QString RetouchFile(const QString& input, const QString& output, const RetouchSettings& settings);

}  // namespace cli
