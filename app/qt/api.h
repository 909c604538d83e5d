// API: the system services that the main window needs, as free procedures: a
// millisecond clock for timing the library call, the file-open and file-save
// dialogs, and the rule that fits a picture into the preview area.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace API {

// Milliseconds in fixed point: the integer counts ten-thousandths of a
// millisecond. The origin is arbitrary; only differences mean anything.
using FixedMilliseconds = int64_t;
inline constexpr FixedMilliseconds kFixedPerMillisecond = 10000;

// Where the clock reads its time. queryFrequency stores the counter's counts
// per second and returns true, or returns false when there is no counter;
// queryCounter reads the counter; tickCount gives whole milliseconds since an
// arbitrary start, in 32 bits.
struct CounterSource {
    std::function<bool(int64_t& frequency)> queryFrequency;
    std::function<int64_t()> queryCounter;
    std::function<int32_t()> tickCount;
};

// The monotonic clock of the system, with nanosecond counts.
CounterSource SystemCounterSource();

// Makes the clock read from source from now on and forgets the frequency it
// had asked for, so that the next reading asks again.
void UseCounterSource(CounterSource source);

// The clock. The frequency is asked for once; when there is no counter, the
// clock returns the tick count as whole milliseconds from then on. Otherwise
// it returns counter x 1000 / frequency, rounded to four decimals with ties
// to even.
FixedMilliseconds PreciseMilliseconds();

// The text of a fixed-point count: the integer part and, only when the
// fraction is not zero, locale's decimal separator and one to four digits
// with trailing zeros left out ("57.0322", "12.5", "16").
QString MillisecondsText(FixedMilliseconds value, const QLocale& locale = QLocale());

// Converts a filter given as "name|pattern|name|pattern..." (patterns
// separated by ';') to the dialogs' own form, "name (p1 p2);;...".
QString DialogFilter(const QString& filter);

// The modal file-open dialog, owned by owner. Returns the full path of the
// chosen file with spaces at both ends removed, or an empty string when the
// user cancelled.
QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& title,
                       const QString& initialDir = QString());

// The modal file-save dialog. Returns the name as the user gave it, without
// any extension added, or an empty string when cancelled. When the user
// confirms, filterIndex receives the 1-based number of the filter in use;
// when cancelled it is left alone. fileWritten maps the returned name to the
// file that the caller will write (unchanged when not given); when that file
// exists, the user is asked whether to replace it, and a No returns to the
// dialog.
QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& title,
                       int16_t& filterIndex, const QString& initialDir = QString(),
                       const std::function<QString(const QString&)>& fileWritten = {});

// Where a picture of imageWidth x imageHeight is drawn inside a box of
// boxWidth x boxHeight: never enlarged, scaled down to fit with its aspect
// ratio kept, centred. All sizes positive. A scaled side is
// round-half-even(v + 0.5) of its exact value v, which must fit 16 bits
// signed (std::overflow_error otherwise).
void FitRectangle(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight,
                  int32_t& fitX, int32_t& fitY, int32_t& fitWidth, int32_t& fitHeight);

}  // namespace API
