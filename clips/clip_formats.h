// How the frames of a video file meet the video frames module: their pixel
// formats, colour matrix and range, and the encoder that a clip's result is
// written with.
#pragma once

#include "frames/yuv_frames.h"

#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace clips {

// The module's layout of a decoder's pixel format, 8-bit YUV only; the
// JPEG formats (yuvj*) are full range whatever the frame says.
struct FrameLayout {
    velumo_frames::YuvFormat format;
    bool alwaysFullRange;
};
std::optional<FrameLayout> LayoutOf(AVPixelFormat format);

// The frame's own matrix and range. A frame that names no matrix gets
// BT.709 when a side is longer than 720 pixels and BT.601 otherwise, as
// players guess it; limited range unless it says full.
velumo_frames::Colorimetry ColorimetryOf(const AVFrame& frame, const FrameLayout& layout);

// The frame as the module takes it: its planes in the order Y, U, V.
velumo_frames::YuvFrame FrameOf(const AVFrame& frame, const FrameLayout& layout);

// The encoder of a clip's video: the one named by `asked` (an encoder's
// name, or h264, hevc, vp9 or av1 for libx264, libx265, libvpx-vp9 and
// libsvtav1), otherwise the input's codec with those encoders (or ffv1),
// otherwise H.264 with libx264, VP9 with libvpx-vp9 where the container
// takes no H.264, and ffv1 last. Null with `reason` when there is none, or
// when the container cannot hold what it makes.
const AVCodec* ChooseEncoder(const std::optional<std::string>& asked, AVCodecID input,
                             const AVOutputFormat& container, std::string& reason);

// Whether the encoder refuses subsampled chroma of an odd size (libx264,
// libx265, libsvtav1); asked before it is opened, since libx264 leaks what
// a refused opening allocated.
bool NeedsEvenChroma(const AVCodec& encoder);

// Whether frames of this layout and size have chroma of an odd size.
bool HasOddChroma(velumo_frames::YuvFormat format, int width, int height);

// Text of a libav error code, e.g. "Invalid data found when processing input".
std::string ErrorText(int error);

}  // namespace clips
