// Tessivane's command line: `Tessivane [PICTURE]`. A picture named there is
// opened in place of the sample once the window has started, as if it had
// been dropped on it; the window itself is the same. The toolkit's own
// options (-platform, -style, ...) are QApplication's, which takes them out
// of the arguments first.
#pragma once

#include <QString>
#include <QStringList>

class FrmTest;

struct CommandLine {
    enum class Action { Start, ShowHelp, BadUsage };
    Action action = Action::Start;
    // The picture to open; empty for the built-in sample.
    QString picture;
    // The help, or what is wrong with the arguments, in one line.
    QString text;
};

// arguments: the program's name, then its arguments.
CommandLine ParseCommandLine(const QStringList& arguments);

// Start-up: the window loads and processes the sample (binding the library,
// which may throw), is shown, then opens the named picture, if any, before
// its first paint; a file that does not open as a picture is said in the
// window's message, over the window, and leaves the sample.
void StartWindow(FrmTest& window, const CommandLine& commandLine);
