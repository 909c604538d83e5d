// velumo: retouches many portrait photographs at once from the command line.
#include "file_names.h"
#include "options.h"
#include "run_batch.h"
#include "clips/clip_retouch.h"

#include <QCoreApplication>

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <exception>

namespace {

// The decoders' own warnings about damaged files would break into the
// progress bar; each failure is reported once, by the batch.
void KeepOnlySeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fputs(qUtf8Printable(QStringLiteral("velumo: ") + cli::Shown(message) + QLatin1Char('\n')), stderr);
    }
}

// Freed picture-sized blocks stay with the process, so that the next
// picture reuses pages that are already mapped instead of faulting in new
// ones: that costs about a third of a JPEG picture's time otherwise.
void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

// The arguments as bytes: a file name need not be valid UTF-8.
QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << cli::NameFromBytes(argv[i]);
    return arguments;
}

int Run(int argc, char* argv[]) {
    const cli::ParsedCommand command = cli::ParseArguments(Arguments(argc, argv));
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

}  // namespace

int main(int argc, char* argv[]) {
    // Past a file-size limit (ulimit -f) a write fails for that picture alone instead of killing the run.
    ::signal(SIGXFSZ, SIG_IGN);
    KeepFreedMemory();
    try {
        QCoreApplication application(argc, argv);
        qInstallMessageHandler(KeepOnlySeriousMessages);
        clips::SilenceCodecMessages();
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velumo: %s\n", qUtf8Printable(cli::Shown(std::string(error.what()))));
        return cli::kSomeFailed;
    }
}
