// Row kernels of the fast paths. Each instruction set fills one table of
// these; all tables give the same bytes as the plain operations.
#pragma once

#include "pixel_order.h"
#include "velumo_core.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace velumo {

// 1 / count raised by four units in the last place. Against the float
// rounding of a value below 2^31, of the reciprocal and of their product
// (each at most 2^-24 relative) this keeps the estimate of value / count at
// or above the quotient, and for quotients below 256 less than one above it.
inline float RaisedReciprocal(int32_t count) {
    float reciprocal = static_cast<float>(1.0 / count);
    for (int step = 0; step < 4; ++step) reciprocal = std::nextafter(reciprocal, 1.0f);
    return reciprocal;
}

// Constants of the smoothing rule for one window size and strength.
struct SmoothConstants {
    int32_t side;           // 2 radius + 1, at most kNarrowSmoothSide
    int32_t count;          // side * side
    float reciprocal;       // RaisedReciprocal(count), for the estimate of the mean
    double noise;           // count * strength, below 2^44
    float noiseEstimate;    // the same, rounded to float
};

// Constants of the box blur for one window size.
struct BlurConstants {
    int32_t side;
    int32_t count;
    uint32_t half;          // (count - 1) / 2
    float reciprocal;       // RaisedReciprocal(count)
};

// The row kernels that read or write pixels, for one pixel layout: B,G,R,
// R,G,B, or either with a fourth byte. Every layout gives its colours the
// bytes that B,G,R pixels of the same colours get; the fourth byte of a
// destination pixel is copied from the source pixel and never changed.
struct PixelKernels {
    // Full-range YCbCr of one row of pixels, and with a mask row also the
    // skin test of each pixel.
    void (*toYCbCrRow)(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                       uint8_t* maskOrNull, int32_t width);
    // The colours of one row of pixels from the planes; in 4-byte layouts
    // the fourth byte of each pixel from `original`, the source row.
    void (*toPixelsRow)(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                        const uint8_t* original, uint8_t* pixels, int32_t width);

    // 255 where the pixel is skin-coloured, 25 elsewhere.
    void (*skinRow)(const uint8_t* pixels, uint8_t* mask, int32_t width);

    // Maps the colour bytes of `width` pixels through a 256-entry table, in
    // place.
    void (*curveRow)(uint8_t* pixels, const uint8_t* table, int32_t width);

    // Mixes the colours of one row of pixels: processed = (original (255 -
    // w) + processed w) / 255, floored, w the pixel's mask sample.
    void (*blendRow)(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                     int32_t width);
};

template <typename Rows>
constexpr PixelKernels PixelKernelsOf() {
    return PixelKernels{Rows::ToYCbCr, Rows::ToPixels, Rows::Skin, Rows::Curve, Rows::Blend};
}

struct Kernels {
    const char* name;

    // One set per layout, in the order of PixelLayout: Bgr, Rgb, Bgrx, Rgbx.
    std::array<PixelKernels, kPixelLayoutCount> layouts;

    // Column sums (and sums of squares) slide down one row: add the entering
    // row, subtract the leaving one; unsigned wrap-around keeps them exact.
    // While each column is at hand its running total is written:
    // prefix[x + 1] = prefix[x] + sums[x], from the prefix[0] the caller set.
    void (*slideSums)(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                      uint32_t* prefix, int32_t width);
    void (*slideSumsAndSquares)(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                                uint32_t* squares, uint32_t* sumPrefix, uint32_t* squarePrefix,
                                int32_t width);

    // One smoothed row from the prefix sums of the padded column sums and
    // squares: the window of pixel x is prefix[x + side] - prefix[x].
    void (*smoothRow)(const uint8_t* source, const uint32_t* sumPrefix,
                      const uint32_t* squarePrefix, uint8_t* destination, int32_t width,
                      const SmoothConstants& constants);

    // One smoothed row in one pass, where the column sums and squares stay
    // in cache: the columns slide down one row (from `leaving` to
    // `entering`), each before a window takes it in, and each window is the
    // last one plus the column it takes in minus the one it drops. The
    // column sums are 16-bit, as windows of at most kNarrowSmoothSide rows
    // allow. `sums` and `squares` point at column 0 of rows padded with
    // SmoothLead(radius) columns before it and SmoothTrail(radius) after
    // the last, which the kernel fills with the edge columns. Null in sets
    // that smooth through slideSumsAndSquares and smoothRow, which are null
    // in the sets that have it.
    void (*slideAndSmoothRow)(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                              uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                              const SmoothConstants& constants);

