// The portable row kernels by name, so that vector kernels can finish the
// ends of their rows with them.
#pragma once

#include "kernels.h"

#include <cstdint>

namespace velumo::portable {

// The pixel kernels of one layout (see PixelKernels).
template <PixelLayout kLayout>
struct PixelRows {
    static void ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                        uint8_t* maskOrNull, int32_t width);
    static void ToPixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                         const uint8_t* original, uint8_t* pixels, int32_t width);
    static void Skin(const uint8_t* pixels, uint8_t* mask, int32_t width);
    static void Curve(uint8_t* pixels, const uint8_t* table, int32_t width);
    // The same from byte `done` of the row on, where a vector step ended:
    // inside a pixel of three bytes, which map alike, or between 4-byte
    // pixels.
    static void CurveFrom(uint8_t* pixels, const uint8_t* table, int32_t width, int32_t done);
    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                      int32_t width);
};

// Compiled once, with the portable kernels' flags.
extern template struct PixelRows<PixelLayout::Bgr>;
extern template struct PixelRows<PixelLayout::Rgb>;
extern template struct PixelRows<PixelLayout::Bgrx>;
extern template struct PixelRows<PixelLayout::Rgbx>;

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width);
void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                         uint32_t* squares, uint32_t* sumPrefix, uint32_t* squarePrefix,
                         int32_t width);
void SmoothRow(const uint8_t* source, const uint32_t* sumPrefix, const uint32_t* squarePrefix,
               uint8_t* destination, int32_t width, const SmoothConstants& constants);
// The one-pass smoothing (Kernels::slideAndSmoothRow) in parts that vector
// kernels start and finish their rows with. A window's sums as a row
// carries them from pixel to pixel:
struct SmoothWindow {
    uint32_t sum;
    uint32_t squares;
};

// Vector kernels go through a row in stretches that stay in the
// first-level cache: kSlideAhead columns slide at a time, ahead of the
// windows that take them in, and a stretch has at most kStretchWindows
// windows (up to the row's end, a step of 16 past the radius beyond it).
inline constexpr int32_t kSlideAhead = 512;
inline constexpr int32_t kStretchWindows = kSlideAhead + kNarrowSmoothSide + 32;

// Slides columns [from, to) down one row.
void SlideColumns(const uint8_t* entering, const uint8_t* leaving, uint16_t* sums, uint32_t* squares,
                  int32_t from, int32_t to);
// Fills the padding before column 0 with the column as it will be once
// slid, slides the columns below the radius, which pixel 0's window takes
// with no pixel before it, and returns the window of pixel -1.
SmoothWindow StartSmoothRow(const uint8_t* entering, const uint8_t* leaving, uint16_t* sums,
                            uint32_t* squares, int32_t width, int32_t radius);
// Fills the padding after the row from its last column, once it has slid.
void PadSmoothRowEnd(uint16_t* sums, uint32_t* squares, int32_t width, int32_t radius);
// The windows of pixels [x, x + count), whose columns have slid, after
// the window of pixel x - 1, into the arrays; returns the last.
SmoothWindow FindWindows(const uint16_t* sums, const uint32_t* squares, int32_t x, int32_t count,
                         int32_t width, int32_t radius, SmoothWindow window, uint32_t* windowSums,
                         uint32_t* windowSquares);
// The rule over `count` pixels and their windows.
void SmoothWindows(const uint8_t* source, const uint32_t* windowSums, const uint32_t* windowSquares,
                   uint8_t* destination, int32_t count, const SmoothConstants& constants);
void SlideAndSmoothRow(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                       uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                       const SmoothConstants& constants);
void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants);
void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width);
void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants);
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width);

}  // namespace velumo::portable
