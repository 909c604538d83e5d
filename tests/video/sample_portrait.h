// The sample portrait for the video plug-ins' tests, read from the
// fixtures' uncompressed BMP; face_bounds.h says where the face-aware result
// must be the input's and where the default retouch's around a found face.
#pragma once

#include "face_bounds.h"

#include <cstdint>
#include <vector>

// B,G,R rows, top row first, `stride` bytes apart.
struct BgrPicture {
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
};

// VELUMO_SAMPLE_PORTRAIT's pixels, each row followed by `padding` bytes.
BgrPicture SamplePortrait(int32_t padding = 0);
