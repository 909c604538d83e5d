// A caller-owned 24-bit picture as a host program holds it: top-down B, G, R
// rows, each padded to a multiple of 4 bytes.
#pragma once

#include "velumo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace crosscheck {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> bytes;

    // A blank picture; rows are `padding` bytes longer than the 4-byte rule
    // asks, and every byte holds `fill`.
    static Picture Blank(int32_t width, int32_t height, int32_t padding, uint8_t fill);

    uint8_t* Pixel(int32_t x, int32_t y) {
        return bytes.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
    }
    // The record that describes this picture to the library.
    Raster Record();
};

// Reads an uncompressed 24-bit BMP (bottom-up or top-down). On failure
// returns false and says why in `error`.
bool ReadBmp(const std::string& path, Picture& picture, std::string& error);

}  // namespace crosscheck
