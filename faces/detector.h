// Finding frontal faces: a histogram-of-gradients detector with a sliding
// window over an image pyramid, run on a decimated grey copy (grey_copy.h).
// It finds upright frontal faces of about 80 copy pixels and more; it
// misses profiles, faces turned far down and faces behind goggles.
#pragma once

#include "faces/face_box.h"
#include "velumo_core.h"

#include <memory>
#include <vector>

namespace faces {

// Long sides of the grey copy: stills, and the video frames that are
// searched every few frames.
inline constexpr int32_t kStillLongSide = 960;
inline constexpr int32_t kVideoLongSide = 640;
// The range a caller may choose; a copy smaller than the detector's window
// holds no face.
inline constexpr int32_t kMinLongSide = 80;
inline constexpr int32_t kMaxLongSide = 1 << 15;

// One detector: its model is loaded on the first search (about 2 ms) and
// kept. A detector serves one thread at a time; use one per thread.
class FaceDetector {
public:
    FaceDetector();
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // The faces of picture (any PixelLayout, DepthU8) in its own pixels, cut
    // to the picture, strongest first, at most kMaxFaces; none for a
    // picture too small to hold one. Checks: null record or pixels
    // (StatusNullArgument), a layout outside PixelLayout (StatusOutOfRange),
    // channels not the layout's or a depth other than DepthU8
    // (StatusUnsupported), longSide outside kMinLongSide..kMaxLongSide
    // (StatusOutOfRange); then
    // StatusOutOfMemory when the copy or the search cannot get its memory.
    Status Find(const Raster* picture, velumo::PixelLayout layout, int32_t longSide,
                std::vector<FaceBox>& boxes);

private:
    struct Model;
    std::unique_ptr<Model> model_;
};

// Find with a detector of the calling thread's own.
Status FindFaces(const Raster* picture, velumo::PixelLayout layout, int32_t longSide,
                 std::vector<FaceBox>& boxes);

}  // namespace faces
