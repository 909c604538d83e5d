// The per-pixel arithmetic of every stage in scalar form, shared by the
// portable kernels and by the ends of rows that vector kernels leave over.
#pragma once

#include "colour_coefficients.h"
#include "kernels.h"
#include "operations.h"
#include "pixel_order.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace velumo::rules {

using namespace colour;

// Every coefficient times every byte value, computed when the library is
// built: the conversions look products up instead of multiplying.
struct Products {
    int32_t of[256];
};

constexpr Products TimesEveryByte(int32_t coefficient, int32_t offset, int32_t added) {
    Products table{};
    for (int32_t v = 0; v < 256; ++v) table.of[v] = coefficient * (v - offset) + added;
    return table;
}

// (sum + 2^19) >> 20 of every sum with one term only, for the inverse.
constexpr Products ShiftedTimesEveryChroma(int32_t coefficient) {
    Products table = TimesEveryByte(coefficient, kChromaOffset, kHalf);
    for (int32_t& entry : table.of) entry >>= kShift;
    return table;
}

inline constexpr Products kLumaOfRed = TimesEveryByte(kLumaRed, 0, kHalf);
inline constexpr Products kLumaOfGreen = TimesEveryByte(kLumaGreen, 0, 0);
inline constexpr Products kLumaOfBlue = TimesEveryByte(kLumaBlue, 0, 0);
inline constexpr Products kBlueDiffOfRed = TimesEveryByte(kBlueDiffRed, 0, kHalf);
inline constexpr Products kBlueDiffOfGreen = TimesEveryByte(kBlueDiffGreen, 0, 0);
inline constexpr Products kBlueDiffOfBlue = TimesEveryByte(kBlueDiffBlue, 0, 0);
inline constexpr Products kRedDiffOfRed = TimesEveryByte(kRedDiffRed, 0, kHalf);
inline constexpr Products kRedDiffOfGreen = TimesEveryByte(kRedDiffGreen, 0, 0);
inline constexpr Products kRedDiffOfBlue = TimesEveryByte(kRedDiffBlue, 0, 0);
inline constexpr Products kBlueStep = ShiftedTimesEveryChroma(kBlueFromBlueDiff);
inline constexpr Products kRedStep = ShiftedTimesEveryChroma(kRedFromRedDiff);
inline constexpr Products kGreenOfBlueDiff = TimesEveryByte(kGreenFromBlueDiff, kChromaOffset, kHalf);
inline constexpr Products kGreenOfRedDiff = TimesEveryByte(kGreenFromRedDiff, kChromaOffset, 0);

// Every value from -256 to 511 limited to the byte range, looked up: the
// conversions' unlimited results lie in -227..480.
inline constexpr int32_t kClampBelow = 256;
struct ClampTable {
    uint8_t of[768];
};
constexpr ClampTable ClampEveryValue() {
    ClampTable table{};
    for (int32_t i = 0; i < 768; ++i) {
        table.of[i] = static_cast<uint8_t>(std::clamp(i - kClampBelow, 0, 255));
    }
    return table;
}
inline constexpr ClampTable kClamped = ClampEveryValue();

inline uint8_t Clamped(int32_t value) { return kClamped.of[value + kClampBelow]; }

inline void ToYCbCr(const uint8_t* pixel, PixelOrder order, uint8_t* luma, uint8_t* blueDiff,
                    uint8_t* redDiff) {
    const uint8_t b = pixel[order.blue];
    const uint8_t g = pixel[1];
    const uint8_t r = pixel[order.red];
    *luma = static_cast<uint8_t>(
        (kLumaOfRed.of[r] + kLumaOfGreen.of[g] + kLumaOfBlue.of[b]) >> kShift);
    *blueDiff = Clamped(
        ((kBlueDiffOfRed.of[r] + kBlueDiffOfGreen.of[g] + kBlueDiffOfBlue.of[b]) >> kShift) +
        kChromaOffset);
    *redDiff = Clamped(
        ((kRedDiffOfRed.of[r] + kRedDiffOfGreen.of[g] + kRedDiffOfBlue.of[b]) >> kShift) +
        kChromaOffset);
}

// The colour bytes of a pixel; a fourth byte is left alone.
inline void ToPixel(int32_t luma, uint8_t blueDiff, uint8_t redDiff, uint8_t* pixel,
                    PixelOrder order) {
    pixel[order.blue] = Clamped(luma + kBlueStep.of[blueDiff]);
    pixel[1] = Clamped(
        luma + ((kGreenOfBlueDiff.of[blueDiff] + kGreenOfRedDiff.of[redDiff]) >> kShift));
    pixel[order.red] = Clamped(luma + kRedStep.of[redDiff]);
}

// Vector kernels multiply through 16-bit multiply-adds: a sample v in
// -128..255 held as the pair (v, 128 v) in a 32-bit lane and a coefficient
// c (|c| < 2^22) as (c mod 2^15, 256 floor(c / 2^15)) give exactly v c.
constexpr int32_t CoefficientPair(int32_t coefficient) {
    const int32_t high = coefficient >> 15;  // floor, also below zero
    const int32_t low = coefficient - high * (1 << 15);
    return low | static_cast<int32_t>(static_cast<uint32_t>(high * 256) << 16);
}

// Rounding terms that carry the chroma offset, so that no addition follows
// the shift: adding a multiple of 2^20 before an arithmetic shift by 20 adds
// its quotient after it. Cb and Cr are stored plus 128; the inverse takes
// c (Cb - 128) as c Cb - 128 c.
inline constexpr int32_t kStoredChromaRounding = kHalf + (kChromaOffset << kShift);
constexpr int32_t InverseRounding(int32_t coefficient) { return kHalf - kChromaOffset * coefficient; }

// Vector kernels multiply window counts below 2^15 by estimates below 2^9
// through 16-bit multiply-adds (both high halves zero); `span` gets
// std::true_type for such counts and std::false_type for the others.
inline constexpr int32_t kShortCountsBelow = 1 << 15;

template <typename Span>
void ByCountWidth(int32_t count, Span span) {
    if (count < kShortCountsBelow) {
        span(std::true_type{});
    } else {
        span(std::false_type{});
    }
}

inline constexpr uint8_t kSkin = 255;
inline constexpr uint8_t kNotSkin = 25;

inline uint8_t SkinSample(const uint8_t* pixel, PixelOrder order) {
    return pixel[order.blue] > 20 && pixel[1] > 40 && pixel[order.red] > 50 ? kSkin : kNotSkin;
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

// A blurred mask sample from the window's count of skin samples: the window
// sum is 25 count + 230 K, and floor((25 count + 230 K + half) / count) is
// 25 + floor((230 K + half) / count).
inline constexpr uint32_t kSkinStep = kSkin - kNotSkin;

inline uint8_t BlurredCount(uint32_t skinCount, const BlurConstants& c) {
    return static_cast<uint8_t>(
        kNotSkin + FlooredQuotient(kSkinStep * skinCount + c.half, static_cast<uint32_t>(c.count),
                                   c.reciprocal));
}

// 1 for a skin sample (255), 0 for any other of the mask (25).
inline uint8_t IsSkin(uint8_t sample) { return static_cast<uint8_t>(sample >> 7); }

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
