// Finds faces in raw pixels from stdin with the native face module, as the
// WebAssembly face module's velumo_find_faces does with the same arguments:
//   velumo_find_faces_raw WIDTH HEIGHT STRIDE LAYOUT LONG_SIDE
// stdin holds HEIGHT rows of STRIDE bytes. Writes the boxes as JSON,
// [[x, y, width, height], ...]. The exit status is the core's Status
// (nothing written unless 0), or 2 for wrong arguments or input.
#include "faces/detector.h"
#include "raw_picture.h"
#include "velumo_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void PrintBoxes(const std::vector<faces::FaceBox>& boxes) {
    std::printf("[");
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const faces::FaceBox& box = boxes[i];
        std::printf("%s[%d, %d, %d, %d]", i == 0 ? "" : ", ", box.x, box.y, box.width, box.height);
    }
    std::printf("]\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT STRIDE LAYOUT LONG_SIDE\n", argv[0]);
        return kUsage;
    }
    int32_t value[5];
    for (int i = 0; i < 5; ++i) value[i] = static_cast<int32_t>(std::atoi(argv[i + 1]));
    const auto [width, height, stride, layout, longSide] = value;
    RawPicture picture;
    int status = ReadRawPicture(width, height, stride, layout, picture);
    std::vector<faces::FaceBox> boxes;
    if (status == StatusOk) status = faces::FindFaces(&picture.raster, picture.layout, longSide, boxes);
    if (status != StatusOk) return status;
    PrintBoxes(boxes);
    return 0;
}
