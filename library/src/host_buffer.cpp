// The records that hosts build over their own buffers, checked once here.
#include "operations.h"
#include "velumo_core.h"

#include <limits>

namespace velumo {
namespace {

constexpr int64_t kLargestField = std::numeric_limits<int32_t>::max();

bool IsLayout(PixelLayout layout) {
    const auto value = static_cast<int32_t>(layout);
    return value >= static_cast<int32_t>(PixelLayout::Bgr) &&
           value <= static_cast<int32_t>(PixelLayout::Rgbx);
}

bool FitsField(int64_t value) { return value >= 0 && value <= kLargestField; }

// Whether `bufferBytes` reach the end of the last row's pixels; every
// operand is below 2^31, so the products fit 64 bits.
bool HoldsRows(std::size_t bufferBytes, int64_t height, int64_t stride, int64_t rowBytes) {
    if (height == 0 || rowBytes == 0) return true;
    const auto needed = static_cast<uint64_t>((height - 1) * stride + rowBytes);
    return needed <= uint64_t{bufferBytes};
}

}  // namespace

Status RasterOverBuffer(uint8_t* pixels, std::size_t bufferBytes, int64_t width, int64_t height,
                        int64_t stride, PixelLayout layout, Raster* raster) {
    if (raster == nullptr || pixels == nullptr) return StatusNullArgument;
    if (!IsLayout(layout)) return StatusOutOfRange;
    const int32_t channels = ChannelsOf(layout);
    if (!FitsField(width) || !FitsField(height) || !FitsField(stride)) return StatusOutOfRange;
    const int64_t rowBytes = width * channels;
    if (rowBytes > stride || !HoldsRows(bufferBytes, height, stride, rowBytes)) {
        return StatusOutOfRange;
    }
    *raster = Raster{static_cast<int32_t>(width), static_cast<int32_t>(height),
                     static_cast<int32_t>(stride), channels, DepthU8, pixels, 0};
    return StatusOk;
}

bool WorkingPlanesFit(int64_t width, int64_t height) {
    return FitsField(width) && FitsField(height) &&
           CreatedStride(static_cast<int32_t>(width), static_cast<int32_t>(height), 1, DepthU8) != 0;
}

}  // namespace velumo
