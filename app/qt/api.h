// API: the system services that the Qt window needs, as free procedures: the
// millisecond clock that times the library call, the locale's decimal
// separator for its caption, and the file-open and file-save dialogs.
#pragma once

#include "timing.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace API {

using tessivane::CounterSource;
using tessivane::FixedMilliseconds;

// The monotonic clock of the system, with nanosecond counts.
CounterSource SystemCounterSource();

// Makes the clock read from source from now on and forgets the frequency it
// had asked for, so that the next reading asks again.
void UseCounterSource(CounterSource source);

// The program's clock (tessivane::PreciseClock over the current source).
FixedMilliseconds PreciseMilliseconds();

// The decimal separator of locale, in UTF-8.
std::string DecimalSeparator(const QLocale& locale = QLocale());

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
// confirms a name, confirmName (when given) decides: false returns to the
// dialog with the name kept. On success filterIndex receives the 1-based
// number of the filter in use; when cancelled it is left alone.
QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& title,
                       int16_t& filterIndex, const QString& initialDir = QString(),
                       const std::function<bool(const QString&)>& confirmName = {});

}  // namespace API
