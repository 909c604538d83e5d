#include "api.h"

#include "forms/platform.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace API {

namespace {

// The counter's frequency: 0 until asked for, kNoCounter when there is none.
constexpr int64_t kNoCounter = -1;
int64_t counterFrequency = 0;

CounterSource& ClockSource() {
    static CounterSource source = SystemCounterSource();
    return source;
}

}  // namespace

CounterSource SystemCounterSource() {
    using Clock = std::chrono::steady_clock;
    return CounterSource{
        [](int64_t& frequency) {
            frequency = Clock::period::den / Clock::period::num;
            return frequency > 0;
        },
        [] { return static_cast<int64_t>(Clock::now().time_since_epoch().count()); },
        [] {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now().time_since_epoch());
            return static_cast<int32_t>(static_cast<uint32_t>(elapsed.count()));
        },
    };
}

void UseCounterSource(CounterSource source) {
    ClockSource() = std::move(source);
    counterFrequency = 0;
}

FixedMilliseconds PreciseMilliseconds() {
    CounterSource& source = ClockSource();
    if (counterFrequency == 0) {
        int64_t frequency = 0;
        counterFrequency =
            source.queryFrequency(frequency) && frequency > 0 ? frequency : kNoCounter;
    }
    if (counterFrequency == kNoCounter) {
        return FixedMilliseconds{source.tickCount()} * kFixedPerMillisecond;
    }
    const double milliseconds = double(source.queryCounter()) * 1000.0 / double(counterFrequency);
    return static_cast<FixedMilliseconds>(std::nearbyint(milliseconds * kFixedPerMillisecond));
}

QString MillisecondsText(FixedMilliseconds value, const QLocale& locale) {
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    QString text = value < 0 ? locale.negativeSign() : QString();
    text += QString::number(magnitude / kFixedPerMillisecond);
    QString fraction = QStringLiteral("%1").arg(magnitude % kFixedPerMillisecond, 4, 10,
                                                QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    if (!fraction.isEmpty()) text += locale.decimalPoint() + fraction;
    return text;
}

QString DialogFilter(const QString& filter) {
    const QStringList items = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        const QStringList patterns = items[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        filters << QStringLiteral("%1 (%2)").arg(items[i].trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

namespace {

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
                       const std::function<QString(const QString&)>& fileWritten) {
    const QString dialogFilter = DialogFilter(filter);
    QFileDialog dialog(owner, title, initialDir, dialogFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question is asked here, about the file that will really be written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) return QString();
        const QString name = ChosenFile(dialog);
        if (name.isEmpty()) return QString();
        const QString written = fileWritten ? fileWritten(name) : name;
        if (QFileInfo::exists(written) &&
            !forms::AskYesNo(&dialog, QStringLiteral("%1 已存在。\n要替换它吗？")
                                          .arg(QDir::toNativeSeparators(written)))) {
            dialog.selectFile(name);
            continue;
        }
        const qsizetype selected =
            dialogFilter.split(QStringLiteral(";;")).indexOf(dialog.selectedNameFilter());
        filterIndex = static_cast<int16_t>(selected + 1);
        return name;
    }
}

namespace {

// A scaled side: v + 0.5 rounded to nearest with ties to even, in 16 bits.
int32_t ScaledSide(double exact) {
    const double rounded = std::nearbyint(exact + 0.5);
    if (!(rounded >= std::numeric_limits<int16_t>::min() &&
          rounded <= std::numeric_limits<int16_t>::max())) {
        throw std::overflow_error("fitted side does not fit 16 bits");
    }
    return static_cast<int16_t>(rounded);
}

}  // namespace

void FitRectangle(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight,
                  int32_t& fitX, int32_t& fitY, int32_t& fitWidth, int32_t& fitHeight) {
    if (imageWidth <= boxWidth && imageHeight <= boxHeight) {
        fitWidth = imageWidth;
        fitHeight = imageHeight;
    } else {
        const double rx = double(boxWidth) / imageWidth;
        const double ry = double(boxHeight) / imageHeight;
        if (rx < ry) {
            fitWidth = boxWidth;
            fitHeight = ScaledSide(imageHeight * rx);
        } else {
            fitHeight = boxHeight;
            fitWidth = ScaledSide(imageWidth * ry);
        }
    }
    fitX = (boxWidth - fitWidth) / 2;
    fitY = (boxHeight - fitHeight) / 2;
}

}  // namespace API
