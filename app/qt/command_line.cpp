#include "command_line.h"

#include "main_window.h"

#include <QCommandLineParser>

namespace {

CommandLine BadUsage(const QString& text) { return {CommandLine::Action::BadUsage, {}, text}; }

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the Velumo library retouching a portrait: the built-in sample, or PICTURE."));
    parser.addPositionalArgument(QStringLiteral("PICTURE"),
                                 QStringLiteral("The picture to open in place of the sample."),
                                 QStringLiteral("[PICTURE]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this text."));
    parser.addOption(help);
    if (!parser.parse(arguments)) return BadUsage(parser.errorText());
    if (parser.isSet(help)) return {CommandLine::Action::ShowHelp, {}, parser.helpText()};
    const QStringList pictures = parser.positionalArguments();
    if (pictures.size() > 1) {
        return BadUsage(QStringLiteral("one picture at a time, not %1").arg(pictures.size()));
    }
    return {CommandLine::Action::Start, pictures.value(0), {}};
}

void StartWindow(FrmTest& window, const CommandLine& commandLine) {
    window.Load();
    window.show();
    if (!commandLine.picture.isEmpty()) window.OpenFile(commandLine.picture);
}
