// The command line of velumo: what it asks for, and the checks that turn a
// wrong request into a clear message before any picture is touched.
#pragma once

#include "batch/plan.h"
#include "faces/face_box.h"
#include "imaging/picture_format.h"
#include "velumo.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

using ResultFormat = imaging::Format;

// --shard I/N: the pictures whose place in the sorted batch is I modulo N.
using Shard = batch::Shard;

// --crf not given: the encoder's own default.
inline constexpr int kEncoderCrf = -1;

// Paths are held as NameFromBytes makes them, so their bytes survive.
struct Options {
    QStringList inputs;
    QString output;
    int smooth = LevelDefaultSmooth;
    int whiten = LevelDefaultWhiten;
    // WhitenLogCurve or WhitenColourBalance.
    int method = WhitenDefault;
    // None: taken from the extension of a result file, PNG otherwise.
    std::optional<ResultFormat> format;
    int quality = batch::kDefaultQuality;
    // PNG and TIFF results, 0 (stored) to 9 (smallest).
    int pngCompression = batch::kDefaultPngCompression;
    // 0: one worker per CPU that the process may use.
    int jobs = 0;
    bool recursive = false;
    bool force = false;
    bool quiet = false;
    // A file of input paths, "-" for standard input; one a line, or
    // NUL-separated with nulSeparated.
    QString filesFrom;
    bool nulSeparated = false;
    // Results mirror the paths below this folder.
    QString base;
    std::optional<Shard> shard;
    // One JSON line per picture goes there.
    QString report;
    // Clips: the video encoder (empty: the input's codec where an encoder
    // is at hand) and its constant-quality level (kEncoderCrf: its own).
    QString videoCodec;
    int crf = kEncoderCrf;
    // Face-aware: the retouch stays in the faces' region; given boxes
    // (--face-box) skip the search and turn the mode on.
    bool faces = false;
    std::vector<faces::FaceBox> faceBoxes;
};

struct ParsedCommand {
    enum class Action { Run, ShowHelp, ShowVersion, BadUsage };
    Action action = Action::Run;
    Options options;
    // What is wrong, for BadUsage.
    QString error;
};

// Reads the arguments that follow the program's name.
ParsedCommand ParseArguments(const QStringList& arguments);

QString HelpText();

// The complaint about bad usage, with a pointer to the help.
QString UsageMessage(const QString& error);

}  // namespace cli
