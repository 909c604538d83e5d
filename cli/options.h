// The command line of velumo: what it asks for, and the checks that turn a
// wrong request into a clear message before any picture is touched.
#pragma once

#include "imaging/picture_format.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

using ResultFormat = imaging::Format;

struct Options {
    QStringList inputs;
    QString output;
    int smooth = 8;
    int whiten = 5;
    // WhitenLogCurve or WhitenColourBalance.
    int method = 0;
    // None: taken from the extension of a result file, PNG otherwise.
    std::optional<ResultFormat> format;
    int quality = 92;
    // 0: one worker per core.
    int jobs = 0;
    bool recursive = false;
    bool force = false;
    bool quiet = false;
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
