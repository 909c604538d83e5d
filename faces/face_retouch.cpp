#include "faces/face_retouch.h"

#include "faces/picture_format.h"
#include "faces/region.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace faces {

namespace {

Status CheckPictures(const Raster* source, const Raster* retouched, velumo::PixelLayout layout) {
    if (source == nullptr || retouched == nullptr || source->data == nullptr || retouched->data == nullptr) {
        return StatusNullArgument;
    }
    if (source->width != retouched->width || source->height != retouched->height ||
        source->channels != retouched->channels) {
        return StatusMismatch;
    }
    const Status format = CheckFormat(*source, layout);
    if (format != StatusOk) return format;
    return retouched->depth == DepthU8 ? StatusOk : StatusUnsupported;
}

const uint8_t* RowOf(const Raster& raster, int32_t y) { return raster.data + std::size_t(y) * raster.stride; }
uint8_t* RowOf(Raster& raster, int32_t y) { return raster.data + std::size_t(y) * raster.stride; }

// Pixels mixed together: runs of one weight need no arithmetic, and the
// rest goes through a loop over bytes that vectorises.
constexpr int32_t kRun = 32;

bool AllEqual(const uint8_t* weights, int32_t count, uint8_t value) {
    return std::all_of(weights, weights + count, [value](uint8_t w) { return w == value; });
}

// The nearest integer to (input (255 - w) + retouched w) / 255 for every
// byte: at most 65152 before the division, and x / 255 is
// (x + (x >> 8) + 1) >> 8 for every x up to there.
void MixBytes(const uint8_t* weights, const uint8_t* input, uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint16_t w = weights[i];
        const uint16_t sum = static_cast<uint16_t>(input[i] * (255 - w) + out[i] * w + 127);
        out[i] = static_cast<uint8_t>((sum + (sum >> 8) + 1) >> 8);
    }
}

// Each pixel's weight on its colour samples and 0 on a fourth byte, which
// so keeps the input's.
void SpreadWeights(const uint8_t* weights, int32_t count, int32_t channels, uint8_t* perByte) {
    for (int32_t x = 0; x < count; ++x, perByte += channels) {
        perByte[0] = perByte[1] = perByte[2] = weights[x];
        if (channels == 4) perByte[3] = 0;
    }
}

void KeepFourthBytes(const uint8_t* input, uint8_t* out, int32_t width) {
    for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = input[4 * x + 3];
}

void MixRow(const uint8_t* weights, const uint8_t* input, uint8_t* out, int32_t width, int32_t channels) {
    std::array<uint8_t, kRun * 4> perByte;
    for (int32_t x = 0; x < width; x += kRun) {
        const int32_t count = std::min(kRun, width - x);
        const std::size_t offset = std::size_t(x) * channels, bytes = std::size_t(count) * channels;
        if (AllEqual(weights + x, count, 0)) {
            std::memmove(out + offset, input + offset, bytes);
        } else if (AllEqual(weights + x, count, 255)) {
            if (channels == 4) KeepFourthBytes(input + offset, out + offset, count);
        } else {
            SpreadWeights(weights + x, count, channels, perByte.data());
            MixBytes(perByte.data(), input + offset, out + offset, bytes);
        }
    }
}

// The input's bytes outside the window, the mix through the weight inside.
void BlendByWeight(const Raster& source, Raster& retouched, const RegionWindow& window, RegionRows& region) {
    std::vector<uint8_t> weights(std::size_t(window.width));
    const std::size_t channels = std::size_t(source.channels);
    const std::size_t rowBytes = std::size_t(source.width) * channels;
    const std::size_t begin = std::size_t(window.x) * channels;
    const std::size_t end = std::size_t(window.x + window.width) * channels;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = RowOf(source, y);
        uint8_t* out = RowOf(retouched, y);
        if (y < window.y || y >= window.y + window.height) {
            std::memmove(out, in, rowBytes);
            continue;
        }
        std::memmove(out, in, begin);
        std::memmove(out + end, in + end, rowBytes - end);
        region.Row(y, weights.data());
        MixRow(weights.data(), in + begin, out + begin, window.width, source.channels);
    }
}

std::size_t BytesOf(const Raster& raster) {
    return raster.height < 1 ? 0
                             : std::size_t(raster.height - 1) * raster.stride +
                                   std::size_t(raster.width) * raster.channels;
}

bool Overlap(const Raster& a, const Raster& b) {
    const auto begin = [](const Raster& r) { return reinterpret_cast<uintptr_t>(r.data); };
    return begin(a) < begin(b) + BytesOf(b) && begin(b) < begin(a) + BytesOf(a);
}

// The source's pixels in a buffer of their own, rows packed.
Raster CopyOf(const Raster& source, std::vector<uint8_t>& pixels) {
    Raster copy = source;
    copy.stride = source.width * source.channels;
    pixels.resize(std::size_t(copy.stride) * source.height);
    copy.data = pixels.data();
    for (int32_t y = 0; y < source.height; ++y) {
        std::memcpy(RowOf(copy, y), RowOf(source, y), std::size_t(copy.stride));
    }
    return copy;
}

// None, or one of 0..255 for every box.
bool StrengthsFit(std::span<const int32_t> strengths, std::size_t boxes) {
    return strengths.empty() ||
           (strengths.size() == boxes &&
            std::all_of(strengths.begin(), strengths.end(), [](int32_t s) { return s >= 0 && s <= 255; }));
}

}  // namespace

Status KeepRetouchInFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                          std::span<const FaceBox> boxes) {
    return KeepRetouchInFaces(source, retouched, layout, boxes, {});
}

Status KeepRetouchInFaces(const Raster* source, Raster* retouched, velumo::PixelLayout layout,
                          std::span<const FaceBox> boxes, std::span<const int32_t> strengths) {
    const Status check = CheckPictures(source, retouched, layout);
    if (check != StatusOk) return check;
    if (!BoxesProblem(source->width, source->height, boxes).empty()) return StatusOutOfRange;
    if (!StrengthsFit(strengths, boxes.size())) return StatusOutOfRange;
    if (source->width < 1 || source->height < 1) return StatusOk;
    try {
        // R is 0 outside the window, so it is built over the window alone,
        // a row at a time.
        const RegionWindow window = WindowOf(boxes, source->width, source->height);
        RegionRows region(boxes, strengths, window);
        BlendByWeight(*source, *retouched, window, region);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

Status RetouchFaces(const Raster* source, Raster* destination, velumo::PixelLayout layout,
                    int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel, int32_t threads,
                    std::span<const FaceBox> boxes) {
    if (source == nullptr || destination == nullptr || source->data == nullptr || destination->data == nullptr) {
        return StatusNullArgument;
    }
    if (!BoxesProblem(source->width, source->height, boxes).empty()) return StatusOutOfRange;
    try {
        std::vector<uint8_t> pixels;
        const Raster input = Overlap(*source, *destination) ? CopyOf(*source, pixels) : *source;
        const Status retouched = velumo::RetouchPixels(&input, destination, layout, smoothLevel, whitenMethod,
                                                       whitenLevel, threads);
        if (retouched != StatusOk) return retouched;
        return KeepRetouchInFaces(&input, destination, layout, boxes);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
}

}  // namespace faces
