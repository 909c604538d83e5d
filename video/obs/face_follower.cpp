#include "face_follower.h"

#include <exception>
#include <vector>

namespace velumo_obs {

Status FaceFollower::Prepare(uint32_t width, uint32_t height, video_format format, int32_t interval) {
    faces::TrackerSettings settings = tracker_.Settings();
    if (settings.interval != interval) {
        settings.interval = interval;
        if (faces::CheckTrackerSettings(settings) != StatusOk) return StatusOutOfRange;
        tracker_ = faces::FaceTracker(settings);
    }
    const Shape shape{width, height, format};
    if (shape_ != shape) Reset();
    shape_ = shape;
    return StatusOk;
}

Status FaceFollower::Step(const Raster& picture, velumo::PixelLayout layout, int32_t& found) {
    found = -1;
    try {
        if (!search_) search_ = std::make_unique<faces::BackgroundSearch>();
    } catch (const std::exception&) {  // no memory, or no thread to be had
        return StatusOutOfMemory;
    }
    return faces::TrackLiveFrame(tracker_, *search_, picture, layout, &found);
}

void FaceFollower::Reset() {
    if (!shape_) return;
    if (search_) {
        search_->Wait();
        std::vector<faces::FaceBox> stale;
        search_->Collect(stale);
    }
    tracker_.Reset();
    shape_.reset();
}

}  // namespace velumo_obs
