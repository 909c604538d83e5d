#include "options.h"

#include "file_names.h"
#include "velumo.h"

#include <array>
#include <optional>
#include <utility>

namespace cli {

namespace {

struct RangeOption {
    const char* name;
    int minimum;
    int maximum;
    int Options::*field;
};

constexpr std::array kRangeOptions{
    RangeOption{"--smooth", LevelMin, LevelMax, &Options::smooth},
    RangeOption{"--whiten", LevelMin, LevelMax, &Options::whiten},
    RangeOption{"--quality", 1, 100, &Options::quality},
    RangeOption{"--jobs", 1, 256, &Options::jobs},
    RangeOption{"--png-compression", 0, 9, &Options::pngCompression},
    RangeOption{"--crf", 0, 63, &Options::crf},
};

// An option that sets one field of Options: a switch, or a path given at
// most once.
template <typename Value>
struct FieldOption {
    const char* name;
    Value Options::*field;
};

constexpr std::array kFlagOptions{
    FieldOption<bool>{"--recursive", &Options::recursive},
    FieldOption<bool>{"--force", &Options::force},
    FieldOption<bool>{"--quiet", &Options::quiet},
    FieldOption<bool>{"--null", &Options::nulSeparated},
    FieldOption<bool>{"--faces", &Options::faces},
};

constexpr std::array kPathOptions{
    FieldOption<QString>{"--output", &Options::output},
    FieldOption<QString>{"--files-from", &Options::filesFrom},
    FieldOption<QString>{"--base", &Options::base},
    FieldOption<QString>{"--report", &Options::report},
    FieldOption<QString>{"--video-codec", &Options::videoCodec},
};

// The entry of a table of options with this name, or null.
template <typename Table>
const typename Table::value_type* Named(const Table& table, const QString& name) {
    for (const auto& option : table) {
        if (name == QLatin1String(option.name)) return &option;
    }
    // Null is an ordinary answer: callers use it to try the next table or to find that an option
    // takes no value.
    return nullptr;
}

// The long name of a short option; other text unchanged.
QString LongName(const QString& name) {
    static const std::array<std::pair<const char*, const char*>, 7> aliases{{
        {"-0", "--null"},
        {"-o", "--output"},
        {"-j", "--jobs"},
        {"-r", "--recursive"},
        {"-f", "--force"},
        {"-q", "--quiet"},
        {"-h", "--help"},
    }};
    for (const auto& [shortName, longName] : aliases) {
        if (name == QLatin1String(shortName)) return QLatin1String(longName);
    }
    return name;
}


// Each Apply function fills in one option from its value and returns what
// is wrong with the value, or an empty string.
QString ApplyRange(Options& options, const RangeOption& option, const QString& value) {
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (!isNumber || number < option.minimum || number > option.maximum) {
        return QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'")
            .arg(QLatin1String(option.name))
            .arg(option.minimum)
            .arg(option.maximum)
            .arg(Shown(value));
    }
    options.*option.field = number;
    return QString();
}

QString ApplyMethod(Options& options, const QString& value) {
    if (value == QLatin1String("log")) {
        options.method = WhitenLogCurve;
    } else if (value == QLatin1String("balance")) {
        options.method = WhitenColourBalance;
    } else {
        return QStringLiteral("--method takes log or balance, not '%1'").arg(Shown(value));
    }
    return QString();
}

QString ApplyFormat(Options& options, const QString& value) {
    options.format = imaging::FormatOfExtension(value.toStdString());
    if (!options.format) {
        return QStringLiteral("--format takes png, jpg, tif or webp, not '%1'").arg(Shown(value));
    }
    return QString();
}

QString ApplyShard(Options& options, const QString& value) {
    const QStringList parts = value.split(QLatin1Char('/'));
    bool indexIsNumber = false;
    bool countIsNumber = false;
    const int index = parts.size() == 2 ? parts[0].toInt(&indexIsNumber) : -1;
    const int count = parts.size() == 2 ? parts[1].toInt(&countIsNumber) : 0;
    if (!indexIsNumber || !countIsNumber || count < 1 || index < 0 || index >= count) {
        return QStringLiteral("--shard takes I/N with 0 <= I < N, not '%1'").arg(Shown(value));
    }
    options.shard = Shard{index, count};
    return QString();
}

// X,Y,W,H: whole numbers, the box's left and top columns, width and height.
QString ApplyFaceBox(Options& options, const QString& value) {
    const QStringList parts = value.split(QLatin1Char(','));
    int32_t numbers[4] = {};
    bool allNumbers = parts.size() == 4;
    for (qsizetype i = 0; allNumbers && i < 4; ++i) numbers[i] = parts[i].trimmed().toInt(&allNumbers);
    if (!allNumbers || numbers[2] < 1 || numbers[3] < 1) {
        return QStringLiteral("--face-box takes X,Y,W,H, whole numbers with W and H at least 1, not '%1'").arg(Shown(value));
    }
    options.faceBoxes.push_back(faces::FaceBox{numbers[0], numbers[1], numbers[2], numbers[3]});
    return QString();
}

// An empty field means that the option has not been given yet. This works because empty values are
// refused below, so a path once stored is always seen when the option comes again.
QString ApplyPath(Options& options, const FieldOption<QString>& option, const QString& value) {
    QString& field = options.*option.field;
    // Output is named in plain words, giving "only one output may be given"; the other paths go by
    // their option name.
    const QString what = option.field == &Options::output ? QStringLiteral("output")
                                                          : QLatin1String(option.name);
    if (!field.isEmpty()) return QStringLiteral("only one %1 may be given").arg(what);
    if (value.isEmpty()) return QStringLiteral("the %1 may not be empty").arg(what);
    field = value;
    return QString();
}

bool TakesValue(const QString& name) {
    return Named(kRangeOptions, name) != nullptr || Named(kPathOptions, name) != nullptr || name == QLatin1String("--method") ||
           name == QLatin1String("--format") || name == QLatin1String("--shard") || name == QLatin1String("--face-box");
}

// name is one of the options that TakesValue accepts.
QString ApplyValue(Options& options, const QString& name, const QString& value) {
    if (const RangeOption* range = Named(kRangeOptions, name)) return ApplyRange(options, *range, value);
    if (const FieldOption<QString>* path = Named(kPathOptions, name)) return ApplyPath(options, *path, value);
    if (name == QLatin1String("--method")) return ApplyMethod(options, value);
    if (name == QLatin1String("--shard")) return ApplyShard(options, value);
    if (name == QLatin1String("--face-box")) return ApplyFaceBox(options, value);
    return ApplyFormat(options, value);
}

// The pointer leads into the given options, so it is valid only as long as they are.
bool* FlagOf(Options& options, const QString& name) {
    const FieldOption<bool>* option = Named(kFlagOptions, name);
    return option != nullptr ? &(options.*(option->field)) : nullptr;
}

// An option as written: its long name, and the value that the same
// argument carries ("--name=value", "-xvalue"), if any.
struct OptionWord {
    QString name;
    // No value and an empty one differ: "--output" takes the next argument, while "--output="
    // carries an empty path that ApplyPath refuses.
    std::optional<QString> value;
};

OptionWord SplitOption(const QString& argument) {
    if (argument.startsWith(QLatin1String("--"))) {
        // Only the first equals sign separates, so "--output=a=b" gives the path "a=b".
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0) return {argument, std::nullopt};
        return {argument.left(equals), argument.mid(equals + 1)};
    }
    // "-j8" is tried as "-j" first, which becomes "--jobs" with the value "8".
    const QString shortName = LongName(argument.left(2));
    if (argument.size() > 2 && TakesValue(shortName)) return {shortName, argument.mid(2)};
    // Reached by a bare "-o" and by longer text whose first letter takes no value. Switches cannot
    // be bundled: "-rf" matches no alias, stays as it is and is reported as unknown.
    return {LongName(argument), std::nullopt};
}

// Starts from a fresh ParsedCommand, so options already filled in before the mistake are not
// passed on.
ParsedCommand BadUsage(QString error) {
    ParsedCommand command;
    command.action = ParsedCommand::Action::BadUsage;
    command.error = std::move(error);
    return command;
}

}  // namespace

