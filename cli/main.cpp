// velumo: retouches many portrait photographs at once from the command line.
#include "options.h"
#include "run_batch.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The decoders' own warnings about damaged files would break into the
// progress bar; each failure is reported once, by the batch.
void KeepOnlySeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fputs(qUtf8Printable(QStringLiteral("velumo: ") + message + QLatin1Char('\n')), stderr);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(KeepOnlySeriousMessages);
    const cli::ParsedCommand command = cli::ParseArguments(QCoreApplication::arguments().mid(1));
    switch (command.action) {
        case cli::ParsedCommand::Action::ShowHelp:
            std::fputs(qUtf8Printable(cli::HelpText()), stdout);
            return cli::kAllSucceeded;
        case cli::ParsedCommand::Action::ShowVersion:
            std::fputs("velumo " VELUMO_VERSION "\n", stdout);
            return cli::kAllSucceeded;
        case cli::ParsedCommand::Action::BadUsage:
            std::fputs(qUtf8Printable(cli::UsageMessage(command.error)), stderr);
            return cli::kBadUsage;
        case cli::ParsedCommand::Action::Run:
            break;
    }
    return cli::RunBatch(command.options);
}
