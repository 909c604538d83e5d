// Tessivane: the demonstration program of the Velumo retouching library.
// It starts on the built-in sample portrait, already processed, or on the
// picture named on its command line.
#include "command_line.h"
#include "main_window.h"
#include "forms/platform.h"
#include "program_icon.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace {

// On desktops that run X11 or Wayland, says so plainly when neither is there,
// instead of leaving it to the toolkit's long plug-in report.
bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// The platforms on which nobody could answer a message box.
bool IsHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Every scroll-bar step reprocesses the picture: the library may use every
// CPU for it, unless the user chose otherwise. Set before any thread starts
// and before the library is bound, which reads it once.
void LetTheLibraryUseEveryCpu() {
    if (!qEnvironmentVariableIsSet("VELUMO_THREADS")) qputenv("VELUMO_THREADS", "auto");
}

}  // namespace

int main(int argc, char* argv[]) {
    LetTheLibraryUseEveryCpu();
    if (!HasDisplay()) {
        std::fputs("Tessivane needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
                   "Start it from a desktop session, or on a virtual screen large enough "
                   "for its window:\n"
                   "  xvfb-run -a -s \"-screen 0 1920x1080x24\" Tessivane\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessivane"));
    QApplication::setWindowIcon(ProgramIcon());
    const CommandLine commandLine = ParseCommandLine(QApplication::arguments());
    if (commandLine.action == CommandLine::Action::ShowHelp) {
        std::fputs(qPrintable(commandLine.text), stdout);
        return 0;
    }
    if (commandLine.action == CommandLine::Action::BadUsage) {
        std::fprintf(stderr, "Tessivane: %s (Tessivane --help shows the usage)\n",
                     qPrintable(commandLine.text));
        return 2;
    }

    FrmTest window;
    try {
        StartWindow(window, commandLine);
    } catch (const std::exception& error) {
        // Start-up cannot go on: most often the library or its function is
        // missing from the program's folder.
        std::fprintf(stderr, "Tessivane: %s\n", error.what());
        if (!IsHeadless()) forms::ShowCriticalMessage(nullptr, QString::fromUtf8(error.what()));
        return 1;
    }
    return QApplication::exec();
}
