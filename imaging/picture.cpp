/*
 * Size checks, row layout and pixel memory for decoded pictures, with small helpers for alpha,
 * resolution and profiles. Allocate lays a picture over a PixelBuffer and leaves ownership there,
 * so a later Reserve on that buffer can free or reuse the pixels. It checks no limits itself:
 * WithinPictureLimits has to pass first.
 */
#include "imaging/picture.h"

#include <new>

namespace imaging {

bool WithinPictureLimits(int64_t width, int64_t height) {
    // The sides are checked before the product, which therefore cannot overflow 64 bits.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

// Width 5 takes 15 bytes: 15 + 3 = 18, and clearing the low two bits gives 16.
std::size_t BgrStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

uint8_t* PixelBuffer::Reserve(std::size_t bytes) {
    if (bytes > capacity_) {
        // The old block goes first, so both are never held together; its contents are lost. With
        // the capacity at 0, a failed request leaves an empty buffer that can be tried again.
        data_.reset();
        capacity_ = 0;
        data_.reset(new (std::nothrow) uint8_t[bytes]);
        if (!data_) return nullptr;
        capacity_ = bytes;
    }
    return data_.get();
}

bool Allocate(Picture& picture, PixelBuffer& buffer, int width, int height) {
    const std::size_t stride = BgrStride(width);
    uint8_t* pixels = buffer.Reserve(stride * static_cast<std::size_t>(height));
    if (pixels == nullptr) return false;
    picture.width = width;
    picture.height = height;
    picture.stride = stride;
    picture.pixels = pixels;
    return true;
}

void DropPremultipliedAlpha(const uint8_t* bgra, std::size_t bgraStride, Picture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* in = bgra + bgraStride * static_cast<std::size_t>(y);
        uint8_t* out = picture.Row(y);
        for (int x = 0; x < picture.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

std::optional<Resolution> PlausibleResolution(double xDotsPerInch, double yDotsPerInch) {
    const auto plausible = [](double value) { return value >= 1 && value <= 100000; };
    if (!plausible(xDotsPerInch) || !plausible(yDotsPerInch)) return std::nullopt;
    return Resolution{xDotsPerInch, yDotsPerInch};
}

std::string ProfileColourSpace(const std::vector<uint8_t>& profile) {
    // The header's field at bytes 16 to 19.
    if (profile.size() < 20) return {};
    return std::string(profile.begin() + 16, profile.begin() + 20);
}

}  // namespace imaging
