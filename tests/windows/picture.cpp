/*
 * Builds padded 24-bit pictures and fills them from BMP files. The reader loads the whole file,
 * checks its headers, allocates a blank picture of that size and copies the rows into it top-down,
 * whichever way the file stores them.
 */
#include "picture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace crosscheck {

Picture Picture::Blank(int32_t width, int32_t height, int32_t padding, uint8_t fill) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Width 5 needs 15 bytes, rounded up to 16; a padding of 8 makes the stride 24.
    picture.stride = (width * 3 + 3) / 4 * 4 + padding;
    picture.bytes.assign(static_cast<std::size_t>(picture.stride) * height, fill);
    return picture;
}

// The record points into `bytes`, so it is valid only while this picture lives and its vector is
// not reallocated.
Raster Picture::Record() {
    return Raster{width, height, stride, 3, DepthU8, bytes.data(), 0};
}

namespace {

// Does not check the range; callers first make sure that the file holds both headers.
uint32_t LittleEndian(const std::vector<uint8_t>& file, std::size_t offset, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[offset + i];
    return value;
}

constexpr std::size_t kHeadersSize = 54;  // file header and 40-byte info header

}  // namespace

bool ReadBmp(const std::string& path, Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (file.size() < kHeadersSize || file[0] != 'B' || file[1] != 'M') {
        error = path + " is not a BMP file";
        return false;
    }
    const uint32_t pixelOffset = LittleEndian(file, 10, 4);
    const auto width = static_cast<int32_t>(LittleEndian(file, 18, 4));
    const auto signedHeight = static_cast<int32_t>(LittleEndian(file, 22, 4));
    const uint32_t bitsPerPixel = LittleEndian(file, 28, 2);
    const uint32_t compression = LittleEndian(file, 30, 4);
    const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
    if (bitsPerPixel != 24 || compression != 0 || width < 1 || width > 65535 || height < 1 ||
        height > 65535) {
        error = path + " is not an uncompressed 24-bit BMP of a supported size";
        return false;
    }
    // With no extra padding the stride equals the length of a BMP row, so whole rows can be
    // copied.
    picture = Picture::Blank(width, height, 0, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.stride);
    // Summed in 64 bits, so a large offset from the file cannot wrap around and pass the check.
    if (file.size() < pixelOffset + uint64_t{rowBytes} * static_cast<uint64_t>(height)) {
        error = path + " is truncated";
        return false;
    }
    for (int32_t row = 0; row < height; ++row) {
        // In a bottom-up file of height 3, stored row 0 goes to y = 2.
        const int32_t y = signedHeight < 0 ? row : height - 1 - row;
        const uint8_t* from = file.data() + pixelOffset + rowBytes * row;
        std::copy(from, from + rowBytes, picture.Pixel(0, y));
    }
    return true;
}

}  // namespace crosscheck