ParsedCommand ParseArguments(const QStringList& arguments) {
    ParsedCommand command;
    Options& options = command.options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || argument == QLatin1String("-") ||
            !argument.startsWith(QLatin1Char('-'))) {
            options.inputs << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const OptionWord word = SplitOption(argument);
        const QString& name = word.name;
        if (name == QLatin1String("--help") || name == QLatin1String("--version")) {
            command.action = name == QLatin1String("--help") ? ParsedCommand::Action::ShowHelp
                                                             : ParsedCommand::Action::ShowVersion;
            continue;
        }
        if (bool* flag = FlagOf(options, name)) {
            if (word.value) return BadUsage(QStringLiteral("%1 takes no value").arg(name));
            *flag = true;
            continue;
        }
        if (!TakesValue(name)) return BadUsage(QStringLiteral("unknown option '%1'").arg(Shown(argument)));
        if (!word.value && i + 1 == arguments.size()) {
            return BadUsage(QStringLiteral("%1 needs a value").arg(name));
        }
        const QString value = word.value ? *word.value : arguments[++i];
        const QString error = ApplyValue(options, name, value);
        if (!error.isEmpty()) return BadUsage(error);
    }
    if (command.action != ParsedCommand::Action::Run) return command;
    if (options.inputs.isEmpty() && options.filesFrom.isEmpty()) {
        return BadUsage(QStringLiteral("no input given"));
    }
    if (options.nulSeparated && options.filesFrom.isEmpty()) {
        return BadUsage(QStringLiteral("--null (-0) needs --files-from"));
    }
    if (options.output.isEmpty()) return BadUsage(QStringLiteral("no output given (-o OUTPUT)"));
    return command;
}

