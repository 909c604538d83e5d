// A filter instance's retouch of OBS frames in place: 4-byte and 3-byte RGB
// frames through the core directly, YUV frames through the video frames
// module, with the frame's own matrix and range. A frame that cannot be
// retouched is left exactly as it came. In the face-aware mode the retouch
// is kept to the faces followed through the frames: RGB frames mixed by the
// face module, YUV frames in their own samples (yuv_face_mix.h), searched
// on the frame converted to B,G,R.
#pragma once

#include "face_follower.h"
#include "frames/yuv_retouch.h"

#include <obs.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velumo_obs {

using RetouchSettings = velumo_frames::RetouchLevels;

// The face-aware mode's request for a frame, and what came of its search.
struct FaceRequest {
    int32_t interval;  // frames from one search to the next
    // The faces found by the search whose boxes the frame took, or -1.
    int32_t found = -1;
};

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
    // unchanged, for the log. With faces, face-aware; without, the faces
    // followed so far are forgotten.
    std::optional<std::string> Retouch(obs_source_frame& frame, const RetouchSettings& settings,
                                       FaceRequest* faces = nullptr);

private:
    std::optional<std::string> RetouchRgb(obs_source_frame& frame, const RetouchSettings& settings,
                                          FaceRequest* faces);
    std::optional<std::string> RetouchYuv(obs_source_frame& frame, const RetouchSettings& settings,
                                          FaceRequest* faces);
    std::optional<std::string> RetouchYuvFaces(const velumo_frames::YuvFrame& frame,
                                               const RetouchSettings& settings, FaceRequest& faces);
    // The frame as B,G,R rows for the search.
    Status SearchedPicture(const velumo_frames::YuvFrame& frame, int32_t threads, Raster& picture);

    // The core's result for RGB frames, kept from frame to frame.
    WorkingRows retouched_;
    velumo_frames::YuvRetoucher yuv_;
    // For face-aware YUV frames: the default retouch's planes, and the
    // B,G,R rows that are searched.
    WorkingRows retouchedPlanes_, searched_;
    velumo_frames::YuvConverter searchConverter_;
    FaceFollower faces_;
};

}  // namespace velumo_obs