    // One blurred row from the prefix sums of the padded column sums.
    void (*blurRow)(const uint32_t* prefix, uint8_t* destination, int32_t width,
                    const BlurConstants& constants);

    // One sharpened row of a one-channel plane from its row and the rows
    // above and below, edges replicated.
    void (*sharpenRow)(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                       uint8_t* destination, int32_t width);

    // The mask blur by counts, for planes of 25 and 255 alone (the skin
    // mask): each window sum is 25 count + 230 K, K the window's count of
    // 255 samples, so the blurred sample is 25 + floor((230 K + half) /
    // count). The column counts (bytes, for windows of fewer than 256 rows)
    // slide down one row, and their running totals, modulo 2^16 (window
    // counts stay below it), are written as slideSums writes its own. Null
    // in sets that blur masks by sums alone.
    void (*slideCounts)(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts,
                        uint16_t* prefix, int32_t width);
    void (*countBlurRow)(const uint16_t* prefix, uint8_t* destination, int32_t width,
                         const BlurConstants& constants);

    const PixelKernels& For(PixelLayout layout) const {
        return layouts[static_cast<std::size_t>(layout)];
    }
};

// The pixel kernels of every layout from a class template over
// PixelLayout with the static members ToYCbCr, ToPixels, Skin, Curve and
// Blend, as the kernel sets write them.
template <template <PixelLayout> class Rows>
constexpr std::array<PixelKernels, kPixelLayoutCount> EveryLayout() {
    return {PixelKernelsOf<Rows<PixelLayout::Bgr>>(), PixelKernelsOf<Rows<PixelLayout::Rgb>>(),
            PixelKernelsOf<Rows<PixelLayout::Bgrx>>(), PixelKernelsOf<Rows<PixelLayout::Rgbx>>()};
}

// The widest smoothing window whose sums of squares stay below 2^32, and the
// widest blur window whose rounded sums and quotient checks stay below 2^31
// (257 times the count); wider windows take
// the plain operations.
inline constexpr int32_t kNarrowSmoothSide = 257;
// The padding of the one-pass smoothing's column rows for a radius: the
// columns before the row that the first windows leave, and after it those
// that the widest vector step reads for the last ones (16 lanes).
constexpr int32_t SmoothLead(int32_t radius) { return radius + 1; }
constexpr int32_t SmoothTrail(int32_t radius) { return radius + 16; }
inline constexpr int32_t kNarrowBlurSide = 2889;
// The widest window whose column counts fit a byte and window counts 16
// bits.
inline constexpr int32_t kCountedBlurSide = 255;

enum class InstructionSet { Portable, Sse2, Avx2, Avx512, Neon, WasmSimd128 };

// Every kernel set, from the plainest to the fastest of each processor
// family; the dispatch takes the last one that runs.
inline constexpr InstructionSet kInstructionSets[] = {
    InstructionSet::Portable, InstructionSet::Sse2,  InstructionSet::Avx2,
    InstructionSet::Avx512,   InstructionSet::Neon, InstructionSet::WasmSimd128};

// The kernels of one instruction set, or null when this build or this CPU
// lacks it.
const Kernels* KernelsFor(InstructionSet set);
// The same whether or not this CPU runs them, for the tests that say which
// sets they skip; null when this build lacks them.
const Kernels* BuiltKernelsFor(InstructionSet set);
// What a set needs of the processor and the system, in words.
const char* RequirementsOf(InstructionSet set);

// The kernels that an override names (a kernel set's name, such as
// "portable" or "sse2"), or the fastest this CPU runs when the override is
// null or empty. A name of no set this CPU runs also gives the fastest, and
// says that the override was refused.
struct KernelChoice {
    const Kernels* kernels;
    bool overrideRefused;
};
KernelChoice ChooseKernels(const char* overrideOrNull);

// The kernels of this process, chosen once: VELUMO_KERNELS in the
// environment names a set, and a name that cannot be honoured is reported
// once on stderr.
const Kernels& ActiveKernels();

extern const Kernels kPortableKernels;
// Built only where the x86, the Arm or the WebAssembly SIMD kernels are
// (see portability.h).
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
extern const Kernels kNeonKernels;
extern const Kernels kWasmSimd128Kernels;

}  // namespace velumo
