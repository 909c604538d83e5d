// What a batch tells its user on standard error: a progress bar that is
// redrawn in place when standard error is a terminal, and whole lines for
// failures and notices that never mix with the bar.
#pragma once

#include <QString>

#include <cstdio>

namespace cli {

// The progress bar as one line of at most `columns` characters: the bar,
// done / total, pictures per second and the time left, e.g.
// "[########--------]  12/48  3.4 pictures/s  0:11 left"; a clip's progress
// counts "frames" as its unit.
QString ProgressLine(int done, int total, double elapsedSeconds, int columns,
                     const QString& unit = QStringLiteral("pictures"));

// The figures alone, for a log: "12/48  3.4 pictures/s  0:11 left".
QString ProgressFigures(int done, int total, double elapsedSeconds,
                        const QString& unit = QStringLiteral("pictures"));

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

// How progress is shown: not at all, as a bar redrawn in place on a
// terminal, or as a plain line every few seconds for a log.
enum class ProgressStyle { None, Bar, Lines };

// Seconds between two plain progress lines.
inline constexpr double kProgressLineSeconds = 5.0;

class Console {
public:
    // Lines are written in any style, as UTF-8; names in them are shown as
    // file_names.h's Shown gives them.
    Console(std::FILE* stream, ProgressStyle style);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A whole line, written above the bar.
    void Line(const QString& text);
    void Progress(int done, int total, double elapsedSeconds);
    // Removes the bar.
    void Finish();
    // What the progress counts from now on: "pictures" until told.
    void SetUnit(const QString& unit);

private:
    void Clear();

    std::FILE* stream_;
    ProgressStyle style_;
    double lastLineSeconds_ = -kProgressLineSeconds;
    int lastLineDone_ = -1;
    int columns_;
    QString bar_;
    QString unit_ = QStringLiteral("pictures");
};

}  // namespace cli
