// Scalar kernels for every target: the same arithmetic as the plain
// operations, with the divisions replaced by exact cheaper forms and the
// window sums taken from prefix sums or carried along the row.
#include "kernels_portable.h"

#include "pixel_rules.h"
#include "portability.h"

#include <algorithm>
#include <cstring>

namespace velumo::portable {

template <PixelLayout kLayout>
void PixelRows<kLayout>::ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff,
                                 uint8_t* redDiff, uint8_t* maskOrNull, int32_t width) {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    for (int32_t x = 0; x < width; ++x) {
        rules::ToYCbCr(pixels + kOrder.size * x, kOrder, luma + x, blueDiff + x, redDiff + x);
    }
    if (maskOrNull != nullptr) Skin(pixels, maskOrNull, width);
}

template <PixelLayout kLayout>
void PixelRows<kLayout>::ToPixels(const uint8_t* luma, const uint8_t* blueDiff,
                                  const uint8_t* redDiff, const uint8_t* original,
                                  uint8_t* pixels, int32_t width) {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* pixel = pixels + kOrder.size * x;
        rules::ToPixel(luma[x], blueDiff[x], redDiff[x], pixel, kOrder);
        if constexpr (kOrder.size == 4) pixel[3] = original[4 * x + 3];
    }
}

template <PixelLayout kLayout>
void PixelRows<kLayout>::Skin(const uint8_t* pixels, uint8_t* mask, int32_t width) {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    for (int32_t x = 0; x < width; ++x) mask[x] = rules::SkinSample(pixels + kOrder.size * x, kOrder);
}

namespace {

// Eight bytes are read before any of them is written back, so that no
// lookup waits on the store before it; `kKept` is 4 when every fourth byte
// maps to itself.
template <int32_t kKept>
void MapBytes(uint8_t* bytes, const uint8_t* table, int32_t count) {
    uint8_t own[256];
    std::memcpy(own, table, sizeof own);
    const auto mapped = [&own](uint8_t value, int32_t i) {
        return kKept == 4 && i % 4 == 3 ? value : own[value];
    };
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t group[8];
        std::memcpy(group, bytes + i, sizeof group);
        for (int32_t k = 0; k < 8; ++k) group[k] = mapped(group[k], k);
        std::memcpy(bytes + i, group, sizeof group);
    }
    for (; i < count; ++i) bytes[i] = mapped(bytes[i], i);
}

}  // namespace

template <PixelLayout kLayout>
void PixelRows<kLayout>::Curve(uint8_t* pixels, const uint8_t* table, int32_t width) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    MapBytes<kSize == 4 ? 4 : 0>(pixels, table, kSize * width);
}

template <PixelLayout kLayout>
void PixelRows<kLayout>::CurveFrom(uint8_t* pixels, const uint8_t* table, int32_t width,
                                   int32_t done) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    MapBytes<kSize == 4 ? 4 : 0>(pixels + done, table, kSize * width - done);
}

template <PixelLayout kLayout>
void PixelRows<kLayout>::Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                               int32_t width) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t weight = mask[x];
        if (weight == rules::kSkin) continue;  // the rule would keep the pixel
        for (int32_t k = kSize * x; k < kSize * x + 3; ++k) {
            processed[k] = rules::Mixed(original[k], processed[k], weight);
        }
    }
}

template struct PixelRows<PixelLayout::Bgr>;
template struct PixelRows<PixelLayout::Rgb>;
template struct PixelRows<PixelLayout::Bgrx>;
template struct PixelRows<PixelLayout::Rgbx>;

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

void SlideColumns(const uint8_t* entering, const uint8_t* leaving, uint16_t* VELUMO_RESTRICT sums,
                  uint32_t* VELUMO_RESTRICT squares, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) {
        const uint32_t a = entering[x];
        const uint32_t b = leaving[x];
        sums[x] = static_cast<uint16_t>(sums[x] + a - b);
        squares[x] += a * a - b * b;
    }
}

