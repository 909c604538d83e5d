// The pictures the face module reads: any of the core's pixel layouts with
// the layout's channel count, in bytes.
#pragma once

#include "velumo_core.h"

namespace faces {

inline bool KnownLayout(velumo::PixelLayout layout) {
    return layout == velumo::PixelLayout::Bgr || layout == velumo::PixelLayout::Rgb ||
           layout == velumo::PixelLayout::Bgrx || layout == velumo::PixelLayout::Rgbx;
}

// The core's order and statuses: a layout outside PixelLayout
// (StatusOutOfRange), then channels not the layout's or a depth other than
// DepthU8 (StatusUnsupported).
inline Status CheckFormat(const Raster& picture, velumo::PixelLayout layout) {
    if (!KnownLayout(layout)) return StatusOutOfRange;
    return picture.channels == velumo::ChannelsOf(layout) && picture.depth == DepthU8 ? StatusOk : StatusUnsupported;
}

}  // namespace faces
