// Faces that stay steady through a video: detection every few frames on a
// small copy, the boxes carried and smoothed in between, and a face that
// is no longer found held for a while, then faded out.
//
// All of it is integer arithmetic on the frame count and the detections,
// so a stream's result depends only on its frames and the settings when
// the detection runs in step with them (TrackFrame). A live host may run
// the detector elsewhere and hand its boxes to a later Step instead.
//
// On every frame each box glides towards the newest detection of its face:
// every coordinate moves by (target - current) / remaining, rounded to the
// nearest (halves away from zero), where remaining counts the frames until
// an interval after the next detection is due (interval + 1 to 2 interval).
// A face that moves steadily so moves its box by its own speed on every
// frame, about one and a half intervals behind it; the detector's boxes,
// which step by several pixels at a time as the face moves (the search's
// grid), are spread over two intervals, so the box never jumps.
//
// A face found for the first time appears at once with its full weight. A
// face that a detection does not find keeps its box and its full weight for
// holdFrames frames, then its strength s falls on each of the next
// fadeFrames frames, s = floor(255 * left / fadeFrames) with left the
// frames of the fade still to come, and the face is dropped at 0.
#pragma once

#include "faces/detector.h"
#include "faces/face_box.h"
#include "velumo_core.h"

#include <cstdint>
#include <span>
#include <vector>

namespace faces {

struct TrackerSettings {
    int32_t interval = 5;              // frames from one detection to the next
    int32_t longSide = kVideoLongSide; // of the copy that is searched
    int32_t holdFrames = 15;           // a lost face keeps its full weight
    int32_t fadeFrames = 15;           // then fades out over these
};

inline constexpr int32_t kMaxInterval = 1000;
inline constexpr int32_t kMaxHoldFrames = 100000;

// StatusOutOfRange unless interval is 1..kMaxInterval, longSide
// kMinLongSide..kMaxLongSide, holdFrames 0..kMaxHoldFrames and fadeFrames
// 1..kMaxHoldFrames.
Status CheckTrackerSettings(const TrackerSettings& settings);

// A face as the retouch takes it: its box and the strength (0..255) that
// scales its region weight.
struct TrackedFace {
    FaceBox box;
    int32_t strength = 255;
    friend bool operator==(const TrackedFace&, const TrackedFace&) = default;
};

class FaceTracker {
public:
    // Settings that CheckTrackerSettings refuses are not taken: the
    // defaults are used instead, so check them first.
    explicit FaceTracker(const TrackerSettings& settings = {});

    const TrackerSettings& Settings() const { return settings_; }

    // Whether the next Step is a detection frame: the first frame, and every
    // interval-th after it.
    bool DetectionDue() const { return frame_ % settings_.interval == 0; }

    // One frame on. found holds the boxes of a detection that is handed in
    // at this frame, or is null when there is none; in step with the frames
    // it is handed in exactly when DetectionDue() was true. Throws
    // std::bad_alloc, with the tracker as it was, when pairing faces
    // cannot get its memory.
    void Step(const std::vector<FaceBox>* found);

    // The faces of the frame after the last Step, in the order they were
    // first found.
    std::span<const TrackedFace> Faces() const { return faces_; }

    // Back to the state before the first frame (a new stream, or a frame
    // of another size).
    void Reset();

private:
    struct Track {
        FaceBox target;
        int32_t framesLost = 0;
    };

    void Match(const std::vector<FaceBox>& found);
    void Glide();
    void Age();

    TrackerSettings settings_;
    int64_t frame_ = 0;
    std::vector<Track> tracks_;
    std::vector<TrackedFace> faces_;  // one per track, same order
};

// In step with the frames: searches frame with detector when the tracker's
// detection is due, then steps the tracker. found, when given, is set to
// the number of faces the search found, or -1 when the frame was not
// searched. The detector's statuses, and StatusOutOfMemory when the
// tracker cannot get its memory; the tracker does not step when either
// fails.
Status TrackFrame(FaceTracker& tracker, FaceDetector& detector, const Raster* frame, velumo::PixelLayout layout,
                  int32_t* found = nullptr);

// The region weight of tracked faces: the largest over them of
// floor((R_box * strength + 127) / 255), the box's weight (region.h)
// scaled by its strength; with every strength 255 it is the region weight
// of the boxes.
uint8_t TrackedWeightAt(std::span<const TrackedFace> faces, int32_t px, int32_t py);

// KeepRetouchInFaces (face_retouch.h) with the weight above: retouched holds
// the default retouch of source and afterwards the mix. Its checks and
// statuses, and StatusOutOfRange for a strength outside 0..255.
Status KeepRetouchInTrackedFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                                 std::span<const TrackedFace> faces);

}  // namespace faces
