// The faces followed through one filter's frames for the face-aware mode:
// the face module's tracker, fed by searches on a helper thread. OBS shows
// every frame as it comes, so its video thread never waits for a search:
// a frame that is due hands a copy of itself to the helper and goes on,
// and a later frame takes the boxes (faces/background_search.h).
#pragma once

#include "faces/background_search.h"
#include "faces/face_tracker.h"
#include "velumo_core.h"

#include <obs.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velumo_obs {

class FaceFollower {
public:
    // Readies the tracker for a frame: a frame of another size or format
    // than the last starts the faces again, and a new interval the
    // tracking. StatusOutOfRange for an interval outside
    // 1..faces::kMaxInterval.
    Status Prepare(uint32_t width, uint32_t height, video_format format, int32_t interval);

    // Whether the next Step hands its picture to the search.
    bool SearchDue() const { return tracker_.DetectionDue(); }

    // One frame on: the boxes of a search that has finished reach the
    // tracker, and picture (any layout; read only when SearchDue()) goes to
    // the helper. found is the number of faces of the search whose boxes
    // this frame took, or -1. StatusOutOfMemory when the tracker or the
    // helper cannot be had.
    Status Step(const Raster& picture, velumo::PixelLayout layout, int32_t& found);

    std::span<const faces::TrackedFace> Faces() const { return tracker_.Faces(); }

    // Forgets every face, once a search still running has ended: its boxes
    // are of frames before.
    void Reset();

private:
    struct Shape {
        uint32_t width, height;
        video_format format;
        bool operator==(const Shape&) const = default;
    };

    faces::FaceTracker tracker_;
    // Made with the first face-aware frame.
    std::unique_ptr<faces::BackgroundSearch> search_;
    std::optional<Shape> shape_;
};

}  // namespace velumo_obs
