// The grey copy that faces are found in: the picture decimated by whole
// blocks to a long side of at most a chosen size, far cheaper than a
// general resize. Copy pixel (i, j) is the mean grey of the k x k block of
// source pixels that starts at (floor(i * L / T), floor(j * L / T)), where L
// is the picture's long side, T the copy's and k = floor(L / T).
#pragma once

#include "faces/face_box.h"
#include "velumo_core.h"

#include <cstdint>
#include <vector>

namespace faces {

struct GreyCopy {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // rows of width bytes
    int64_t sourceLongSide = 1;   // L
    int64_t copyLongSide = 1;     // T
};

// picture in layout (checked by the caller); T is the smaller of longSide
// and the picture's long side, so a small picture is copied at its size.
// Throws std::bad_alloc when the copy cannot be allocated.
GreyCopy DecimatedGrey(const Raster& picture, velumo::PixelLayout layout, int32_t longSide);

// A box of the copy, from (left, top) to (right, bottom) inclusive, in the
// picture's pixels and cut to the picture; zero area when nothing is left.
FaceBox BoxInPicture(const GreyCopy& copy, int64_t left, int64_t top, int64_t right, int64_t bottom,
                     int32_t width, int32_t height);

}  // namespace faces
