// The per-pixel arithmetic of every stage in scalar form, shared by the
// portable kernels and by the ends of rows that vector kernels leave over.
#pragma once

#include "colour_coefficients.h"
#include "kernels.h"
#include "operations.h"

#include <cstdint>

namespace velumo::rules {

using namespace colour;

inline void ToYCbCr(const uint8_t* bgr, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff) {
    const int32_t b = bgr[0];
    const int32_t g = bgr[1];
    const int32_t r = bgr[2];
    *luma = static_cast<uint8_t>((kLumaRed * r + kLumaGreen * g + kLumaBlue * b + kHalf) >> kShift);
    *blueDiff = ClampToByte(
        ((kBlueDiffRed * r + kBlueDiffGreen * g + kBlueDiffBlue * b + kHalf) >> kShift) +
        kChromaOffset);
    *redDiff = ClampToByte(
        ((kRedDiffRed * r + kRedDiffGreen * g + kRedDiffBlue * b + kHalf) >> kShift) +
        kChromaOffset);
}

inline void ToBgr(int32_t luma, int32_t blueDiff, int32_t redDiff, uint8_t* bgr) {
    const int32_t cb = blueDiff - kChromaOffset;
    const int32_t cr = redDiff - kChromaOffset;
    bgr[0] = ClampToByte(luma + ((kBlueFromBlueDiff * cb + kHalf) >> kShift));
    bgr[1] = ClampToByte(luma + ((kGreenFromBlueDiff * cb + kGreenFromRedDiff * cr + kHalf) >> kShift));
    bgr[2] = ClampToByte(luma + ((kRedFromRedDiff * cr + kHalf) >> kShift));
}

inline constexpr uint8_t kSkin = 255;
inline constexpr uint8_t kNotSkin = 25;

inline uint8_t SkinSample(const uint8_t* bgr) {
    return bgr[0] > 20 && bgr[1] > 40 && bgr[2] > 50 ? kSkin : kNotSkin;
}

// floor(value / count) for value < 2^31, quotients below 256 and the
// reciprocal that RaisedReciprocal gives: the float estimate is then never
// below the quotient and at most one above it, which one check takes back.
inline uint32_t FlooredQuotient(uint32_t value, uint32_t count, float raisedReciprocal) {
    const auto estimate = static_cast<uint32_t>(
        static_cast<float>(static_cast<int32_t>(value)) * raisedReciprocal);
    return estimate * count > value ? estimate - 1 : estimate;
}

// m + (p - m) t / (t + A), the quotient truncated toward zero. The product
// and the divisor are integers below 2^45, so the double quotient rounds to
// the integer part of the exact one: a quotient below 256 would need a
// divisor of 2^45 or more to round up across an integer.
inline uint8_t Smoothed(int32_t p, uint32_t sum, uint32_t squares, const SmoothConstants& c) {
    const uint32_t mean = FlooredQuotient(sum, static_cast<uint32_t>(c.count), c.reciprocal);
    const uint32_t spread = squares - mean * sum;  // below 2^31 for narrow windows
    const int32_t offset = p - static_cast<int32_t>(mean);
    const double numerator = static_cast<double>(offset < 0 ? -offset : offset) * spread;
    const auto step = static_cast<int32_t>(numerator / (static_cast<double>(spread) + c.noise));
    return static_cast<uint8_t>(static_cast<int32_t>(mean) + (offset < 0 ? -step : step));
}

inline uint8_t Blurred(uint32_t sum, const BlurConstants& c) {
    return static_cast<uint8_t>(
        FlooredQuotient(sum + c.half, static_cast<uint32_t>(c.count), c.reciprocal));
}

// (8 c - s) / 4 clamped; for negative values truncation and flooring both
// end at 0, so a shift does.
inline uint8_t Sharpened(int32_t centre, int32_t diagonals) {
    return ClampToByte((8 * centre - diagonals) >> 2);
}

// floor(e / 255) for e in 0..65025 by shifts.
inline uint8_t Mixed(uint32_t original, uint32_t processed, uint32_t weight) {
    const uint32_t e = original * (255 - weight) + processed * weight;
    return static_cast<uint8_t>(((e >> 8) + e + 1) >> 8);
}

}  // namespace velumo::rules

namespace velumo::rules {

// Sharpens pixels begin..end-1 of a one-channel row; columns outside the row
// repeat its edge pixels.
inline void SharpenSpan(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                        uint8_t* destination, int32_t width, int32_t begin, int32_t end) {
    for (int32_t x = begin; x < end; ++x) {
        const int32_t left = x > 0 ? x - 1 : 0;
        const int32_t right = x + 1 < width ? x + 1 : width - 1;
        destination[x] =
            Sharpened(row[x], above[left] + above[right] + below[left] + below[right]);
    }
}

}  // namespace velumo::rules
