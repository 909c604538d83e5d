// Scalar kernels for every target: the same arithmetic as the plain
// operations, with the divisions replaced by exact cheaper forms and the
// window sums taken from prefix sums.
#include "kernels_portable.h"

#include "pixel_rules.h"

namespace velumo::portable {

void ToYCbCrRow(const uint8_t* bgr, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        rules::ToYCbCr(bgr + 3 * x, luma + x, blueDiff + x, redDiff + x);
    }
}

void ToBgrRow(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
              uint8_t* bgr, int32_t width) {
    for (int32_t x = 0; x < width; ++x) rules::ToBgr(luma[x], blueDiff[x], redDiff[x], bgr + 3 * x);
}

void SkinRow(const uint8_t* bgr, uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x) mask[x] = rules::SkinSample(bgr + 3 * x);
}

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, int32_t width) {
    for (int32_t x = 0; x < width; ++x) sums[x] += uint32_t{entering[x]} - leaving[x];
}

void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                         uint32_t* squares, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t a = entering[x];
        const uint32_t b = leaving[x];
        sums[x] += a - b;
        squares[x] += a * a - b * b;
    }
}

void PrefixSums(const uint32_t* values, uint32_t* prefix, int32_t count) {
    uint32_t running = prefix[0];
    for (int32_t i = 0; i < count; ++i) {
        running += values[i];
        prefix[i + 1] = running;
    }
}

void SmoothRow(const uint8_t* source, const uint32_t* sumPrefix, const uint32_t* squarePrefix,
               uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const int32_t side = constants.side;
    for (int32_t x = 0; x < width; ++x) {
        destination[x] = rules::Smoothed(source[x], sumPrefix[x + side] - sumPrefix[x],
                                         squarePrefix[x + side] - squarePrefix[x], constants);
    }
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t side = constants.side;
    for (int32_t x = 0; x < width; ++x) {
        destination[x] = rules::Blurred(prefix[x + side] - prefix[x], constants);
    }
}

void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, width);
}

void CurveRow(uint8_t* bytes, const uint8_t* table, int32_t count) {
    for (int32_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void BlendRow(const uint8_t* original, uint8_t* processed, const uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t weight = mask[x];
        for (int32_t k = 3 * x; k < 3 * x + 3; ++k) {
            processed[k] = rules::Mixed(original[k], processed[k], weight);
        }
    }
}

}  // namespace velumo::portable

namespace velumo {

using namespace portable;

const Kernels kPortableKernels = {
    "portable",   ToYCbCrRow, ToBgrRow,  SkinRow,    SlideSums, SlideSumsAndSquares,
    PrefixSums,   SmoothRow,  BlurRow,   SharpenRow, CurveRow,  BlendRow,
};

}  // namespace velumo
