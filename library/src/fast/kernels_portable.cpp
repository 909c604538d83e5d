// Scalar kernels for every target: the same arithmetic as the plain
// operations, with the divisions replaced by exact cheaper forms and the
// window sums taken from prefix sums.
#include "kernels_portable.h"

#include "pixel_rules.h"
#include "portability.h"

#include <cstring>

namespace velumo::portable {

void ToYCbCrRow(const uint8_t* bgr, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                uint8_t* maskOrNull, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        rules::ToYCbCr(bgr + 3 * x, luma + x, blueDiff + x, redDiff + x);
    }
    if (maskOrNull != nullptr) SkinRow(bgr, maskOrNull, width);
}

void ToBgrRow(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
              uint8_t* bgr, int32_t width) {
    for (int32_t x = 0; x < width; ++x) rules::ToBgr(luma[x], blueDiff[x], redDiff[x], bgr + 3 * x);
}

void SkinRow(const uint8_t* bgr, uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x) mask[x] = rules::SkinSample(bgr + 3 * x);
}

// The arrays never overlap; saying so lets the compiler keep the running
// totals out of memory.
void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* VELUMO_RESTRICT sums,
               uint32_t* VELUMO_RESTRICT prefix, int32_t width) {
    uint32_t running = prefix[0];
    for (int32_t x = 0; x < width; ++x) {
        sums[x] += uint32_t{entering[x]} - leaving[x];
        running += sums[x];
        prefix[x + 1] = running;
    }
}

void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving,
                         uint32_t* VELUMO_RESTRICT sums, uint32_t* VELUMO_RESTRICT squares,
                         uint32_t* VELUMO_RESTRICT sumPrefix, uint32_t* VELUMO_RESTRICT squarePrefix,
                         int32_t width) {
    uint32_t runningSum = sumPrefix[0];
    uint32_t runningSquares = squarePrefix[0];
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t a = entering[x];
        const uint32_t b = leaving[x];
        sums[x] += a - b;
        squares[x] += a * a - b * b;
        runningSum += sums[x];
        runningSquares += squares[x];
        sumPrefix[x + 1] = runningSum;
        squarePrefix[x + 1] = runningSquares;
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

// The edge pixels replicate their neighbours; the inner ones need no test,
// which lets the compiler vectorise them.
void SharpenRow(const uint8_t* VELUMO_RESTRICT above, const uint8_t* VELUMO_RESTRICT row,
                const uint8_t* VELUMO_RESTRICT below, uint8_t* VELUMO_RESTRICT destination,
                int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    for (int32_t x = 1; x + 1 < width; ++x) {
        destination[x] =
            rules::Sharpened(row[x], above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]);
    }
    rules::SharpenSpan(above, row, below, destination, width, width > 1 ? width - 1 : 1, width);
}

// Eight bytes are read before any of them is written back, so that no
// lookup waits on the store before it.
void CurveRow(uint8_t* bytes, const uint8_t* table, int32_t count) {
    uint8_t own[256];
    std::memcpy(own, table, sizeof own);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t group[8];
        std::memcpy(group, bytes + i, sizeof group);
        for (uint8_t& value : group) value = own[value];
        std::memcpy(bytes + i, group, sizeof group);
    }
    for (; i < count; ++i) bytes[i] = own[bytes[i]];
}

void BlendRow(const uint8_t* original, uint8_t* processed, const uint8_t* mask, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t weight = mask[x];
        if (weight == rules::kSkin) continue;  // the rule would keep the pixel
        for (int32_t k = 3 * x; k < 3 * x + 3; ++k) {
            processed[k] = rules::Mixed(original[k], processed[k], weight);
        }
    }
}

}  // namespace velumo::portable

namespace velumo {

using namespace portable;

const Kernels kPortableKernels = {
    "portable", ToYCbCrRow, ToBgrRow,   SkinRow,  SlideSums, SlideSumsAndSquares,
    SmoothRow,  BlurRow,    SharpenRow, CurveRow, BlendRow,
};

}  // namespace velumo
