// The rules every toolkit's picture buffer follows whatever draws it: the
// length of its rows and the arguments of its scaled draw.
#pragma once

#include "view_geometry.h"

#include <cstdint>
#include <optional>

namespace tessivane {

// Blue, green, red.
constexpr int32_t kBytesPerPixel = 3;

// The row length in bytes of a width x height picture: 3 bytes per pixel
// rounded up to whole 32-bit words. No value for a size that is not positive
// or whose bytes do not fit a 32-bit signed count.
std::optional<int32_t> RowStride(int32_t width, int32_t height);

// A destination rectangle and the source rectangle drawn into it.
struct StretchRectangles {
    Rect destination;
    Rect source;
    bool operator==(const StretchRectangles&) const = default;
};

// The rectangles a draw from a buffer of bufferWidth x bufferHeight really
// uses. A destination or source size of 0 stands for the buffer's own; a
// negative source origin is taken as 0; a negative source size is made
// positive and the destination size negated, which draws the picture
// mirrored along that axis. Negating the most negative 32-bit value gives
// the most positive one.
StretchRectangles NormalisedRender(StretchRectangles requested, int32_t bufferWidth,
                                   int32_t bufferHeight);

}  // namespace tessivane
