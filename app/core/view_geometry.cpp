/*
 * Computes where pictures and their boxes go, as pure functions that keep no state. A fitted
 * preview takes its rectangle from FitRectangle, while a 1:1 view starts at CentredPlace and is
 * then dragged one axis at a time through PannedPosition. Fractional places become whole pixels in
 * PixelRect, which shares its clamping with RoundHalfEven.
 */
#include "view_geometry.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessivane {

namespace {

// A scaled side: v + 0.5 rounded to nearest with ties to even, in 16 bits.
int32_t ScaledSide(double exact) {
    // Adding the half before rounding lifts an odd whole side by one: 449 becomes 449.5 and then
    // 450, while 450 becomes 450.5 and stays 450.
    const double rounded = std::nearbyint(exact + 0.5);
    // Written as a negated range test so that not-a-number, which fails both comparisons, throws
    // too.
    if (!(rounded >= std::numeric_limits<int16_t>::min() &&
          rounded <= std::numeric_limits<int16_t>::max())) {
        throw std::overflow_error("fitted side does not fit 16 bits");
    }
    return static_cast<int16_t>(rounded);
}

// A whole number clamped to the 32-bit range; not-a-number gives 0.
int32_t Saturated(long double whole) {
    if (std::isnan(whole)) return 0;
    // The limits are tested before the cast, since converting a floating value outside the
    // integer's range is undefined.
    if (whole <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (whole >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

// Rounds to the nearest whole pixel, ties towards positive infinity.
double NearestPixel(double units) { return std::floor(units + 0.5); }

}  // namespace

Rect FitRectangle(int32_t imageWidth, int32_t imageHeight, int32_t boxWidth, int32_t boxHeight) {
    Rect fit{0, 0, imageWidth, imageHeight};
    if (imageWidth > boxWidth || imageHeight > boxHeight) {
        const double rx = double(boxWidth) / imageWidth;
        const double ry = double(boxHeight) / imageHeight;
        // The smaller ratio decides which side fills the box. For 800 x 533 in 600 x 600, rx is
        // 0.75 and ry about 1.13, so the width is 600, the height 399.75 + 0.5 rounded to 400, and
        // the top 100.
        if (rx < ry) {
            fit.width = boxWidth;
            fit.height = ScaledSide(imageHeight * rx);
        } else {
            fit.height = boxHeight;
            fit.width = ScaledSide(imageWidth * ry);
        }
    }
    fit.left = (boxWidth - fit.width) / 2;
    fit.top = (boxHeight - fit.height) / 2;
    return fit;
}

BoxPlace CentredPlace(int32_t pictureWidth, int32_t pictureHeight, int32_t frameWidth,
                      int32_t frameHeight) {
    const float left = static_cast<float>(frameWidth - pictureWidth) / 2;
    const float top = static_cast<float>(frameHeight - pictureHeight) / 2;
    return BoxPlace{left, top, double(pictureWidth), double(pictureHeight)};
}

BoxPlace MovedPlace(const BoxPlace& place, double left, std::optional<double> top,
                    std::optional<double> width, std::optional<double> height) {
    return BoxPlace{left, top.value_or(place.top), width.value_or(place.width),
                    height.value_or(place.height)};
}

Rect PixelRect(const BoxPlace& place) {
    const double left = NearestPixel(place.left);
    const double top = NearestPixel(place.top);
    const double right = NearestPixel(place.left + place.width);
    const double bottom = NearestPixel(place.top + place.height);
    return Rect{Saturated(left), Saturated(top), Saturated(right - left), Saturated(bottom - top)};
}

int32_t RoundHalfEven(long double value) { return Saturated(std::nearbyint(value)); }

// With a frame of 750 and a box of 800, lowest is -50: from -25, a wanted -40 is taken, 3 gives 0
// and -60 gives no value.
std::optional<double> PannedPosition(double position, int32_t wanted, double lowest) {
    if (position > 0) return std::nullopt;
    if (wanted > 0) return 0.0;
    if (wanted >= lowest) return double(wanted);
    return std::nullopt;
}

}  // namespace tessivane
