// Skin confinement: a soft mask of skin colours, its box blur, and the blend
// that mixes the original back in where the mask is below 255.
#include "operations.h"

#include <algorithm>
#include <cstring>

namespace velumo {
namespace {

// Also the blend weight at which BlendByMask leaves a colour pixel fully processed.
constexpr uint8_t kSkin = 255;
// Not zero, so about a tenth of the effect (25 / 255) remains outside skin.
constexpr uint8_t kNotSkin = 25;

// Bytes are in blue, green, red order and the bounds are exclusive: 21, 41, 51 passes, while a
// blue of 20 fails whatever the rest.
bool IsSkin(const uint8_t* bgr) { return bgr[0] > 20 && bgr[1] > 40 && bgr[2] > 50; }

// Column sums slide down the rows and the window sum slides along a row, so
// the cost per pixel does not depend on the radius. 64-bit sums stay exact
// for every window the border tables can describe.
void BlurPlane(const Raster& source, const Raster& destination, int32_t radius,
               const int32_t* columnOf, const int32_t* rowOf, uint64_t* columns) {
    const int32_t width = source.width;
    const uint64_t side = 2 * static_cast<uint64_t>(radius) + 1;
    const uint64_t count = side * side;
    // Added before the division, this rounds to nearest. Radius 1 gives count 9 and half 4: a sum
    // of 40 becomes 44 / 9 = 4, a sum of 41 becomes 45 / 9 = 5. The count is odd, so there are no
    // ties.
    const uint64_t half = (count - 1) / 2;
    for (int32_t y = 0; y < source.height; ++y) {
        if (y == 0) {
            // Fills the sums for the first window, adding to columns that must be zero on entry.
            // An edge row counts as often as the table names it.
            for (int32_t j = -radius; j <= radius; ++j) {
                const uint8_t* row = RowOf(source, rowOf[j]);
                for (int32_t x = 0; x < width; ++x) columns[x] += row[x];
            }
        } else {
            const uint8_t* in = RowOf(source, rowOf[y + radius]);
            const uint8_t* out = RowOf(source, rowOf[y - radius - 1]);
            // The difference may wrap below zero in unsigned arithmetic, but the sum comes out
            // right because the true total is never negative. The row leaving is read after its
            // output row may have been written, so source and destination must be separate
            // buffers.
            for (int32_t x = 0; x < width; ++x) columns[x] += uint64_t{in[x]} - out[x];
        }
        uint64_t accumulator = half;
        // The rounding term stays in the accumulator while the window slides, so it is added once
        // per row.
        for (int32_t i = -radius; i <= radius; ++i) accumulator += columns[columnOf[i]];
        uint8_t* target = RowOf(destination, y);
        for (int32_t x = 0;; ++x) {
            target[x] = static_cast<uint8_t>(accumulator / count);
            // Leaving before the slide keeps the index within the table, whose last entry is for
            // column width - 1 + radius. The test follows the first write, so the width must be at
            // least 1.
            if (x + 1 == width) break;
            accumulator += columns[columnOf[x + 1 + radius]] - columns[columnOf[x - radius]];
        }
    }
}

Status BlurInto(const Raster& source, const Raster& destination, int32_t radius,
                int32_t mirror) {
    auto* columns = static_cast<uint64_t*>(
        AllocateZeroedBytes(static_cast<std::size_t>(source.width) * sizeof(uint64_t)));
    if (columns == nullptr) return StatusOutOfMemory;
    Raster* columnTable = nullptr;
    Raster* rowTable = nullptr;
    const Status status = BuildBorderIndex(source.width, source.height, radius, radius, radius,
                                           radius, mirror, &columnTable, &rowTable);
    if (status == StatusOk) {
        // The tables begin at position -radius; moving the pointers on by radius lets BlurPlane
        // index them from -radius directly.
        BlurPlane(source, destination, radius,
                  reinterpret_cast<const int32_t*>(columnTable->data) + radius,
                  reinterpret_cast<const int32_t*>(rowTable->data) + radius, columns);
    }
    // A table that is still null is passed over, so success and failure share this clean-up.
    DestroyRaster(&columnTable);
    DestroyRaster(&rowTable);
    FreeBytes(columns);
    return status;
}

// floor(e / 255) for e in 0..65025, without a division.
uint8_t DivideBy255(uint32_t e) { return static_cast<uint8_t>(((e >> 8) + e + 1) >> 8); }

// The two weights add up to 255, so the sum stays within the 65025 that DivideBy255 accepts.
// Original 200, processed 100 and weight 25 give 46000 + 2500 = 48500, which becomes 190.
uint8_t Mix(uint8_t original, uint8_t processed, uint32_t weight) {
    return DivideBy255(original * (255 - weight) + processed * weight);
}

}  // namespace

// Follows the longer side and has no lower limit, unlike SmoothingRadius: 1000 x 830 gives 20, and
// sides below 50 give 0.
int32_t MaskBlurRadius(int32_t width, int32_t height) {
    return static_cast<int32_t>(std::max(width, height) * 0.02);
}

Status BoxBlur(const Raster* source, Raster* destination, int32_t radius, int32_t mirror) {
    if (AnyRasterMissing(source, destination)) return StatusNullArgument;
    if (!SameLayout(*source, *destination)) return StatusMismatch;
    if (radius < 1) return StatusOutOfRange;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;
    // A record without samples in its rows has nothing to blur.
    if (source->width < 1 || source->height < 1 || source->channels < 1) return StatusOutOfRange;

    // Only equal start addresses lead to the copy, so callers must not pass buffers that overlap
    // in part.
    if (source->data != destination->data) return BlurInto(*source, *destination, radius, mirror);
    Raster* copy = nullptr;
    Status status = CloneRaster(source, &copy);
    if (status == StatusOk) {
        // The copy may have a tighter stride than the caller's raster.
        status = BlurInto(*copy, *destination, radius, mirror);
    }
    // After a failed clone the pointer is null and this does nothing.
    DestroyRaster(&copy);
    return status;
}

Status BuildSkinMask(const Raster* source, Raster* mask) {
    if (AnyRasterMissing(source, mask)) return StatusNullArgument;
    if (source->width != mask->width || source->height != mask->height) return StatusMismatch;
    if (source->depth != DepthU8 || mask->depth != DepthU8 || source->channels != 3 ||
        mask->channels != 1) {
        return StatusUnsupported;
    }
    // A mask with no rows has no buffer to fill; its blur is refused below.
    if (mask->height > 0 && mask->stride > 0) {
        // Fills row tails too; the loop below then only has to raise the skin pixels.
        std::memset(mask->data, kNotSkin,
                    static_cast<std::size_t>(mask->stride) * static_cast<std::size_t>(mask->height));
    }
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* pixel = RowOf(*source, y);
        uint8_t* sample = RowOf(*mask, y);
        for (int32_t x = 0; x < source->width; ++x, pixel += 3) {
            if (IsSkin(pixel)) sample[x] = kSkin;
        }
    }
    // The blur turns the hard 25 / 255 steps into gradual weights, with edge samples repeated
    // beyond the border. When it refuses the radius, the mask is left filled but unblurred.
    return BoxBlur(mask, mask, MaskBlurRadius(source->width, source->height), 0);
}

