#include "faces/face_tracker.h"

#include "faces/face_retouch.h"
#include "faces/picture_format.h"
#include "faces/region.h"

#include <algorithm>
#include <cstring>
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

namespace {

bool AllFull(std::span<const TrackedFace> faces) {
    return std::all_of(faces.begin(), faces.end(), [](const TrackedFace& face) { return face.strength == 255; });
}

// One row of the window: the mix of the input and the default retouch
// through the scaled weights, by KeepRetouchInFaces' rounding rule.
void RemixRow(const uint8_t* input, const uint8_t* retouch, uint8_t* out, const uint8_t* weights, int32_t count,
              int32_t channels) {
    for (int32_t x = 0; x < count; ++x, input += channels, retouch += channels, out += channels) {
        const uint32_t w = weights[x];
        for (int32_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((input[c] * (255 - w) + retouch[c] * w + 127) / 255);
    }
}

// Pictures and boxes that KeepRetouchInFaces takes, of at least a pixel.
bool Remixable(const Raster* source, const Raster* retouched, velumo::PixelLayout layout,
               const std::vector<FaceBox>& boxes) {
    return source != nullptr && retouched != nullptr && source->data != nullptr && retouched->data != nullptr &&
           source->width == retouched->width && source->height == retouched->height &&
           source->channels == retouched->channels && retouched->depth == DepthU8 &&
           CheckFormat(*source, layout) == StatusOk && source->width > 0 && source->height > 0 &&
           BoxesProblem(source->width, source->height, boxes).empty();
}

Status KeepFadedRetouch(const Raster& source, Raster& retouched, velumo::PixelLayout layout,
                        std::span<const TrackedFace> faces, const std::vector<FaceBox>& boxes) {
    const RegionWindow window = WindowOf(boxes, source.width, source.height);
    const std::size_t channels = std::size_t(source.channels);
    const std::size_t rowBytes = std::size_t(window.width) * channels;
    // The default retouch inside the window, kept before KeepRetouchInFaces
    // mixes it through the full weights (and copies the input outside).
    std::vector<uint8_t> retouch(rowBytes * std::size_t(window.height));
    for (int32_t j = 0; j < window.height; ++j) {
        std::memcpy(retouch.data() + std::size_t(j) * rowBytes,
                    retouched.data + std::size_t(window.y + j) * retouched.stride + std::size_t(window.x) * channels,
                    rowBytes);
    }
    const Status kept = KeepRetouchInFaces(&source, &retouched, layout, boxes);
    if (kept != StatusOk) return kept;
    std::vector<uint8_t> weights(std::size_t(window.width));
    for (int32_t j = 0; j < window.height; ++j) {
        const int32_t y = window.y + j;
        for (int32_t i = 0; i < window.width; ++i) weights[std::size_t(i)] = TrackedWeightAt(faces, window.x + i, y);
        const std::size_t offset = std::size_t(window.x) * channels;
        RemixRow(source.data + std::size_t(y) * source.stride + offset, retouch.data() + std::size_t(j) * rowBytes,
                 retouched.data + std::size_t(y) * retouched.stride + offset, weights.data(), window.width,
                 source.channels);
    }
    return StatusOk;
}

}  // namespace

Status KeepRetouchInTrackedFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                                 std::span<const TrackedFace> faces) {
    for (const TrackedFace& face : faces) {
        if (face.strength < 0 || face.strength > 255) return StatusOutOfRange;
    }
    try {
        std::vector<FaceBox> boxes;
        for (const TrackedFace& face : faces) boxes.push_back(face.box);
        // Whatever KeepRetouchInFaces refuses, it refuses before it writes.
        if (AllFull(faces) || !Remixable(source, retouched, layout, boxes)) {
            return KeepRetouchInFaces(source, retouched, layout, boxes);
        }
        return KeepFadedRetouch(*source, *retouched, layout, faces, boxes);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
}

}  // namespace faces
