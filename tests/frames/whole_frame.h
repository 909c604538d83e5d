// What the tests of every front end that takes video compare with: frames
// in planes of the tests' own, and swscale's conversion of the whole frame
// with the video frames module's flags and the frame's colorimetry, into
// buffers with room to spare.
#pragma once

#include "frames/yuv_retouch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velumo_frames_test {

using velumo_frames::BgrRows;
using velumo_frames::Colorimetry;
using velumo_frames::YuvFormat;
using velumo_frames::YuvFrame;

inline constexpr YuvFormat kFormats[] = {YuvFormat::Nv12, YuvFormat::I420, YuvFormat::Yuy2, YuvFormat::Uyvy,
                                         YuvFormat::Yvyu, YuvFormat::I422, YuvFormat::I444};

std::string NameOf(YuvFormat format);
int ChromaShift(YuvFormat format, int plane);
int PlaneRows(YuvFormat format, int plane, int height);
// The bytes of a row of pixels in each plane.
std::vector<int> RowBytes(YuvFormat format, int width);

// A frame's planes, each row followed by `padding` bytes and each plane
// allocated at exactly its size, filled with random bytes.
struct Planes {
    YuvFormat format;
    int width, height;
    Colorimetry colorimetry;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<int> strides;

    Planes(YuvFormat format, int width, int height, Colorimetry colorimetry, int padding, uint32_t seed);

    YuvFrame Frame();
    // Where the pixel bytes of two frames first differ, or nothing; the
    // bytes after each row's pixels are not compared.
    std::optional<std::string> FirstDifference(const Planes& other) const;
};

// B,G,R rows allocated at exactly their size.
struct Bgr {
    int width, height, stride;
    std::vector<uint8_t> bytes;

    Bgr(int width, int height, int padding, uint8_t fill);
    BgrRows Rows() { return BgrRows{bytes.data(), stride}; }
    bool SamePixels(const Bgr& other) const;
};

// swscale over the whole of frames of `shape`'s format, size and
// colorimetry.
class WholeFrame {
public:
    explicit WholeFrame(const Planes& shape) : shape_(shape) {}

    Bgr ToBgr(const Planes& from) const;
    // `from` written into a copy of `into`.
    Planes FromBgr(const Bgr& from, const Planes& into) const;

private:
    Planes Roomy(const Planes& from) const;
    void Scale(bool toBgr, const uint8_t* const* from, const int* fromStrides, uint8_t* const* to,
               const int* toStrides) const;

    const Planes& shape_;
};

// Skin-coloured noise converted into the format, so that a retouch has skin
// to work on.
Planes PortraitFrame(YuvFormat format, int width, int height, Colorimetry colorimetry, int padding);

// One conversion of the whole frame, the core's retouch on one thread, one
// conversion back.
Planes ExpectedRetouch(const Planes& frame, const velumo_frames::RetouchLevels& levels);

}  // namespace velumo_frames_test
