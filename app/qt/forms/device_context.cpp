/*
 * Copies pixel rectangles between 24-bit bitmaps, with scaling, mirroring and clipping. StretchBlt
 * handles the two axes separately: an AxisMapping for each lists which source position feeds each
 * visible destination position, and the copy loop then only looks up those lists. BitBlt is the
 * same transfer with equal sizes. Contexts merely point at bitmaps, so no pixel memory is owned
 * here.
 */
#include "forms/device_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace forms {

// Only the pointer is stored, so the caller must keep the bitmap alive while it is selected.
Bitmap* DeviceContext::SelectObject(Bitmap* bitmap) {
    Bitmap* previous = selected_;
    selected_ = bitmap;
    return previous;
}

namespace {

constexpr int32_t kBytesPerPixel = 3;

// How one axis of a stretched copy maps destination positions to source
// positions.
class AxisMapping {
public:
    // Turns each span into a first position and a positive length: start 10 with size -4 covers 6
    // to 9. The 64-bit sums cannot overflow, even for the smallest int32_t size.
    AxisMapping(int32_t destStart, int32_t destSize, int32_t sourceStart, int32_t sourceSize)
        : destFirst_(destSize < 0 ? int64_t{destStart} + destSize : destStart),
          destLength_(std::abs(int64_t{destSize})),
          sourceFirst_(sourceSize < 0 ? int64_t{sourceStart} + sourceSize : sourceStart),
          sourceLength_(std::abs(int64_t{sourceSize})),
          mirrored_((destSize < 0) != (sourceSize < 0)) {}

    // For every destination position inside [0, destLimit), the source
    // position that supplies it, or -1 where that lies outside [0, sourceLimit).
    // Positions of the result are relative to the first destination position
    // kept, which FirstKept() gives.
    std::vector<int32_t> Map(int32_t destLimit, int32_t sourceLimit) {
        // Clipping first bounds the loop by the destination bitmap, however large the request.
        // With first position -3, length 10 and limit 5, steps 3 to 7 remain and land on positions
        // 0 to 4.
        const int64_t first = std::max<int64_t>(0, -destFirst_);
        const int64_t last = std::min<int64_t>(destLength_, destLimit - destFirst_);
        firstKept_ = static_cast<int32_t>(destFirst_ + first);
        std::vector<int32_t> sources;
        // Stretching 4 source pixels over 6 gives offsets 0, 0, 1, 2, 2, 3; mirrored they are 3,
        // 3, 2, 1, 1, 0. The product stays below 2^63, as neither length exceeds 2^31.
        for (int64_t step = first; step < last; ++step) {
            // The source pixel under the destination pixel's leading edge.
            int64_t offset = (step * sourceLength_) / destLength_;
            if (mirrored_) offset = sourceLength_ - 1 - offset;
            const int64_t position = sourceFirst_ + offset;
            sources.push_back(position >= 0 && position < sourceLimit
                                  ? static_cast<int32_t>(position)
                                  : -1);
        }
        return sources;
    }

    // Meaningful only after Map, which sets it.
    int32_t FirstKept() const { return firstKept_; }

private:
    int64_t destFirst_;
    int64_t destLength_;
    int64_t sourceFirst_;
    int64_t sourceLength_;
    bool mirrored_;
    int32_t firstKept_ = 0;
};

}  // namespace

bool StretchBlt(DeviceContext* dest, int32_t destX, int32_t destY, int32_t destWidth,
                int32_t destHeight, const DeviceContext* source, int32_t sourceX,
                int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) {
    const Bitmap* to = dest != nullptr ? dest->SelectedBitmap() : nullptr;
    const Bitmap* from = source != nullptr ? source->SelectedBitmap() : nullptr;
    if (to == nullptr || from == nullptr) return false;
    // An empty rectangle counts as success with nothing drawn. Leaving here also keeps zero
    // lengths out of the mappings.
    if (destWidth == 0 || destHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return true;

    AxisMapping columns(destX, destWidth, sourceX, sourceWidth);
    AxisMapping rows(destY, destHeight, sourceY, sourceHeight);
    const std::vector<int32_t> sourceColumns = columns.Map(to->width, from->width);
    const std::vector<int32_t> sourceRows = rows.Map(to->height, from->height);

    for (size_t row = 0; row < sourceRows.size(); ++row) {
        // A row with no source leaves the destination's pixels as they were; columns are treated
        // alike below.
        if (sourceRows[row] < 0) continue;
        const uint8_t* in = from->bits + int64_t{sourceRows[row]} * from->stride;
        // The lists start at the first visible position, so FirstKept() shifts their indexes back
        // to bitmap coordinates.
        uint8_t* out = to->bits + (int64_t{rows.FirstKept()} + int64_t(row)) * to->stride +
                       int64_t{columns.FirstKept()} * kBytesPerPixel;
        for (size_t column = 0; column < sourceColumns.size(); ++column) {
            if (sourceColumns[column] >= 0) {
                std::memcpy(out + column * kBytesPerPixel,
                            in + int64_t{sourceColumns[column]} * kBytesPerPixel,
                            kBytesPerPixel);
            }
        }
    }
    return true;
}

bool BitBlt(DeviceContext* dest, int32_t x, int32_t y, int32_t width, int32_t height,
            const DeviceContext* source, int32_t sourceX, int32_t sourceY, uint32_t rop) {
    if (rop != SRCCOPY) return false;
    // Passing the same sizes for both sides makes each offset equal its step and rules out
    // mirroring, even for negative sizes.
    return StretchBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height);
}

}  // namespace forms
