// The frontal face detector's model, serialised at build time by
// write_detector_model.cpp and compiled in.
#pragma once

#include <cstddef>

namespace faces {

extern const unsigned char kDetectorModel[];
extern const std::size_t kDetectorModelSize;

}  // namespace faces
