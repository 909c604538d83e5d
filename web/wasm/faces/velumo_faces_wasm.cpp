// The C entry of the face module's WebAssembly build: finding faces in, and
// retouching only the faces of, pixels that the caller placed in the
// module's memory (with the exported malloc), in any pixel layout. Boxes
// cross the boundary as int32 quadruples x, y, width, height.
#include "faces/detector.h"
#include "faces/face_box.h"
#include "faces/face_retouch.h"
#include "raster_in_memory.h"
#include "velumo_core.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<faces::FaceBox> BoxesOf(const int32_t* quadruples, int32_t count) {
    std::vector<faces::FaceBox> boxes(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const int32_t* box = quadruples + 4 * i;
        boxes[i] = {box[0], box[1], box[2], box[3]};
    }
    return boxes;
}

}  // namespace

extern "C" {

// The most boxes that velumo_find_faces writes and velumo_retouch_faces takes.
EMSCRIPTEN_KEEPALIVE int32_t velumo_faces_max() { return faces::kMaxFaces; }

// Why `count` boxes cannot be used on a `width` x `height` picture, in
// words, or an empty text when they can; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* velumo_faces_problem(int32_t width, int32_t height,
                                                      const int32_t* boxes, int32_t count) {
    static std::string problem;
    problem = count < 0 || (boxes == nullptr && count > 0)
                  ? "no boxes"
                  : faces::BoxesProblem(width, height, BoxesOf(boxes, std::min(count, faces::kMaxFaces + 1)));
    return problem.c_str();
}

// Finds frontal faces in `height` rows of `width` pixels, `stride` bytes
// apart, in velumo::PixelLayout `layout`, searching a grey copy whose long
// side is `longSide`. Writes up to velumo_faces_max() boxes, strongest
// first, to `boxes` (4 int32 each) and their number to *found. Returns the
// core's Status: 0 done (no face is 0 with *found 0), 1 out of memory,
// 3 a null buffer, 4 a layout, size or long side out of range.
EMSCRIPTEN_KEEPALIVE int32_t velumo_find_faces(const uint8_t* pixels, int32_t width, int32_t height,
                                               int32_t stride, int32_t layout, int32_t longSide,
                                               int32_t* boxes, int32_t* found) {
    if (boxes == nullptr || found == nullptr) return StatusNullArgument;
    *found = 0;
    const auto pixelLayout = static_cast<velumo::PixelLayout>(layout);
    Raster picture{};
    Status status = RasterInMemory(pixels, width, height, stride, pixelLayout, picture);
    if (status != StatusOk) return status;
    std::vector<faces::FaceBox> faceBoxes;
    status = faces::FindFaces(&picture, pixelLayout, longSide, faceBoxes);
    if (status != StatusOk) return status;
    for (const faces::FaceBox& box : faceBoxes) {
        *boxes++ = box.x;
        *boxes++ = box.y;
        *boxes++ = box.width;
        *boxes++ = box.height;
    }
    *found = static_cast<int32_t>(faceBoxes.size());
    return StatusOk;
}

// Retouches `source` into `destination` (the same buffer or another of the
// same shape) inside the faces of `count` boxes: the default retouch where
// the region weight is 255, the source's bytes where it is 0. Returns the
// core's Status; 4 also for boxes that have no area, are too large, lie
// outside the picture or number more than velumo_faces_max().
EMSCRIPTEN_KEEPALIVE int32_t velumo_retouch_faces(const uint8_t* source, uint8_t* destination,
                                                  int32_t width, int32_t height, int32_t stride,
                                                  int32_t layout, int32_t smoothLevel,
                                                  int32_t whitenMethod, int32_t whitenLevel,
                                                  const int32_t* boxes, int32_t count) {
    if (count < 0 || count > faces::kMaxFaces) return StatusOutOfRange;
    if (boxes == nullptr && count > 0) return StatusNullArgument;
    const auto pixelLayout = static_cast<velumo::PixelLayout>(layout);
    Raster from{}, to{};
    Status status = RasterInMemory(source, width, height, stride, pixelLayout, from);
    if (status == StatusOk) status = RasterInMemory(destination, width, height, stride, pixelLayout, to);
    if (status != StatusOk) return status;
    const std::vector<faces::FaceBox> faceBoxes = BoxesOf(boxes, count);
    return faces::RetouchFaces(&from, &to, pixelLayout, smoothLevel, whitenMethod, whitenLevel, 1,
                               std::span<const faces::FaceBox>(faceBoxes));
}

}  // extern "C"