// The destination must already hold the processed picture, since it is both an input and the
// result.
Status BlendByMask(const Raster* source, Raster* destination, const Raster* mask) {
    if (AnyRasterMissing(source, destination, mask)) return StatusNullArgument;
    if (source->width != destination->width || source->height != destination->height ||
        source->channels != destination->channels || mask->width != source->width ||
        mask->height != source->height) {
        return StatusMismatch;
    }
    if (source->depth != DepthU8 || destination->depth != DepthU8 || mask->depth != DepthU8 ||
        (source->channels != 1 && source->channels != 3) || mask->channels != 1) {
        return StatusUnsupported;
    }
    const int32_t channels = source->channels;
    for (int32_t y = 0; y < source->height; ++y) {
        const uint8_t* original = RowOf(*source, y);
        uint8_t* processed = RowOf(*destination, y);
        const uint8_t* weights = RowOf(*mask, y);
        for (int32_t x = 0; x < source->width; ++x) {
            const uint32_t w = weights[x];
            // A shortcut only: weight 255 would return the processed byte unchanged.
            if (channels == 3 && w == kSkin) continue;
            // All channels of a pixel share one mask weight.
            for (int32_t k = x * channels; k < (x + 1) * channels; ++k) {
                processed[k] = Mix(original[k], processed[k], w);
            }
        }
    }
    return StatusOk;
}

}  // namespace velumo
