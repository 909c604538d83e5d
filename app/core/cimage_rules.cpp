#include "cimage_rules.h"

#include <algorithm>
#include <limits>

namespace tessivane {

namespace {

int32_t Negated(int32_t value) {
    return value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                         : -value;
}

// One axis: a size of 0 stands for the buffer's own, a negative source size
// mirrors the draw.
void NormaliseAxis(int32_t& destinationSize, int32_t& sourceOrigin, int32_t& sourceSize,
                   int32_t bufferSize) {
    if (destinationSize == 0) destinationSize = bufferSize;
    sourceOrigin = std::max(sourceOrigin, 0);
    if (sourceSize == 0) {
        sourceSize = bufferSize;
    } else if (sourceSize < 0) {
        sourceSize = Negated(sourceSize);
        destinationSize = Negated(destinationSize);
    }
}

}  // namespace

std::optional<int32_t> RowStride(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const int64_t stride = (int64_t{width} * kBytesPerPixel + 3) & ~int64_t{3};
    // Divided rather than multiplied: the product of two large sides does not
    // fit 64 bits.
    if (stride > std::numeric_limits<int32_t>::max() / height) return std::nullopt;
    return static_cast<int32_t>(stride);
}

StretchRectangles NormalisedRender(StretchRectangles requested, int32_t bufferWidth,
                                   int32_t bufferHeight) {
    Rect& destination = requested.destination;
    Rect& source = requested.source;
    NormaliseAxis(destination.width, source.left, source.width, bufferWidth);
    NormaliseAxis(destination.height, source.top, source.height, bufferHeight);
    return requested;
}

}  // namespace tessivane
