#include "skin_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct Colour {
    uint8_t red, green, blue;
};

Colour PixelAt(int32_t x, int32_t y, int32_t width, int32_t height, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-18, 18);
    const bool patch = x < width / 4 && y < height / 3;  // a blue patch beside the skin
    const Colour base = patch ? Colour{40, 70, 170} : Colour{205, 145, 115};
    const auto jitter = [&](int value) { return static_cast<uint8_t>(std::clamp(value + noise(random), 0, 255)); };
    return {jitter(base.red), jitter(base.green), jitter(base.blue)};
}

}  // namespace

Frame SkinFrame(int32_t width, int32_t height, velumo::PixelLayout layout, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> anyByte(0, 255);
    const bool bgr = layout == velumo::PixelLayout::Bgrx;
    Frame frame(static_cast<std::size_t>(width) * height * 4);
    uint8_t* pixel = frame.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, pixel += 4) {
            const Colour colour = PixelAt(x, y, width, height, random);
            pixel[0] = bgr ? colour.blue : colour.red;
            pixel[1] = colour.green;
            pixel[2] = bgr ? colour.red : colour.blue;
            pixel[3] = static_cast<uint8_t>(anyByte(random));
        }
    }
    return frame;
}

Frame CoreResult(const Frame& frame, int32_t width, int32_t height, velumo::PixelLayout layout,
                 Retouch retouch) {
    Frame result(frame.size());
    const Raster source{width, height, width * 4, 4, DepthU8, const_cast<uint8_t*>(frame.data()), 0};
    Raster destination{width, height, width * 4, 4, DepthU8, result.data(), 0};
    EXPECT_EQ(velumo::RetouchPixels(&source, &destination, layout, retouch.smoothLevel,
                                    retouch.whitenMethod, retouch.whitenLevel, velumo::kThreadsDefault),
              StatusOk);
    return result;
}
