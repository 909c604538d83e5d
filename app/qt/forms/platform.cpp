/*
 * Supplies the screen scale, a HIMETRIC-to-pixel conversion, modal boxes and an event pump. The
 * two scale functions share one helper, and their result is what the conversion expects as its
 * divisor.
 */
#include "forms/platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace forms {

namespace {

constexpr float kTwipsPerInch = 1440.0F;
constexpr float kTwipsPerPixelAt96Dpi = 15.0F;

// Logical resolution follows the desktop's scaling, so 120 dots per inch gives 1440 / 120 = 12.
float TwipsPerPixel(bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return kTwipsPerPixelAt96Dpi;
    const qreal dotsPerInch =
        horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    if (dotsPerInch <= 0) return kTwipsPerPixelAt96Dpi;
    return kTwipsPerInch / static_cast<float>(dotsPerInch);
}

}  // namespace

float TwipsPerPixelX() { return TwipsPerPixel(true); }

float TwipsPerPixelY() { return TwipsPerPixel(false); }

int32_t HimetricToPixels(int32_t value, float twipsPerPixel) {
    constexpr int64_t kTwipsPerInchWhole = 1440;
    constexpr double kHimetricPerInch = 2540.0;
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    // Widened so the product itself cannot wrap; values beyond about ±1,491,308 throw. For 2540 at
    // 15 twips: 3,657,600 / 2540 / 15 = 96 pixels.
    const int64_t scaled = int64_t{value} * kTwipsPerInchWhole;
    if (scaled < kLowest || scaled > kHighest) {
        throw std::overflow_error("HIMETRIC length too large to convert");
    }
    const double pixels = std::nearbyint(double(scaled) / kHimetricPerInch / twipsPerPixel);
    // Written as a negation so that NaN, which 0 / 0 yields for a zero scale, also throws.
    if (!(pixels >= kLowest && pixels <= kHighest)) {
        throw std::overflow_error("pixel length out of range");
    }
    return static_cast<int32_t>(pixels);
}

void ShowCriticalMessage(QWidget* owner, const QString& text) {
    QMessageBox::critical(owner, QGuiApplication::applicationDisplayName(), text);
}

bool AskYesNo(QWidget* owner, const QString& text) {
    // No is the default button, so a stray Enter declines.
    return QMessageBox::question(owner, QGuiApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Handlers run inside this call and may re-enter the caller.
void DoEvents() { QCoreApplication::processEvents(); }

}  // namespace forms
