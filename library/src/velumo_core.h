// The core's own entry, for the programs and plug-ins that link the library
// statically: every pixel layout that their hosts hand over, read and
// written in place, and a thread count for each call. The shared library
// exports Velumo() alone, which keeps three-channel B,G,R pictures.
#pragma once

#include "velumo.h"

#include <cstdint>

namespace velumo {

// How the samples of a pixel lie in memory. The colour samples of every
// layout get exactly the bytes that a B,G,R call on the same colours gets;
// the fourth byte of Bgrx and Rgbx (alpha or padding: BGRA, BGRx, RGBA,
// RGBx) is copied from source to destination unchanged.
enum class PixelLayout : int32_t { Bgr, Rgb, Bgrx, Rgbx };

// The `channels` that a raster of the layout carries.
constexpr int32_t ChannelsOf(PixelLayout layout) {
    return layout == PixelLayout::Bgr || layout == PixelLayout::Rgb ? 3 : 4;
}

// A call's `threads`, the caller's own included: this many at most, or
// kThreadsDefault for VELUMO_THREADS when the environment sets it and every
// CPU that the process may use when it does not. All calls of a process
// share one set of helper threads, never more than the process may use (or
// than VELUMO_THREADS names, when that is more), started as calls ask for
// them, so several callers at once are not oversubscribed.
inline constexpr int32_t kThreadsDefault = 0;

// Velumo()'s checks in their order and its statuses, with channels equal to
// ChannelsOf(layout) where Velumo() asks for 3: null records or pixels
// (StatusNullArgument), records that disagree (StatusMismatch), a layout
// outside PixelLayout (StatusOutOfRange), a channel count not the layout's
// (StatusUnsupported), the levels and method (StatusOutOfRange), then a
// negative thread count (StatusOutOfRange). The destination may alias the
// source in every way that Velumo() allows.
Status RetouchPixels(const Raster* source, Raster* destination, PixelLayout layout,
                     int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                     int32_t threads);

}  // namespace velumo