SmoothWindow StartSmoothRow(const uint8_t* entering, const uint8_t* leaving, uint16_t* sums,
                            uint32_t* squares, int32_t width, int32_t radius) {
    const uint32_t a = entering[0];
    const uint32_t b = leaving[0];
    const auto firstSum = static_cast<uint16_t>(sums[0] + a - b);
    const uint32_t firstSquares = squares[0] + a * a - b * b;
    std::fill(sums - SmoothLead(radius), sums, firstSum);
    std::fill(squares - SmoothLead(radius), squares, firstSquares);
    SlideColumns(entering, leaving, sums, squares, 0, std::min(radius, width));
    SmoothWindow window{firstSum * static_cast<uint32_t>(SmoothLead(radius)),
                        firstSquares * static_cast<uint32_t>(SmoothLead(radius))};
    for (int32_t x = 0; x < radius; ++x) {
        const int32_t column = std::min(x, width - 1);
        window.sum += sums[column];
        window.squares += squares[column];
    }
    return window;
}

void PadSmoothRowEnd(uint16_t* sums, uint32_t* squares, int32_t width, int32_t radius) {
    std::fill(sums + width, sums + width + SmoothTrail(radius), sums[width - 1]);
    std::fill(squares + width, squares + width + SmoothTrail(radius), squares[width - 1]);
}

SmoothWindow FindWindows(const uint16_t* sums, const uint32_t* squares, int32_t x, int32_t count,
                         int32_t width, int32_t radius, SmoothWindow window,
                         uint32_t* VELUMO_RESTRICT windowSums, uint32_t* VELUMO_RESTRICT windowSquares) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t added = std::min(x + i + radius, width - 1);
        const int32_t dropped = x + i - radius - 1;
        window.sum += uint32_t{sums[added]} - sums[dropped];
        window.squares += squares[added] - squares[dropped];
        windowSums[i] = window.sum;
        windowSquares[i] = window.squares;
    }
    return window;
}

void SmoothWindows(const uint8_t* source, const uint32_t* windowSums, const uint32_t* windowSquares,
                   uint8_t* destination, int32_t count, const SmoothConstants& constants) {
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = rules::Smoothed(source[i], windowSums[i], windowSquares[i], constants);
    }
}

// In stretches, as the vector kernels go: the windows' chain apart from
// the rule, which then has no chain at all.
void SlideAndSmoothRow(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                       uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                       const SmoothConstants& constants) {
    const int32_t radius = constants.side / 2;
    SmoothWindow window = StartSmoothRow(entering, leaving, sums, squares, width, radius);
    uint32_t windowSums[kStretchWindows];
    uint32_t windowSquares[kStretchWindows];
    int32_t x = 0;
    for (int32_t slid = std::min(radius, width); x < width;) {
        const int32_t end = std::min(slid + kSlideAhead, width);
        SlideColumns(entering, leaving, sums, squares, slid, end);
        slid = end;
        const int32_t ready = (slid == width ? width : std::max(slid - radius, x)) - x;
        window = FindWindows(sums, squares, x, ready, width, radius, window, windowSums, windowSquares);
        SmoothWindows(source + x, windowSums, windowSquares, destination + x, ready, constants);
        x += ready;
    }
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t side = constants.side;
    for (int32_t x = 0; x < width; ++x) {
        destination[x] = rules::Blurred(prefix[x + side] - prefix[x], constants);
    }
}

void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* VELUMO_RESTRICT counts,
                 uint16_t* VELUMO_RESTRICT prefix, int32_t width) {
    uint16_t running = prefix[0];
    for (int32_t x = 0; x < width; ++x) {
        counts[x] = static_cast<uint8_t>(counts[x] + rules::IsSkin(entering[x]) - rules::IsSkin(leaving[x]));
        running = static_cast<uint16_t>(running + counts[x]);
        prefix[x + 1] = running;
    }
}

void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    const int32_t side = constants.side;
    for (int32_t x = 0; x < width; ++x) {
        destination[x] = rules::BlurredCount(static_cast<uint16_t>(prefix[x + side] - prefix[x]), constants);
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

}  // namespace velumo::portable

namespace velumo {

using namespace portable;

const Kernels kPortableKernels = {
    "portable", EveryLayout<PixelRows>(), SlideSums, nullptr, nullptr, SlideAndSmoothRow, BlurRow,
    SharpenRow, SlideCounts, CountBlurRow,
};

}  // namespace velumo
