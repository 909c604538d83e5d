// The face-aware result of a YUV frame, mixed in the frame's own samples so
// that nothing away from the faces passes through a conversion: every byte
// of every plane is
//   floor((input * (255 - R) + retouched * R + 127) / 255)
// with R the tracked faces' region weight (faces/face_tracker.h) at the
// pixels the byte belongs to. A luma byte belongs to its pixel; a chroma
// byte, shared by two or four pixels, takes the smallest of their weights.
// So a pixel outside the faces' region keeps every byte of its own, and a
// pixel well inside a face (its neighbours inside too) gets the default
// retouch's bytes.
#pragma once

#include "faces/face_tracker.h"
#include "frames/yuv_frames.h"

#include <cstdint>
#include <span>

namespace velumo_obs {

// The bytes of a row of pixels in a plane of the format, and the plane's
// rows, for a frame of the given width or height.
int32_t PlaneRowBytes(velumo_frames::YuvFormat format, int plane, int32_t width);
int32_t PlaneRows(velumo_frames::YuvFormat format, int plane, int32_t height);

// frame holds the input and afterwards the mix with retouched, its default
// retouch (same format and size; strides may differ), mixed in bands of
// rows on at most `threads` threads (velumo::RunOnHelperThreads).
// StatusOutOfRange for faces that KeepRetouchInTrackedFaces refuses,
// StatusOutOfMemory when the weights cannot be had; the frame is unchanged
// then.
Status KeepYuvRetouchInFaces(const velumo_frames::YuvFrame& retouched, const velumo_frames::YuvFrame& frame,
                             std::span<const faces::TrackedFace> tracked, int32_t threads);

}  // namespace velumo_obs
