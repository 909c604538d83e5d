#include "sample_portrait.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

BgrPicture SamplePortrait(int32_t padding) {
    std::ifstream file(VELUMO_SAMPLE_PORTRAIT, std::ios::binary);
    const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(file), {}};
    if (bmp.size() < 54) throw std::runtime_error("cannot read " VELUMO_SAMPLE_PORTRAIT);
    const auto field = [&bmp](std::size_t at) {
        return static_cast<int32_t>(bmp.at(at) | bmp.at(at + 1) << 8 | bmp.at(at + 2) << 16 | bmp.at(at + 3) << 24);
    };
    BgrPicture picture;
    const int32_t offset = field(10);
    picture.width = field(18);
    picture.height = field(22);
    picture.stride = picture.width * 3 + padding;
    // Bottom-up rows padded to 4 bytes.
    const int32_t bmpStride = (picture.width * 3 + 3) / 4 * 4;
    picture.bytes.assign(std::size_t(picture.stride) * std::size_t(picture.height), 0);
    for (int32_t y = 0; y < picture.height; ++y) {
        const std::size_t row = std::size_t(offset) + std::size_t(picture.height - 1 - y) * std::size_t(bmpStride);
        for (int32_t i = 0; i < picture.width * 3; ++i) {
            picture.bytes[std::size_t(y) * std::size_t(picture.stride) + std::size_t(i)] = bmp.at(row + std::size_t(i));
        }
    }
    return picture;
}
