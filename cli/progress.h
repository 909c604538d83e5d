// What a batch tells its user on standard error: a progress bar that is
// redrawn in place when standard error is a terminal, and whole lines for
// failures and notices that never mix with the bar.
#pragma once

#include <QString>

#include <cstdio>

namespace cli {

// The progress bar as one line of at most `columns` characters: the bar,
// done / total, pictures per second and the time left, e.g.
// "[########--------]  12/48  3.4 pictures/s  0:11 left".
QString ProgressLine(int done, int total, double elapsedSeconds, int columns);

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

class Console {
public:
    // showProgress draws the bar, as wide as the terminal; lines are written
    // in any case.
    Console(std::FILE* stream, bool showProgress);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A whole line, written above the bar.
    void Line(const QString& text);
    void Progress(int done, int total, double elapsedSeconds);
    // Removes the bar.
    void Finish();

private:
    void Clear();

    std::FILE* stream_;
    bool showProgress_;
    int columns_;
    QString bar_;
};

}  // namespace cli
