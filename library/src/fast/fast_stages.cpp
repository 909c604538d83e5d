// Plane loops of the fast stages. Window filters keep their column sums in
// scratch memory together with their running totals over the replicated
// padding, so that every window sum is one subtraction.
#include "fast_stages.h"

#include "operations.h"

#include <algorithm>
#include <cstring>

namespace velumo::fast {
namespace {

int32_t Side(int32_t radius) { return 2 * radius + 1; }

// Row of a window position, the edge rows standing in outside the plane.
const uint8_t* ClampedRow(const Raster& plane, int32_t y) {
    return RowOf(plane, std::clamp(y, 0, plane.height - 1));
}

std::size_t PaddedEntries(int32_t width, int32_t radius) {
    return static_cast<std::size_t>(width) + 2 * static_cast<std::size_t>(radius) + 1;
}

std::size_t ZeroRowEntries(int32_t width) { return (static_cast<std::size_t>(width) + 3) / 4; }

// The slide kernels leave the running totals of the columns in
// prefix[radius + 1 .. radius + width] after prefix[radius] = 0. Padding
// them on both sides with the first and the last column gives
// prefix[k] for k in 0 .. width + 2 radius, up to one constant that every
// window sum, a difference, cancels modulo 2^32.
void PadPrefix(const uint32_t* columns, uint32_t* prefix, int32_t width, int32_t radius) {
    for (int32_t k = radius; k > 0; --k) prefix[k - 1] = prefix[k] - columns[0];
    uint32_t* right = prefix + radius + width;
    for (int32_t k = 1; k <= radius; ++k) right[k] = right[k - 1] + columns[width - 1];
}

// Column sums of the window rows around row 0, sliding in each row against
// a row of zeros; the running totals of the last slide are those of row 0.
template <typename Slide>
void StartColumns(const Raster& source, int32_t radius, uint8_t* zeros, Slide slide) {
    std::memset(zeros, 0, static_cast<std::size_t>(source.width));
    for (int32_t j = -radius; j <= radius; ++j) slide(ClampedRow(source, j), zeros);
}

}  // namespace

bool NarrowSmoothing(int32_t radius, int32_t strength) {
    if (radius < 0 || Side(radius) > kNarrowSmoothSide) return false;
    const int64_t count = int64_t{Side(radius)} * Side(radius);
    return count * strength < (int64_t{1} << 44);
}

bool NarrowBlur(int32_t radius) { return radius >= 1 && Side(radius) <= kNarrowBlurSide; }

std::size_t SmoothScratchEntries(int32_t width, int32_t radius) {
    return 2 * static_cast<std::size_t>(width) + 2 * PaddedEntries(width, radius) +
           ZeroRowEntries(width);
}

std::size_t BlurScratchEntries(int32_t width, int32_t radius) {
    return static_cast<std::size_t>(width) + PaddedEntries(width, radius) + ZeroRowEntries(width);
}

void ToYCbCr(const Kernels& kernels, const Raster& bgr, const Raster& luma,
             const Raster& blueDiff, const Raster& redDiff, const Raster* mask) {
    for (int32_t y = 0; y < bgr.height; ++y) {
        kernels.toYCbCrRow(RowOf(bgr, y), RowOf(luma, y), RowOf(blueDiff, y), RowOf(redDiff, y),
                           mask == nullptr ? nullptr : RowOf(*mask, y), bgr.width);
    }
}

void ToBgr(const Kernels& kernels, const Raster& luma, const Raster& blueDiff,
           const Raster& redDiff, const Raster& bgr, const uint8_t* curve) {
    for (int32_t y = 0; y < bgr.height; ++y) {
        uint8_t* pixels = RowOf(bgr, y);
        kernels.toBgrRow(RowOf(luma, y), RowOf(blueDiff, y), RowOf(redDiff, y), pixels,
                         bgr.width);
        if (curve != nullptr) kernels.curveRow(pixels, curve, 3 * bgr.width);
    }
}

void ApplyCurve(const Kernels& kernels, const Raster& bgr, const uint8_t* table) {
    for (int32_t y = 0; y < bgr.height; ++y) kernels.curveRow(RowOf(bgr, y), table, 3 * bgr.width);
}

void SkinThreshold(const Kernels& kernels, const Raster& bgr, const Raster& mask) {
    for (int32_t y = 0; y < bgr.height; ++y) kernels.skinRow(RowOf(bgr, y), RowOf(mask, y), bgr.width);
}

void Smooth(const Kernels& kernels, const Raster& source, const Raster& destination,
            int32_t radius, int32_t strength, uint32_t* scratch) {
    const int32_t width = source.width;
    if (strength == 0) {
        // Without a noise term the gain is 1 wherever the window varies, and
        // a flat window's mean is its sample: the plane comes through as is.
        for (int32_t y = 0; y < source.height; ++y) {
            std::memcpy(RowOf(destination, y), RowOf(source, y), static_cast<std::size_t>(width));
        }
        return;
    }
    uint32_t* sums = scratch;
    uint32_t* squares = sums + width;
    uint32_t* sumPrefix = squares + width;
    uint32_t* squarePrefix = sumPrefix + PaddedEntries(width, radius);
    auto* zeros = reinterpret_cast<uint8_t*>(squarePrefix + PaddedEntries(width, radius));
    std::memset(sums, 0, 2 * static_cast<std::size_t>(width) * sizeof(uint32_t));
    const auto slide = [&](const uint8_t* entering, const uint8_t* leaving) {
        sumPrefix[radius] = 0;
        squarePrefix[radius] = 0;
        kernels.slideSumsAndSquares(entering, leaving, sums, squares, sumPrefix + radius,
                                    squarePrefix + radius, width);
    };
    StartColumns(source, radius, zeros, slide);

    const int32_t side = Side(radius);
    const double noise = static_cast<double>(side * side) * strength;
    const SmoothConstants constants{side, side * side, RaisedReciprocal(side * side), noise,
                                    static_cast<float>(noise)};
    for (int32_t y = 0; y < source.height; ++y) {
        if (y > 0) slide(ClampedRow(source, y + radius), ClampedRow(source, y - radius - 1));
        PadPrefix(sums, sumPrefix, width, radius);
        PadPrefix(squares, squarePrefix, width, radius);
        kernels.smoothRow(RowOf(source, y), sumPrefix, squarePrefix, RowOf(destination, y), width,
                          constants);
    }
}

void Sharpen(const Kernels& kernels, const Raster& source, const Raster& destination) {
    for (int32_t y = 0; y < source.height; ++y) {
        kernels.sharpenRow(ClampedRow(source, y - 1), RowOf(source, y), ClampedRow(source, y + 1),
                           RowOf(destination, y), source.width);
    }
}

void Blur(const Kernels& kernels, const Raster& source, const Raster& destination,
          int32_t radius, uint32_t* scratch) {
    const int32_t width = source.width;
    uint32_t* sums = scratch;
    uint32_t* prefix = sums + width;
    auto* zeros = reinterpret_cast<uint8_t*>(prefix + PaddedEntries(width, radius));
    std::memset(sums, 0, static_cast<std::size_t>(width) * sizeof(uint32_t));
    const auto slide = [&](const uint8_t* entering, const uint8_t* leaving) {
        prefix[radius] = 0;
        kernels.slideSums(entering, leaving, sums, prefix + radius, width);
    };
    StartColumns(source, radius, zeros, slide);

    const int32_t side = Side(radius);
    const int32_t count = side * side;
    const BlurConstants constants{side, count, static_cast<uint32_t>(count - 1) / 2,
                                  RaisedReciprocal(count)};
    for (int32_t y = 0; y < source.height; ++y) {
        if (y > 0) slide(ClampedRow(source, y + radius), ClampedRow(source, y - radius - 1));
        PadPrefix(sums, prefix, width, radius);
        kernels.blurRow(prefix, RowOf(destination, y), width, constants);
    }
}

void Blend(const Kernels& kernels, const Raster& original, const Raster& processed,
           const Raster& mask) {
    for (int32_t y = 0; y < original.height; ++y) {
        kernels.blendRow(RowOf(original, y), RowOf(processed, y), RowOf(mask, y), original.width);
    }
}

}  // namespace velumo::fast
