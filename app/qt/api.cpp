/*
 * Supplies a replaceable millisecond clock, the locale's decimal separator and modal file dialogs
 * built on Qt. Readings go through one shared clock object, which UseCounterSource replaces as a
 * whole. Both dialogs translate their filter string with DialogFilter and trim the chosen name,
 * and the save dialog may open repeatedly until its name is accepted or the user cancels.
 */
#include "api.h"

#include <QFileDialog>
#include <QStringList>

#include <chrono>
#include <utility>

namespace API {

namespace {

// Built on first use, so no reading depends on the order in which static objects are initialised.
tessivane::PreciseClock& Clock() {
    static tessivane::PreciseClock clock(SystemCounterSource());
    return clock;
}

}  // namespace

CounterSource SystemCounterSource() {
    using SteadyClock = std::chrono::steady_clock;
    return CounterSource{
        [](int64_t& frequency) {
            // Ticks per second are the inverse of the tick period: a period of 1/1000000000 second
            // gives 1000000000.
            frequency = SteadyClock::period::den / SteadyClock::period::num;
            return frequency > 0;
        },
        [] { return static_cast<int64_t>(SteadyClock::now().time_since_epoch().count()); },
        [] {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                SteadyClock::now().time_since_epoch());
            // Going through uint32_t keeps the low 32 bits, so the count wraps about every 49.7
            // days: after 2147483647 comes -2147483648.
            return static_cast<int32_t>(static_cast<uint32_t>(elapsed.count()));
        },
    };
}

void UseCounterSource(CounterSource source) { Clock() = tessivane::PreciseClock(std::move(source)); }

FixedMilliseconds PreciseMilliseconds() { return Clock().Read(); }

std::string DecimalSeparator(const QLocale& locale) { return locale.decimalPoint().toStdString(); }

QString DialogFilter(const QString& filter) {
    const QStringList items = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Items are taken in pairs, and a last name without a pattern is dropped.
    // "Pictures|*.png;*.jpg" becomes "Pictures (*.png *.jpg)"; an empty filter yields an empty
    // string.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        const QStringList patterns = items[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Both values go into one arg call, so a "%2" inside a name is not taken for a
        // placeholder.
        filters << QStringLiteral("%1 (%2)").arg(items[i].trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {

// Strips the space character alone; tabs and other white space stay.
QString WithoutOuterSpaces(QString text) {
    while (text.startsWith(QLatin1Char(' '))) text.remove(0, 1);
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

// The chosen file of a confirmed dialog.
QString ChosenFile(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : WithoutOuterSpaces(files.first());
}

}  // namespace

QString ShowOpenDialog(QWidget* owner, const QString& filter, const QString& title,
                       const QString& initialDir) {
    QFileDialog dialog(owner, title, initialDir, DialogFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return ChosenFile(dialog);
}

QString ShowSaveDialog(QWidget* owner, const QString& filter, const QString& title,
                       int16_t& filterIndex, const QString& initialDir,
                       const std::function<bool(const QString&)>& confirmName) {
    const QString dialogFilter = DialogFilter(filter);
    QFileDialog dialog(owner, title, initialDir, dialogFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Whether to replace a file is the caller's question (confirmName): the
    // file written may not be the name typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return QString();
        const QString name = ChosenFile(dialog);
        // A name that is empty once trimmed ends the call like a cancel, with filterIndex
        // unchanged.
        if (name.isEmpty()) return QString();
        if (confirmName && !confirmName(name)) {
            // The same dialog object runs again, so the folder the user moved to is kept along
            // with the name.
            dialog.selectFile(name);
            continue;
        }
        // The filter is found by its text: the second entry has index 1 and is reported as 2. Of
        // identical entries the first counts, and no match gives -1 + 1 = 0.
        const qsizetype selected =
            dialogFilter.split(QStringLiteral(";;")).indexOf(dialog.selectedNameFilter());
        filterIndex = static_cast<int16_t>(selected + 1);
        return name;
    }
}

}  // namespace API
