// The native programs' input: HEIGHT rows of STRIDE bytes on stdin, in a
// velumo::PixelLayout, as a Raster over the bytes read.
#pragma once

#include "velumo_core.h"

#include <cstdint>
#include <cstdio>
#include <vector>

inline constexpr int kUsage = 2;

struct RawPicture {
    std::vector<uint8_t> bytes;
    Raster raster{};
    velumo::PixelLayout layout = velumo::PixelLayout::Bgr;
};

// 0 when read, kUsage for a wrong size or input (with a message), else the
// core's Status for the record.
inline int ReadRawPicture(int32_t width, int32_t height, int32_t stride, int32_t layout, RawPicture& picture) {
    if (width < 1 || height < 1 || stride < 1) return kUsage;
    picture.bytes.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (std::fread(picture.bytes.data(), 1, picture.bytes.size(), stdin) != picture.bytes.size() ||
        std::fgetc(stdin) != EOF) {
        std::fprintf(stderr, "expected exactly %zu bytes on stdin\n", picture.bytes.size());
        return kUsage;
    }
    picture.layout = static_cast<velumo::PixelLayout>(layout);
    return velumo::RasterOverBuffer(picture.bytes.data(), picture.bytes.size(), width, height, stride,
                                    picture.layout, &picture.raster);
}
