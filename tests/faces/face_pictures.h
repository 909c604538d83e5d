// Pictures for the face module's tests: caller-owned buffers in any layout
// and stride, random or from the sample portrait, and the plain per-pixel
// forms of the region weight and the blend that the module must match.
#pragma once

#include "face_bounds.h"
#include "faces/face_box.h"
#include "velumo_core.h"

#include <cstdint>
#include <span>
#include <vector>

struct FacePicture {
    FacePicture(int32_t width, int32_t height, int32_t channels, int32_t padding = 0);
    FacePicture(const FacePicture& other);
    FacePicture& operator=(const FacePicture&) = delete;

    uint8_t* At(int32_t x, int32_t y) { return bytes.data() + std::size_t(y) * raster.stride + std::size_t(x) * raster.channels; }
    const uint8_t* At(int32_t x, int32_t y) const {
        return bytes.data() + std::size_t(y) * raster.stride + std::size_t(x) * raster.channels;
    }

    std::vector<uint8_t> bytes;
    Raster raster{};
};

// Every byte, padding included, from the seed.
FacePicture RandomPicture(int32_t width, int32_t height, int32_t channels, uint32_t seed, int32_t padding = 0);

// The sample portrait (800 x 533) in the layout: B,G,R bytes reordered and
// a fourth byte added as the layout asks.
FacePicture SamplePortrait(velumo::PixelLayout layout);

// Where the portrait's one face is, by eye: the face from brow to chin.
inline constexpr faces::FaceBox kPortraitFace{277, 128, 151, 150};

// The region weight at one pixel: the largest over the boxes of their plain
// per-pixel weight.
uint8_t ReferenceWeight(std::span<const faces::FaceBox> boxes, int32_t x, int32_t y);

// The face-aware result at one sample from the input's and the retouch's.
uint8_t ReferenceMix(uint8_t input, uint8_t retouched, uint8_t weight);

