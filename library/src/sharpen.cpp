// Diagonal sharpening: c + (c - mean of the four diagonal neighbours),
// computed as (8c - s) / 4 with s the sum of the diagonal neighbours.
// Three padded row buffers hold the rows still needed, so the filter may
// write over its own source.
#include "operations.h"

#include <cstring>

namespace velumo {
namespace {

// Copies a row into a buffer with its first and last pixel repeated at both
// ends: buffer pixel x + 1 is row pixel x.
void PadRow(const uint8_t* row, int32_t width, int32_t channels, uint8_t* padded) {
    const std::size_t pixel = static_cast<std::size_t>(channels);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixel;
    std::memcpy(padded, row, pixel);
    std::memcpy(padded + pixel, row, rowBytes);
    std::memcpy(padded + pixel + rowBytes, row + rowBytes - pixel, pixel);
}

// Writes one output row from the padded previous, current and next rows.
// The first `sharpened` channels are sharpened; a fourth channel is copied
// from the source row, which is read just before the pixel is written.
void SharpenRow(const uint8_t* previous, const uint8_t* current, const uint8_t* next,
                const uint8_t* sourceRow, uint8_t* destinationRow, int32_t width,
                int32_t channels, int32_t sharpened) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t left = x * channels;
        const int32_t centre = left + channels;
        const int32_t right = centre + channels;
        for (int32_t k = 0; k < sharpened; ++k) {
            const int32_t c = current[centre + k];
            const int32_t s = previous[left + k] + previous[right + k] + next[left + k] +
                              next[right + k];
            destinationRow[left + k] = ClampToByte((8 * c - s) / 4);
        }
        if (channels == 4) destinationRow[left + 3] = sourceRow[left + 3];
    }
}

int32_t SharpenedChannels(int32_t channels) {
    switch (channels) {
        case 1: return 1;
        case 3:
        case 4: return 3;
        default: return 0;
    }
}

}  // namespace

Status DiagonalSharpen(const Raster* source, Raster* destination) {
    if (AnyRasterMissing(source, destination)) return StatusNullArgument;
    if (!SameLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;
    const int32_t width = source->width;
    const int32_t height = source->height;
    const int32_t channels = source->channels;
    // Nothing to sharpen in an empty raster, and its edge pixels do not exist.
    if (width < 1 || height < 1 || channels < 1) return StatusOutOfRange;

    const std::size_t paddedBytes =
        static_cast<std::size_t>(int64_t{width} + 2) * static_cast<std::size_t>(channels);
    auto* block = static_cast<uint8_t*>(AllocateBytes(3 * paddedBytes));
    if (block == nullptr) return StatusOutOfMemory;
    uint8_t* previous = block;
    uint8_t* current = block + paddedBytes;
    uint8_t* next = block + 2 * paddedBytes;

    const int32_t sharpened = SharpenedChannels(channels);
    PadRow(RowOf(*source, 0), width, channels, current);
    std::memcpy(previous, current, paddedBytes);
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            uint8_t* oldPrevious = previous;
            previous = current;
            current = next;
            next = oldPrevious;
        }
        if (y + 1 == height) {
            std::memcpy(next, current, paddedBytes);
        } else {
            PadRow(RowOf(*source, y + 1), width, channels, next);
        }
        SharpenRow(previous, current, next, RowOf(*source, y), RowOf(*destination, y), width,
                   channels, sharpened);
    }
    FreeBytes(block);
    return StatusOk;
}

}  // namespace velumo
