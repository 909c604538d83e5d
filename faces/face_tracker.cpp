#include "faces/face_tracker.h"

#include "faces/face_retouch.h"
#include "faces/region.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace faces {

namespace {

bool Within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// The nearest integer to numerator / denominator (denominator > 0), halves
// away from zero.
int32_t RoundedQuotient(int64_t numerator, int64_t denominator) {
    const int64_t half = denominator / 2;
    return static_cast<int32_t>(numerator >= 0 ? (numerator + half) / denominator
                                               : -((-numerator + half) / denominator));
}

int32_t GlideStep(int32_t current, int32_t target, int32_t remaining) {
    return current + RoundedQuotient(int64_t{target} - current, remaining);
}

int64_t DoubledCentre(int32_t start, int32_t size) { return 2 * int64_t{start} + size; }

// Twice the distance, squared, between two boxes' centres.
int64_t CentreDistance(const FaceBox& a, const FaceBox& b) {
    const int64_t dx = DoubledCentre(a.x, a.width) - DoubledCentre(b.x, b.width);
    const int64_t dy = DoubledCentre(a.y, a.height) - DoubledCentre(b.y, b.height);
    return dx * dx + dy * dy;
}

// A detection continues a track when its centre lies within the track's
// width of the track's centre: faces move less than that from one
// detection to the next, and two faces are at least that far apart.
bool Continues(const FaceBox& track, const FaceBox& found) {
    const int64_t reach = 2 * int64_t{std::max(track.width, track.height)};
    return CentreDistance(track, found) < reach * reach;
}

}  // namespace

Status CheckTrackerSettings(const TrackerSettings& settings) {
    const bool valid = Within(settings.interval, 1, kMaxInterval) &&
                       Within(settings.longSide, kMinLongSide, kMaxLongSide) &&
                       Within(settings.holdFrames, 0, kMaxHoldFrames) &&
                       Within(settings.fadeFrames, 1, kMaxHoldFrames);
    return valid ? StatusOk : StatusOutOfRange;
}

FaceTracker::FaceTracker(const TrackerSettings& settings)
    : settings_(CheckTrackerSettings(settings) == StatusOk ? settings : TrackerSettings{}) {
    // Room for every face up front: a step allocates before it changes
    // anything, and never after.
    tracks_.reserve(std::size_t{kMaxFaces});
    faces_.reserve(std::size_t{kMaxFaces});
}

void FaceTracker::Reset() {
    frame_ = 0;
    tracks_.clear();
    faces_.clear();
}

// Pairs detections with tracks, nearest pairs first (ties in the order of
// tracks, then of detections); unpaired detections start new tracks.
void FaceTracker::Match(const std::vector<FaceBox>& found) {
    std::vector<std::tuple<int64_t, std::size_t, std::size_t>> pairs;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        for (std::size_t d = 0; d < found.size(); ++d) {
            if (Continues(tracks_[t].target, found[d])) {
                pairs.emplace_back(CentreDistance(tracks_[t].target, found[d]), t, d);
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> trackTaken(tracks_.size()), foundTaken(found.size());
    for (const auto& [distance, t, d] : pairs) {
        if (trackTaken[t] || foundTaken[d]) continue;
        trackTaken[t] = foundTaken[d] = true;
        tracks_[t] = Track{found[d], 0};
    }
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        if (!trackTaken[t]) ++tracks_[t].framesLost;
    }
    for (std::size_t d = 0; d < found.size(); ++d) {
        if (foundTaken[d] || tracks_.size() >= std::size_t{kMaxFaces}) continue;
        tracks_.push_back(Track{found[d], 0});
        faces_.push_back(TrackedFace{found[d], 255});
    }
}

// Each box a step closer to its track's target, on a course that would
// reach it an interval after the next detection is due.
void FaceTracker::Glide() {
    const int32_t remaining = 2 * settings_.interval - static_cast<int32_t>(frame_ % settings_.interval);
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        FaceBox& box = faces_[i].box;
        const FaceBox& target = tracks_[i].target;
        box = FaceBox{GlideStep(box.x, target.x, remaining), GlideStep(box.y, target.y, remaining),
                      GlideStep(box.width, target.width, remaining), GlideStep(box.height, target.height, remaining)};
    }
}

// Strengths from the frames each face has been lost; faded faces dropped.
void FaceTracker::Age() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const int64_t left = int64_t{settings_.holdFrames} + settings_.fadeFrames - tracks_[i].framesLost;
        if (left <= 0) continue;
        faces_[i].strength = static_cast<int32_t>(std::min<int64_t>(255, 255 * left / settings_.fadeFrames));
        tracks_[kept] = tracks_[i];
        faces_[kept] = faces_[i];
        ++kept;
    }
    tracks_.resize(kept);
    faces_.resize(kept);
}

void FaceTracker::Step(const std::vector<FaceBox>* found) {
    // A frame without a detection is a frame more for every lost face.
    for (Track& track : tracks_) {
        if (track.framesLost > 0 && found == nullptr) ++track.framesLost;
    }
    if (found != nullptr) Match(*found);
    Glide();
    Age();
    ++frame_;
}

Status TrackFrame(FaceTracker& tracker, FaceDetector& detector, const Raster* frame, velumo::PixelLayout layout,
                  int32_t* found) {
    if (found != nullptr) *found = -1;
    try {
        if (!tracker.DetectionDue()) {
            tracker.Step(nullptr);
            return StatusOk;
        }
        std::vector<FaceBox> boxes;
        const Status searched = detector.Find(frame, layout, tracker.Settings().longSide, boxes);
        if (searched != StatusOk) return searched;
        tracker.Step(&boxes);
        if (found != nullptr) *found = static_cast<int32_t>(boxes.size());
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

uint8_t TrackedWeightAt(std::span<const TrackedFace> faces, int32_t px, int32_t py) {
    uint8_t weight = 0;
    for (const TrackedFace& face : faces) {
        const int32_t scaled = (BoxWeightAt(face.box, px, py) * face.strength + 127) / 255;
        weight = std::max(weight, static_cast<uint8_t>(scaled));
    }
    return weight;
}

Status KeepRetouchInTrackedFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                                 std::span<const TrackedFace> faces) {
    try {
        std::vector<FaceBox> boxes;
        std::vector<int32_t> strengths;
        for (const TrackedFace& face : faces) {
            boxes.push_back(face.box);
            strengths.push_back(face.strength);
        }
        return KeepRetouchInFaces(source, retouched, layout, boxes, strengths);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
}

}  // namespace faces
