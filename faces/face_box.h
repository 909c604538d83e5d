// A face's box in the picture's own pixels, and the rules a set of boxes
// must meet before a face-aware retouch takes it. Boxes are the one input
// of that retouch that is not exact, so front ends report them and take
// them back to give the same bytes again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace faces {

struct FaceBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// At most this many boxes in one picture.
inline constexpr int32_t kMaxFaces = 256;
// At most this many pixels across or down a box.
inline constexpr int32_t kMaxFaceSide = 1 << 15;

// Why the boxes cannot be used on a width x height picture, or empty when
// they can: more than kMaxFaces boxes, a box without area, a side above
// kMaxFaceSide, or a box that does not meet the picture. A box that meets
// the picture only in part is taken, its region cut at the picture's edges;
// boxes may overlap.
std::string BoxesProblem(int32_t width, int32_t height, std::span<const FaceBox> boxes);

// "x,y,w,h", as the command line takes and the report gives it.
std::string BoxText(const FaceBox& box);

}  // namespace faces
