// The region weight R (0..255) of the face-aware retouch: how much of the
// default retouch each pixel takes, built in integers from the face boxes.
//
// For a box (x, y, w, h) and the pixel (px, py), with
//   dx = 2px + 1 - 2x - w and dy = 2py + 1 - 2y - h
// (twice the offset of the pixel's centre from the box's centre), R is the
// larger of two shapes:
// - the face, an ellipse with semi-axes 0.9 w and h around the box's
//   centre: with t2 = fu + fv, where
//     fu = floor(25 * 65536 * dx^2 / (81 w^2)) and fv = floor(16384 * dy^2 / h^2)
//   (t^2 of the ellipse in 1/65536), face = 0 when t2 >= 65536, otherwise
//   min(255, floor(2550 * (65536 - t2) / (7 * 65536))): 255 out to
//   t^2 = 0.3, falling linearly in t^2 to 0 at the ellipse;
// - the neck, below the box's centre (dy >= 0 only): the smaller of
//     columns: clamp(floor(255 * (11w - 10|dx|) / (5w)), 0, 255)
//     rows:    clamp(floor(1275 * (4h - dy) / (6h)), 0, 255)
//   that is 255 to 0.3 w either side of the centre line, falling to 0 at
//   0.55 w, and 255 down to 1.4 h below the centre, falling to 0 at 2 h.
// Over several boxes R is the largest of their weights.
//
// So R is 255 over the middle half of every box and 0 outside the box
// widened by half its width on each side and reaching from half its height
// above it to one and a half heights below it.
#pragma once

#include "faces/face_box.h"
#include "velumo.h"

#include <cstdint>
#include <span>
#include <vector>

namespace faces {

// A rectangle of the picture's pixels, held as a box is.
using RegionWindow = FaceBox;

// The smallest window of a width x height picture outside which R is 0 for
// these boxes (the boxes' reaches, from one box size before each to two
// across and three down); empty when no box reaches into the picture.
RegionWindow WindowOf(std::span<const FaceBox> boxes, int32_t width, int32_t height);

// Fills plane, a one-channel DepthU8 raster of the window's size, with R at
// the window's pixels (plane pixel (i, j) is picture pixel (window.x + i,
// window.y + j)) for boxes that BoxesProblem accepts. StatusOutOfMemory
// when the working tables cannot be allocated, with the plane's content
// undefined.
Status BuildRegionWeight(std::span<const FaceBox> boxes, const RegionWindow& window, Raster* plane);

// The same with each box's weight scaled by its strength (0..255, one per
// box): the plane holds the largest over the boxes of
// floor((R_box * strength + 127) / 255). No strengths: all 255.
Status BuildRegionWeight(std::span<const FaceBox> boxes, std::span<const int32_t> strengths,
                         const RegionWindow& window, Raster* plane);

// The same row by row, for a caller that uses each row at once and needs
// no plane: the boxes' tables and one row of working memory.
class RegionRows {
public:
    // For boxes that BoxesProblem accepts and strengths as above. Throws
    // std::bad_alloc when the tables cannot be allocated.
    RegionRows(std::span<const FaceBox> boxes, std::span<const int32_t> strengths, const RegionWindow& window);
    ~RegionRows();
    RegionRows(const RegionRows&) = delete;
    RegionRows& operator=(const RegionRows&) = delete;

    // R over the window's columns of picture row py, one of the window's
    // rows: weights[i] for column window.x + i.
    void Row(int32_t py, uint8_t* weights);

private:
    struct Box;

    RegionWindow window_;
    std::vector<Box> boxes_;
    std::vector<uint8_t> scratch_;
};

// One box's weight at one pixel, as above: the plain form of the rule, for
// checks and for callers that need a few pixels only.
uint8_t BoxWeightAt(const FaceBox& box, int32_t px, int32_t py);

}  // namespace faces
