// The sample portrait for the video plug-ins' face-aware tests, read from
// the fixtures' uncompressed BMP, and where the face-aware result must be
// the input's and where the default retouch's around a found face.
#pragma once

#include "faces/face_box.h"

#include <cstdint>
#include <vector>

// B,G,R rows, top row first, `stride` bytes apart.
struct BgrPicture {
    int32_t width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
};

// VELUMO_SAMPLE_PORTRAIT's pixels, each row followed by `padding` bytes.
BgrPicture SamplePortrait(int32_t padding = 0);

// Pixel (x, y) lies outside the box widened by half its width on each side
// and reaching from half its height above it to one and a half heights
// below it; or in its middle half. Pixel centres on the edges count as
// inside.
bool OutsideBounds(const faces::FaceBox& box, int32_t x, int32_t y);
bool InMiddleHalf(const faces::FaceBox& box, int32_t x, int32_t y);
