// Where the face-aware retouch promises its two extremes for a box: the
// input's bytes outside the box widened by half its width to either side,
// half its height above and one and a half heights below, and the default
// retouch's bytes in the box's middle half. Pixel centres on the edges of
// the middle half count as inside it. Shared by the face module's tests and
// the front ends' checks that need no test framework.
#pragma once

#include "faces/face_box.h"

#include <cstdint>

// In doubled coordinates: pixel centre 2x + 1 against the widened box's edges.
inline bool OutsideBounds(const faces::FaceBox& box, int32_t x, int32_t y) {
    const int64_t cx = 2 * int64_t{x} + 1, cy = 2 * int64_t{y} + 1;
    return cx <= 2 * int64_t{box.x} - box.width || cx >= 2 * int64_t{box.x} + 3 * int64_t{box.width} ||
           cy <= 2 * int64_t{box.y} - box.height || cy >= 2 * int64_t{box.y} + 5 * int64_t{box.height};
}

// In quadrupled coordinates: pixel centre 4x + 2 against the middle half's edges.
inline bool InMiddleHalf(const faces::FaceBox& box, int32_t x, int32_t y) {
    const int64_t cx = 4 * int64_t{x} + 2, cy = 4 * int64_t{y} + 2;
    return cx >= 4 * int64_t{box.x} + box.width && cx <= 4 * int64_t{box.x} + 3 * int64_t{box.width} &&
           cy >= 4 * int64_t{box.y} + box.height && cy <= 4 * int64_t{box.y} + 3 * int64_t{box.height};
}
