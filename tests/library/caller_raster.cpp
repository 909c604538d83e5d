/*
 * Keeps a pixel buffer with padded rows and a raster record pointing into it, and copies samples
 * row by row to and from tightly packed reference images. Construction fills the buffer with the
 * sentinel and then zeroes the samples; Load and Samples leave the tails alone, so TailsIntact can
 * detect a write past a row's samples.
 */
#include "caller_raster.h"

#include <algorithm>
#include <cstring>

CallerRaster::CallerRaster(int width, int height, int channels, int tailBytes) {
    record_.width = width;
    record_.height = height;
    record_.channels = channels;
    record_.stride = width * channels + tailBytes;
    record_.depth = DepthU8;
    // At least one byte is allocated even for an empty or negative size, so the record's data
    // pointer is not null.
    buffer_.assign(static_cast<std::size_t>(std::max(height, 1)) * std::max(record_.stride, 1),
                   kTailSentinel);
    for (int y = 0; y < height; ++y)
        std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(y) * record_.stride, RowBytes(),
                    0);
    record_.data = buffer_.data();
}

CallerRaster::CallerRaster(const reference::Image& image, int tailBytes)
    : CallerRaster(image.width, image.height, image.channels, tailBytes) {
    Load(image);
}

// The image must have the record's width, height and channels; nothing here checks it.
void CallerRaster::Load(const reference::Image& image) {
    for (int y = 0; y < record_.height; ++y)
        std::memcpy(buffer_.data() + static_cast<std::size_t>(y) * record_.stride,
                    image.samples.data() + static_cast<std::size_t>(y) * RowBytes(), RowBytes());
}

reference::Image CallerRaster::Samples() const {
    reference::Image image(record_.width, record_.height, record_.channels);
    for (int y = 0; y < record_.height; ++y)
        std::memcpy(image.samples.data() + static_cast<std::size_t>(y) * RowBytes(),
                    buffer_.data() + static_cast<std::size_t>(y) * record_.stride, RowBytes());
    return image;
}

bool CallerRaster::TailsIntact() const {
    for (int y = 0; y < record_.height; ++y) {
        auto row = buffer_.begin() + static_cast<std::ptrdiff_t>(y) * record_.stride;
        if (std::any_of(row + RowBytes(), row + record_.stride,
                        [](uint8_t byte) { return byte != kTailSentinel; }))
            return false;
    }
    return true;
}
