#include "repacked.h"

#include "operations.h"
#include "pixel_order.h"

#include <cstring>
#include <limits>

namespace velumo {

PackedColours::PackedColours(const Raster& picture, PixelLayout layout) {
    const int64_t rowBytes = int64_t{picture.width} * 3;
    const int64_t bytes = rowBytes * picture.height;
    if (rowBytes > std::numeric_limits<int32_t>::max() ||
        static_cast<uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) {
        return;
    }
    auto* pixels = static_cast<uint8_t*>(AllocateBytes(static_cast<std::size_t>(bytes)));
    if (pixels == nullptr) return;
    raster_ = Raster{picture.width, picture.height, static_cast<int32_t>(rowBytes), 3, DepthU8,
                     pixels, 0};
    const PixelOrder order = OrderOf(layout);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* from = RowOf(picture, y);
        uint8_t* to = RowOf(raster_, y);
        for (int32_t x = 0; x < picture.width; ++x, from += order.size, to += 3) {
            to[0] = from[order.blue];
            to[1] = from[1];
            to[2] = from[order.red];
        }
    }
}

PackedColours::~PackedColours() { FreeBytes(raster_.data); }

void PackedColours::Unpack(const Raster& source, Raster& picture, PixelLayout layout) const {
    const PixelOrder order = OrderOf(layout);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* from = RowOf(raster_, y);
        const uint8_t* original = RowOf(source, y);
        uint8_t* to = RowOf(picture, y);
        for (int32_t x = 0; x < picture.width; ++x, from += 3, to += order.size) {
            to[order.blue] = from[0];
            to[1] = from[1];
            to[order.red] = from[2];
            if (order.size == 4) to[3] = original[4 * x + 3];
        }
    }
}

}  // namespace velumo
