// Frames for the frei0r filter's tests: skin-coloured noise whose red,
// green and blue differ (swapped channels change the result), a patch that
// is not skin, and random fourth bytes; and the core's result on them.
#pragma once

#include "velumo_core.h"

#include <cstdint>
#include <vector>

using Frame = std::vector<uint8_t>;

// 4-byte pixels with the colour bytes in the order of `layout` (Bgrx or Rgbx).
Frame SkinFrame(int32_t width, int32_t height, velumo::PixelLayout layout, uint32_t seed);

struct Retouch {
    int32_t smoothLevel, whitenMethod, whitenLevel;
};

// The core's own result for a frame of 4-byte pixels without gaps.
Frame CoreResult(const Frame& frame, int32_t width, int32_t height, velumo::PixelLayout layout,
                 Retouch retouch);
