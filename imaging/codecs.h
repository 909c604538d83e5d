// The decoders and encoders of each file format, on bytes in memory. A
// decoder fills in the picture's pixels and what the format itself records
// (colour profile, resolution, gamma, bit depth); EXIF, XMP and IPTC are the
// metadata module's. Each returns why it failed, or an empty string. None
// prints anything.
#pragma once

#include "imaging/picture.h"

#include <span>
#include <string>
#include <vector>

namespace imaging {

inline constexpr const char* kNotEnoughMemory = "not enough memory for the picture";
inline constexpr const char* kTooLarge =
    "the picture is larger than 32767 pixels a side or 64 megapixels";
inline constexpr const char* kDamaged = "the picture data is damaged";
inline constexpr const char* kIncomplete = "the picture data is incomplete";

// A progressive JPEG with more scans than this is refused: each scan costs a
// pass over the whole picture, and a hostile file can hold thousands.
inline constexpr int kMaxJpegScans = 100;

// Memory a decoder may use besides the picture's own.
struct DecodeBuffers {
    PixelBuffer& pixels;
    PixelBuffer& scratch;
};

struct EncodeSettings {
    // JPEG and WebP, 1..100.
    int quality = 92;
    // PNG and TIFF, 0..9.
    int compression = 1;
};

std::string DecodeJpeg(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);
std::string DecodePng(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);
std::string DecodeTiff(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);
std::string DecodeWebp(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);

// A decoder of one of the above's shape, for the formats that the content
// shows to be none of them.
using Decoder = std::string (*)(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);

// The decoder of other formats for programs that read only the four above.
std::string RefuseOtherFormats(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers);

// Each encoder replaces the content of out with the file.
std::string EncodeJpeg(const Picture& picture, const EncodeSettings& settings,
                       std::vector<uint8_t>& out);
std::string EncodePng(const Picture& picture, const EncodeSettings& settings,
                      PixelBuffer& scratch, std::vector<uint8_t>& out);
std::string EncodeTiff(const Picture& picture, const EncodeSettings& settings,
                       PixelBuffer& scratch, std::vector<uint8_t>& out);
std::string EncodeWebp(const Picture& picture, const EncodeSettings& settings,
                       std::vector<uint8_t>& out);

}  // namespace imaging
