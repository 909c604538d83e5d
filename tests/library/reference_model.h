// A brute-force model of every retouching step, written for clarity rather
// than speed: window filters sum their whole window at every pixel, border
// positions are resolved by direct formulas, and no running sums or index
// tables are used. The tests compare the library against it byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

// A picture or plane without row padding: samples of pixel (x, y) start at
// (y * width + x) * channels.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> samples;

    Image() = default;
    Image(int width, int height, int channels, uint8_t fill = 0);

    uint8_t& at(int x, int y, int channel = 0) { return samples[offset(x, y, channel)]; }
    uint8_t at(int x, int y, int channel = 0) const { return samples[offset(x, y, channel)]; }
    bool operator==(const Image&) const = default;

private:
    std::size_t offset(int x, int y, int channel) const {
        return (static_cast<std::size_t>(y) * width + x) * channels + channel;
    }
};

using Triple = std::array<uint8_t, 3>;
using ToneTable = std::array<uint8_t, 256>;

// One channel of an image as a plane of its own.
Image Channel(const Image& image, int channel);
// Full-range YCbCr in 20-bit fixed point; chroma is stored offset by 128.
Triple BgrToYCbCr(Triple bgr);
Triple YCbCrToBgr(Triple yCbCr);

// Image column or row that stands in for position i of an extent n.
int ReplicateIndex(int i, int n);
int MirrorIndex(int i, int n);

// Window mean rounded down, over a (2 radius + 1)^2 window with replicated
// borders.
Image WindowMean(const Image& plane, int radius);

// Lee's local-statistics filter over a (2 radius + 1)^2 window with
// replicated borders.
Image LocalStatisticsSmooth(const Image& plane, int radius, int strength);

// c + (c - mean of the four diagonal neighbours) on the first three channels;
// a fourth channel is copied.
Image DiagonalSharpen(const Image& image);

ToneTable ToneCurve(int whitenMethod, int whitenLevel);
Image MapThrough(const Image& image, const ToneTable& table);

// 255 where B > 20, G > 40 and R > 50, else 25.
Image SkinMask(const Image& bgr);
Image BoxBlur(const Image& plane, int radius, bool mirror);
Image BlendByMask(const Image& original, const Image& processed, const Image& mask);

int SmoothingRadius(int width, int height);
int SmoothingStrength(int smoothLevel);
int MaskBlurRadius(int width, int height);

// The retouching of a BGR picture up to the whitening: smoothed and
// sharpened luminance with the original chroma.
Image RetouchLuminance(const Image& bgr, int smoothLevel);

// The whole retouching: luminance, whitening and skin confinement.
Image Retouch(const Image& bgr, int smoothLevel, int whitenMethod, int whitenLevel);

}  // namespace reference
