#include "faces/face_box.h"

namespace faces {

namespace {

bool MeetsPicture(const FaceBox& box, int32_t width, int32_t height) {
    return int64_t{box.x} + box.width > 0 && box.x < width && int64_t{box.y} + box.height > 0 &&
           box.y < height;
}

std::string ProblemOf(const FaceBox& box, int32_t width, int32_t height) {
    if (box.width < 1 || box.height < 1) return "has no area";
    if (box.width > kMaxFaceSide || box.height > kMaxFaceSide) {
        return "is larger than " + std::to_string(kMaxFaceSide) + " pixels";
    }
    if (!MeetsPicture(box, width, height)) {
        return "lies outside the " + std::to_string(width) + "x" + std::to_string(height) + " picture";
    }
    return {};
}

}  // namespace

std::string BoxText(const FaceBox& box) {
    return std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) + "," +
           std::to_string(box.height);
}

std::string BoxesProblem(int32_t width, int32_t height, std::span<const FaceBox> boxes) {
    if (boxes.size() > std::size_t{kMaxFaces}) {
        return std::to_string(boxes.size()) + " face boxes, more than " + std::to_string(kMaxFaces);
    }
    for (const FaceBox& box : boxes) {
        const std::string problem = ProblemOf(box, width, height);
        if (!problem.empty()) return "the face box " + BoxText(box) + " " + problem;
    }
    return {};
}

}  // namespace faces
