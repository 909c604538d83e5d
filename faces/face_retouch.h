// The face-aware retouch: the default retouch inside the faces' region,
// the input's own bytes outside it. With R the region weight (region.h),
// every colour sample is
//   floor((input * (255 - R) + retouched * R + 127) / 255),
// the nearest integer to the mix: the input's byte where R is 0, the
// default retouch's byte where R is 255. The fourth byte of four-byte
// layouts is the input's. No boxes, no change: the result is the input.
#pragma once

#include "faces/face_box.h"
#include "velumo_core.h"

#include <span>

namespace faces {

// retouched holds the default retouch of source (same size and layout);
// afterwards it holds the face-aware result. The two may be one raster but
// must not overlap otherwise. Checks, in this order: null
// records or pixels (StatusNullArgument), sizes or channels that differ
// (StatusMismatch), a layout outside PixelLayout (StatusOutOfRange),
// channels not the layout's or a depth other than DepthU8
// (StatusUnsupported), boxes that
// BoxesProblem refuses (StatusOutOfRange). StatusOutOfMemory when the
// weight plane cannot be allocated; retouched is then unchanged.
Status KeepRetouchInFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                          std::span<const FaceBox> boxes);

// The same with each box's weight scaled by its strength, one of 0..255 per
// box (BuildRegionWeight in region.h); no strengths: all 255. A strength
// out of range, or a count other than the boxes', is StatusOutOfRange,
// checked with the boxes.
Status KeepRetouchInFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                          std::span<const FaceBox> boxes, std::span<const int32_t> strengths);

// The whole face-aware retouch: the core's RetouchPixels, then
// KeepRetouchInFaces. Checks: null records or pixels (StatusNullArgument),
// boxes that BoxesProblem refuses (StatusOutOfRange), then RetouchPixels'
// own; nothing is written when one fails. destination may alias source.
Status RetouchFaces(const Raster* source, Raster* destination, velumo::PixelLayout layout,
                    int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel, int32_t threads,
                    std::span<const FaceBox> boxes);

}  // namespace faces
