#include "faces/grey_copy.h"

#include <algorithm>

namespace faces {

namespace {

// Grey in 1/256: 0.114 B + 0.587 G + 0.299 R.
uint32_t GreyOf(const uint8_t* pixel, int32_t blue, int32_t red) {
    return 29u * pixel[blue] + 150u * pixel[1] + 77u * pixel[red];
}

uint8_t BlockMean(const Raster& picture, int64_t left, int64_t top, int64_t k, int32_t blue, int32_t red) {
    uint64_t sum = 0;
    for (int64_t y = top; y < top + k; ++y) {
        const uint8_t* pixel = picture.data + std::size_t(y) * picture.stride + std::size_t(left) * picture.channels;
        for (int64_t x = 0; x < k; ++x, pixel += picture.channels) sum += GreyOf(pixel, blue, red);
    }
    const uint64_t count = 256 * uint64_t(k) * uint64_t(k);
    return static_cast<uint8_t>((sum + count / 2) / count);
}

int64_t SourceOf(const GreyCopy& copy, int64_t position) {
    return position * copy.sourceLongSide / copy.copyLongSide;
}

}  // namespace

GreyCopy DecimatedGrey(const Raster& picture, velumo::PixelLayout layout, int32_t longSide) {
    GreyCopy copy;
    copy.sourceLongSide = std::max(picture.width, picture.height);
    copy.copyLongSide = std::min<int64_t>(longSide, copy.sourceLongSide);
    copy.width = static_cast<int32_t>(std::max<int64_t>(1, picture.width * copy.copyLongSide / copy.sourceLongSide));
    copy.height = static_cast<int32_t>(std::max<int64_t>(1, picture.height * copy.copyLongSide / copy.sourceLongSide));
    copy.pixels.resize(std::size_t(copy.width) * copy.height);
    const bool rgb = layout == velumo::PixelLayout::Rgb || layout == velumo::PixelLayout::Rgbx;
    const int32_t blue = rgb ? 2 : 0;
    const int32_t red = rgb ? 0 : 2;
    const int64_t k = copy.sourceLongSide / copy.copyLongSide;
    uint8_t* out = copy.pixels.data();
    for (int32_t j = 0; j < copy.height; ++j) {
        const int64_t top = SourceOf(copy, j);
        for (int32_t i = 0; i < copy.width; ++i) *out++ = BlockMean(picture, SourceOf(copy, i), top, k, blue, red);
    }
    return copy;
}

FaceBox BoxInPicture(const GreyCopy& copy, int64_t left, int64_t top, int64_t right, int64_t bottom,
                     int32_t width, int32_t height) {
    const int64_t x0 = std::clamp<int64_t>(SourceOf(copy, left), 0, width);
    const int64_t y0 = std::clamp<int64_t>(SourceOf(copy, top), 0, height);
    const int64_t x1 = std::clamp<int64_t>(SourceOf(copy, right + 1), 0, width);
    const int64_t y1 = std::clamp<int64_t>(SourceOf(copy, bottom + 1), 0, height);
    return FaceBox{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(std::max<int64_t>(0, x1 - x0)),
                   static_cast<int32_t>(std::max<int64_t>(0, y1 - y0))};
}

}  // namespace faces
