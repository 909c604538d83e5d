#include "imaging/orientation.h"

#include <cstring>

namespace imaging {

namespace {

// Where the source pixel of output row y starts, and how far apart the
// source pixels of that row lie, in bytes.
struct SourceWalk {
    std::ptrdiff_t start;
    std::ptrdiff_t step;
};

SourceWalk WalkOf(const Picture& picture, int orientation, int y) {
    const auto stride = static_cast<std::ptrdiff_t>(picture.stride);
    const std::ptrdiff_t lastColumn = 3 * std::ptrdiff_t{picture.width - 1};
    const std::ptrdiff_t lastRow = stride * (picture.height - 1);
    switch (orientation) {
        case 2: return {stride * y + lastColumn, -3};                 // mirrored left to right
        case 3: return {lastRow - stride * y + lastColumn, -3};       // turned half way
        case 4: return {lastRow - stride * y, 3};                     // mirrored top to bottom
        case 5: return {3 * std::ptrdiff_t{y}, stride};                // transposed
        case 6: return {lastRow + 3 * std::ptrdiff_t{y}, -stride};     // turned a quarter clockwise
        case 7: return {lastRow + lastColumn - 3 * std::ptrdiff_t{y}, -stride};  // transversed
        default: return {lastColumn - 3 * std::ptrdiff_t{y}, stride};  // 8: a quarter anticlockwise
    }
}

}  // namespace

bool TurnUpright(const Picture& picture, int orientation, Picture& turned, PixelBuffer& buffer,
                 bool& outOfMemory) {
    outOfMemory = false;
    if (orientation < 2 || orientation > 8) return false;
    const bool sideways = orientation >= 5;
    if (!Allocate(turned, buffer, sideways ? picture.height : picture.width,
                  sideways ? picture.width : picture.height)) {
        outOfMemory = true;
        return false;
    }
    for (int y = 0; y < turned.height; ++y) {
        const SourceWalk walk = WalkOf(picture, orientation, y);
        const uint8_t* in = picture.pixels + walk.start;
        uint8_t* out = turned.Row(y);
        for (int x = 0; x < turned.width; ++x, in += walk.step, out += 3) std::memcpy(out, in, 3);
    }
    return true;
}

}  // namespace imaging