QString HelpText() {
    return QStringLiteral(
        "Usage: velumo [options] INPUT... -o OUTPUT\n"
        "\n"
        "Retouches portrait photographs: smooths the skin, sharpens it slightly and\n"
        "whitens it. INPUT is a picture or video file or a folder of them; a clip\n"
        "(mp4, m4v, mov, mkv, webm, avi, ts, mts, m2ts) is retouched frame by frame\n"
        "into the container that its result's extension names, its sound and\n"
        "other streams copied.\n"
        "\n"
        "OUTPUT is the result file when there is one input file; otherwise it is a\n"
        "folder, created if missing, that receives one result per picture under the\n"
        "same relative name, with the extension of the result format (a clip keeps\n"
        "its own). Inputs are never overwritten,\n"
        "and only regular files are ever replaced.\n"
        "\n"
        "Options:\n"
        "  -o, --output PATH      where the results go\n"
        "  -r, --recursive        take the pictures in the subfolders of a folder too\n"
        "      --smooth %1     smoothing level (default %2)\n"
        "      --whiten %1     whitening level (default %3)\n"
        "      --method log|balance\n"
        "                         whitening by a log curve or by colour balance\n"
        "                         (default log)\n"
        "      --format png|jpg|tif|webp\n"
        "                         format of the results (default: the extension of a\n"
        "                         result file, png otherwise)\n"
        "      --quality 1..100   JPEG and WebP quality (default 92)\n"
        "      --png-compression 0..9\n"
        "                         PNG and TIFF compression, 0 none, 9 smallest\n"
        "                         (default 1: fast)\n"
        "  -j, --jobs 1..256      pictures retouched at once (default: one per CPU\n"
        "                         that the process may use)\n"
        "  -f, --force            replace results that exist; otherwise they are\n"
        "                         skipped\n"
        "      --files-from FILE  also read input paths from FILE (- for standard\n"
        "                         input), one a line\n"
        "  -0, --null             the --files-from paths are separated by NUL bytes\n"
        "      --base DIR         results mirror the input paths below DIR\n"
        "      --shard I/N        retouch only every N-th picture, starting with the\n"
        "                         I-th (0 <= I < N) of the sorted batch\n"
        "      --report FILE      write one JSON line per picture to FILE (- for\n"
        "                         standard output): input, result, outcome, reason,\n"
        "                         megapixels, seconds (and faces with --faces)\n"
        "      --video-codec NAME clips: the video encoder (h264, hevc, vp9, av1,\n"
        "                         ffv1 or any encoder's name; default: the input's\n"
        "                         codec, else h264; ffv1 in .mkv is lossless)\n"
        "      --crf 0..63        clips: the encoder's quality level (lower is\n"
        "                         better; default: the encoder's own)\n"
        "      --faces            retouch only the faces and necks, found in each\n"
        "                         picture; elsewhere the input's pixels are kept\n"
        "      --face-box X,Y,W,H\n"
        "                         a face's box in pixels (repeatable), instead of\n"
        "                         finding them; the report's boxes give the same\n"
        "                         result again\n"
        "  -q, --quiet            no progress and no notices; failures are still\n"
        "                         reported\n"
        "  -h, --help             show this text\n"
        "      --version          show the version\n"
        "\n"
        "Exit status: 0 when every picture was retouched or skipped, 1 when some\n"
        "failed, 2 for bad usage.\n"
        "\n"
        "Examples:\n"
        "  velumo portrait.jpg -o portrait-retouched.png\n"
        "  velumo clip.mp4 -o clip-retouched.mp4\n"
        "  velumo --recursive shoot -o retouched\n"
        "  find shoot -name '*.jpg' -print0 | velumo --files-from - -0 --base shoot -o out\n"
        "  velumo --recursive --shard 3/8 --report part-3.jsonl shoot -o retouched\n"
        "  velumo --faces --report - portrait.jpg -o portrait-faces.png\n")
        .arg(QStringLiteral("%1..%2").arg(LevelMin).arg(LevelMax),
             QString::number(LevelDefaultSmooth), QString::number(LevelDefaultWhiten));
}

// The error may quote an argument with escaped bytes, so the caller prints the result through
// BytesOfName.
QString UsageMessage(const QString& error) {
    return QStringLiteral("velumo: %1\nTry 'velumo --help' for more information.\n").arg(error);
}

}  // namespace cli
