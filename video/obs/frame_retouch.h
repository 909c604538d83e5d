// A filter instance's retouch of OBS frames in place: 4-byte and 3-byte RGB
// frames through the core directly, YUV frames through the video frames
// module, with the frame's own matrix and range. A frame that cannot be
// retouched is left exactly as it came.
#pragma once

#include "frames/yuv_retouch.h"

#include <obs.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velumo_obs {

using RetouchSettings = velumo_frames::RetouchLevels;

// A working buffer, grown only when a larger frame comes and never cleared:
// every byte is written before it is read.
class WorkingRows {
public:
    // At least `bytes` bytes, or null when the memory cannot be had.
    uint8_t* Reserve(std::size_t bytes);

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_ = 0;
};

class FrameRetoucher {
public:
    // Nothing when the frame was retouched; otherwise why it was left
    // unchanged, for the log.
    std::optional<std::string> Retouch(obs_source_frame& frame, const RetouchSettings& settings);

private:
    std::optional<std::string> RetouchRgb(obs_source_frame& frame, const RetouchSettings& settings);
    std::optional<std::string> RetouchYuv(obs_source_frame& frame, const RetouchSettings& settings);

    // The core's result for RGB frames, kept from frame to frame.
    WorkingRows retouched_;
    velumo_frames::YuvRetoucher yuv_;
};

}  // namespace velumo_obs
