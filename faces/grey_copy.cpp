#include "faces/grey_copy.h"

#include <algorithm>

namespace faces {

namespace {

int64_t SourceOf(const GreyCopy& copy, int64_t position) {
    return position * copy.sourceLongSide / copy.copyLongSide;
}

// The sums of B, G and R over one block, channels in memory order.
struct BlockSums {
    uint32_t channel[3];
};

// Adds the k pixels of one source row to each copy pixel's block sums; the
// row is read once, from left to right.
void AddRow(const uint8_t* row, int32_t channels, const std::vector<int64_t>& lefts, int64_t k,
            std::vector<BlockSums>& sums) {
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const uint8_t* pixel = row + std::size_t(lefts[i]) * channels;
        uint32_t a = 0, b = 0, c = 0;
        for (int64_t x = 0; x < k; ++x, pixel += channels) a += pixel[0], b += pixel[1], c += pixel[2];
        sums[i].channel[0] += a;
        sums[i].channel[1] += b;
        sums[i].channel[2] += c;
    }
}

// Grey in 1/256: 0.114 B + 0.587 G + 0.299 R, the block's mean rounded.
uint8_t MeanGrey(const BlockSums& sums, int32_t blue, int32_t red, uint64_t count) {
    const uint64_t weighted = 29u * uint64_t{sums.channel[blue]} + 150u * uint64_t{sums.channel[1]} +
                              77u * uint64_t{sums.channel[red]};
    return static_cast<uint8_t>((weighted + 128 * count) / (256 * count));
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
    std::vector<int64_t> lefts(std::size_t(copy.width));
    for (int32_t i = 0; i < copy.width; ++i) lefts[std::size_t(i)] = SourceOf(copy, i);
    std::vector<BlockSums> sums(std::size_t(copy.width));
    uint8_t* out = copy.pixels.data();
    for (int32_t j = 0; j < copy.height; ++j) {
        std::fill(sums.begin(), sums.end(), BlockSums{});
        const int64_t top = SourceOf(copy, j);
        for (int64_t y = top; y < top + k; ++y) {
            AddRow(picture.data + std::size_t(y) * picture.stride, picture.channels, lefts, k, sums);
        }
        for (const BlockSums& block : sums) *out++ = MeanGrey(block, blue, red, uint64_t(k * k));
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
