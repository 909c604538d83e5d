#include "progress.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

QString Duration(double seconds) {
    // Rounding comes before the split, so 59.7 seconds gives "1:00" and not "0:60".
    const long long whole = std::llround(std::max(seconds, 0.0));
    const long long hours = whole / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(whole / 60 % 60)
                                          .arg(whole % 60, 2, 10, QLatin1Char('0'));
    // Minutes are padded only after hours: 65 seconds gives "1:05", 3725 gives "1:02:05".
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds.rightJustified(5, '0'))
                     : minutesAndSeconds;
}

// The width of the terminal, or 80 when it does not say. The bar keeps off
// the last column, where some terminals wrap.
int BarColumns(std::FILE* stream) {
#ifndef _WIN32
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
#endif
    static_cast<void>(stream);
    return 79;
}

}  // namespace

namespace {

QStringList Fields(int done, int total, double elapsedSeconds, const QString& unit) {
    const double rate = elapsedSeconds > 0 ? done / elapsedSeconds : 0.0;
    return {
        QStringLiteral("%1/%2").arg(done, int(QString::number(total).size())).arg(total),
        done > 0 ? QStringLiteral("%1 %2/s").arg(rate, 0, 'f', 1).arg(unit)
                 : QStringLiteral("-- %1/s").arg(unit),
        done > 0 ? Duration((total - done) / rate) + QStringLiteral(" left")
                 : QStringLiteral("--:-- left"),
    };
}

}  // namespace

QString ProgressFigures(int done, int total, double elapsedSeconds, const QString& unit) {
    return Fields(done, total, elapsedSeconds, unit).join(QStringLiteral("  ")).trimmed();
}

QString ProgressLine(int done, int total, double elapsedSeconds, int columns, const QString& unit) {
    const QStringList fields = Fields(done, total, elapsedSeconds, unit);
    const QString figures = QStringLiteral("  ") + fields.join(QStringLiteral("  "));
    const int barWidth = std::min(columns - int(figures.size()) - 2, 40);
    if (barWidth >= 4) {
        const int filled = total > 0 ? int(int64_t{barWidth} * done / total) : barWidth;
        return QLatin1Char('[') + QString(filled, '#') + QString(barWidth - filled, '-') +
               QLatin1Char(']') + figures;
    }
    // No room for the bar: as many figures as fit, from the left.
    QString line;
    for (const QString& field : fields) {
        const QString longer = line.isEmpty() ? field.trimmed() : line + QStringLiteral("  ") + field;
        if (longer.size() > columns) break;
        line = longer;
    }
    return line;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

Console::Console(std::FILE* stream, ProgressStyle style)
    : stream_(stream), style_(style), columns_(style == ProgressStyle::Bar ? BarColumns(stream) : 0) {}

// Returns to the first column and erases to the end of the line. An empty bar_ means that nothing
// is there to erase.
void Console::Clear() {
    if (bar_.isEmpty()) return;
    std::fputs("\r\x1b[K", stream_);
}

void Console::Line(const QString& text) {
    Clear();
    std::fputs(qUtf8Printable(text + QLatin1Char('\n')), stream_);
    if (!bar_.isEmpty()) std::fputs(qUtf8Printable(bar_), stream_);
    std::fflush(stream_);
}

void Console::Progress(int done, int total, double elapsedSeconds) {
    const bool due = elapsedSeconds >= lastLineSeconds_ + kProgressLineSeconds ||
                     (done == total && lastLineDone_ != total);
    if (style_ == ProgressStyle::Lines && due) {
        lastLineSeconds_ = elapsedSeconds;
        lastLineDone_ = done;
        Line(QStringLiteral("velumo: ") + ProgressFigures(done, total, elapsedSeconds, unit_));
    }
    if (style_ != ProgressStyle::Bar) return;
    Clear();
    bar_ = ProgressLine(done, total, elapsedSeconds, columns_, unit_);
    std::fputs(qUtf8Printable(bar_), stream_);
    std::fflush(stream_);
}

void Console::SetUnit(const QString& unit) {
    unit_ = unit;
    lastLineSeconds_ = -kProgressLineSeconds;
    lastLineDone_ = -1;
}

void Console::Finish() {
    Clear();
    // Without this, a later Line would draw the bar again.
    bar_.clear();
    std::fflush(stream_);
}

}  // namespace cli
