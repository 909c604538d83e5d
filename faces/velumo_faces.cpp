// The C entry points of libVelumoFaces over the face module.
#include "velumo_faces.h"

#include "faces/detector.h"
#include "faces/face_retouch.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

faces::FaceBox FromC(const VelumoFaceBox& box) { return {box.x, box.y, box.width, box.height}; }
VelumoFaceBox ToC(const faces::FaceBox& box) { return {box.x, box.y, box.width, box.height}; }

}  // namespace

extern "C" VELUMO_FACES_API Status VELUMO_CALL VelumoFindFaces(const Raster* picture, int32_t longSide,
                                                               VelumoFaceBox* boxes, int32_t capacity,
                                                               int32_t* found) {
    if (found == nullptr || (boxes == nullptr && capacity > 0)) return StatusNullArgument;
    if (capacity < 0) return StatusOutOfRange;
    try {
        std::vector<faces::FaceBox> faceBoxes;
        const Status status = faces::FindFaces(picture, velumo::PixelLayout::Bgr,
                                               longSide == 0 ? faces::kStillLongSide : longSide, faceBoxes);
        if (status != StatusOk) return status;
        *found = static_cast<int32_t>(faceBoxes.size());
        const std::size_t written = std::min(faceBoxes.size(), std::size_t(capacity));
        std::transform(faceBoxes.begin(), faceBoxes.begin() + std::ptrdiff_t(written), boxes, ToC);
        return StatusOk;
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
}

extern "C" VELUMO_FACES_API Status VELUMO_CALL VelumoRetouchFaces(const Raster* source, Raster* destination,
                                                                  int32_t smoothLevel, int32_t whitenMethod,
                                                                  int32_t whitenLevel,
                                                                  const VelumoFaceBox* boxes, int32_t count) {
    if (count < 0 || count > faces::kMaxFaces) return StatusOutOfRange;
    if (boxes == nullptr && count > 0) return StatusNullArgument;
    try {
        std::vector<faces::FaceBox> faceBoxes(static_cast<std::size_t>(count));
        std::transform(boxes, boxes + count, faceBoxes.begin(), FromC);
        return faces::RetouchFaces(source, destination, velumo::PixelLayout::Bgr, smoothLevel, whitenMethod,
                                   whitenLevel, velumo::kThreadsDefault, faceBoxes);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
}
