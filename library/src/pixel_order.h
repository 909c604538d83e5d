// Where the bytes of a pixel lie in each layout of the core's entry.
#pragma once

#include "velumo_core.h"

#include <cstdint>

namespace velumo {

inline constexpr int32_t kPixelLayoutCount = 4;

struct PixelOrder {
    int32_t blue;  // the byte of blue in a pixel; green is byte 1 in every layout
    int32_t red;
    int32_t size;  // bytes per pixel; byte 3 of a 4-byte pixel is copied, never changed
};

constexpr PixelOrder OrderOf(PixelLayout layout) {
    const bool blueFirst = layout == PixelLayout::Bgr || layout == PixelLayout::Bgrx;
    return PixelOrder{blueFirst ? 0 : 2, blueFirst ? 2 : 0, ChannelsOf(layout)};
}

}  // namespace velumo
