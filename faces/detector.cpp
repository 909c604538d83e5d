#include "faces/detector.h"

#include "faces/detector_model.h"
#include "faces/grey_copy.h"
#include "faces/picture_format.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <new>
#include <sstream>
#include <string>

namespace faces {

struct FaceDetector::Model {
    dlib::frontal_face_detector detector;
};

namespace {

Status CheckPicture(const Raster* picture, velumo::PixelLayout layout, int32_t longSide) {
    if (picture == nullptr || picture->data == nullptr) return StatusNullArgument;
    const Status format = CheckFormat(*picture, layout);
    if (format != StatusOk) return format;
    if (longSide < kMinLongSide || longSide > kMaxLongSide) return StatusOutOfRange;
    return StatusOk;
}

// The detector as serialised at build time, read back without its own
// slow decompression.
void LoadModel(dlib::frontal_face_detector& detector) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(kDetectorModel), kDetectorModelSize));
    dlib::deserialize(detector, stream);
}

dlib::array2d<unsigned char> DlibImageOf(const GreyCopy& copy) {
    dlib::array2d<unsigned char> image(copy.height, copy.width);
    const uint8_t* row = copy.pixels.data();
    for (int32_t y = 0; y < copy.height; ++y, row += copy.width) {
        std::copy(row, row + copy.width, &image[y][0]);
    }
    return image;
}

void Search(dlib::frontal_face_detector& detector, const Raster& picture, velumo::PixelLayout layout,
            int32_t longSide, std::vector<FaceBox>& boxes) {
    // The detector's window is 80 pixels square, and the copy is never
    // larger than the picture.
    if (picture.width < kMinLongSide || picture.height < kMinLongSide) return;
    const GreyCopy copy = DecimatedGrey(picture, layout, longSide);
    if (copy.width < kMinLongSide || copy.height < kMinLongSide) return;
    const dlib::array2d<unsigned char> image = DlibImageOf(copy);
    for (const dlib::rectangle& found : detector(image)) {
        const FaceBox box = BoxInPicture(copy, found.left(), found.top(), found.right(), found.bottom(),
                                         picture.width, picture.height);
        if (box.width > 0 && box.height > 0 && boxes.size() < std::size_t{kMaxFaces}) boxes.push_back(box);
    }
}

}  // namespace

FaceDetector::FaceDetector() = default;
FaceDetector::~FaceDetector() = default;

Status FaceDetector::Find(const Raster* picture, velumo::PixelLayout layout, int32_t longSide,
                          std::vector<FaceBox>& boxes) {
    boxes.clear();
    const Status check = CheckPicture(picture, layout, longSide);
    if (check != StatusOk) return check;
    try {
        if (!model_) {
            auto model = std::make_unique<Model>();
            LoadModel(model->detector);
            model_ = std::move(model);
        }
        Search(model_->detector, *picture, layout, longSide, boxes);
    } catch (const std::bad_alloc&) {
        boxes.clear();
        return StatusOutOfMemory;
    }
    return StatusOk;
}

Status FindFaces(const Raster* picture, velumo::PixelLayout layout, int32_t longSide,
                 std::vector<FaceBox>& boxes) {
    thread_local FaceDetector detector;
    return detector.Find(picture, layout, longSide, boxes);
}

}  // namespace faces
