// A decoded picture in the programs' layout, with what its file said about
// it: 3 bytes per pixel in the order blue, green, red, rows top to bottom,
// each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

// Pictures that declare more pixels than this, or a side longer than
// kMaxSide, are refused before any memory is taken for them.
inline constexpr int64_t kMaxPixels = int64_t{64} * 1024 * 1024;
inline constexpr int32_t kMaxSide = 32767;

// True for a size that is positive and within the limits above.
bool WithinPictureLimits(int64_t width, int64_t height);

// The bytes per row of a 24-bit picture: 3 per pixel, rounded up to whole
// 32-bit words.
std::size_t BgrStride(int width);

// Memory that only grows, so that a worker's pictures reuse the pages that
// earlier ones faulted in. Its bytes are not cleared.
class PixelBuffer {
public:
    // At least `bytes` bytes, or null when they cannot be had.
    uint8_t* Reserve(std::size_t bytes);

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t capacity_ = 0;
};

struct Resolution {
    double xDotsPerInch = 0;
    double yDotsPerInch = 0;
};

// A file's resolution when both values lie between 1 and 100000 dots per
// inch; anything else is damage, not a resolution.
std::optional<Resolution> PlausibleResolution(double xDotsPerInch, double yDotsPerInch);

// EXIF, XMP and IPTC as the metadata library holds them.
struct EmbeddedMetadata;

struct Metadata {
    // The colour profile, byte for byte; empty when the file has none.
    std::vector<uint8_t> iccProfile;
    // Only when the file records one.
    std::optional<Resolution> resolution;
    // A PNG's file gamma (gAMA), e.g. 0.45455.
    std::optional<double> gamma;
    // Bits per sample in the file, before reduction to 8.
    int bitsPerSample = 8;
    // The orientation tag as read (1 to 8); the pixels are already upright.
    int orientation = 1;
    // Null when the file carries none of them.
    std::shared_ptr<EmbeddedMetadata> embedded;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    uint8_t* pixels = nullptr;
    Metadata metadata;

    uint8_t* Row(int y) const { return pixels + stride * static_cast<std::size_t>(y); }
};

// Gives picture the size width x height in buffer's memory. False when the
// memory cannot be had.
bool Allocate(Picture& picture, PixelBuffer& buffer, int width, int height);

// Copies BGRA rows whose colour is premultiplied by alpha into the BGR
// picture: premultiplied colour is the colour composed over black.
void DropPremultipliedAlpha(const uint8_t* bgra, std::size_t bgraStride, Picture& picture);

// What kind of pictures an ICC profile describes, as its header names the
// data colour space: "GRAY", "RGB ", "CMYK", ...; empty without a header.
std::string ProfileColourSpace(const std::vector<uint8_t>& profile);

}  // namespace imaging
