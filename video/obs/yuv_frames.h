// The YUV frames that cameras and media files hand OBS, converted to rows of
// B,G,R pixels and back with swscale, through each frame's own colour matrix
// and range.
#pragma once

#include <obs.h>

#include <cstdint>
#include <optional>

extern "C" {
#include <libswscale/swscale.h>
}

namespace velumo_obs {

// swscale's flags: bilinear chroma and accurate rounding both ways, and on
// the way back every chroma sample of the B,G,R rows read before it is
// subsampled. Its bit-exact mode would give the same bytes on every
// processor but halves its speed.
inline constexpr int kToBgrFlags = SWS_BILINEAR | SWS_ACCURATE_RND;
inline constexpr int kFromBgrFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;

// swscale's pixel format for a YUV frame format that the filter converts;
// nothing for the others.
std::optional<AVPixelFormat> ScalePixelFormat(video_format format);

// swscale's colour space (SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_BT2020) whose
// matrix libobs gives for the frame's format and range, which sources set
// through video_format_get_parameters(); nothing when the frame's matrix is
// none of them.
std::optional<int> ScaleColourSpace(const obs_source_frame& frame);

// Rows of B,G,R pixels, 3 bytes each, `stride` bytes apart.
struct BgrRows {
    uint8_t* data;
    int stride;
};

// Converts frames of one format, size, colour space and range, keeping
// swscale's two contexts from one frame to the next. On one thread: swscale's
// slice threads give other bytes than one thread at most frame sizes.
class YuvConverter {
public:
    YuvConverter() = default;
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;
    ~YuvConverter();

    // Readies both directions for frames like this one, whose format has a
    // ScalePixelFormat and whose matrix is of `colourSpace`; false when
    // swscale does not take its size or planes.
    bool Prepare(const obs_source_frame& frame, int colourSpace);

    // The prepared frame's pixels as B,G,R rows, and B,G,R rows written back
    // into the frame's own planes and format.
    void ToBgr(const obs_source_frame& frame, BgrRows rows) const;
    void FromBgr(BgrRows rows, obs_source_frame& frame) const;

private:
    struct Shape {
        video_format format;
        uint32_t width, height;
        int colourSpace;
        bool fullRange;
        bool operator==(const Shape&) const = default;
    };

    void Release();

    std::optional<Shape> shape_;
    SwsContext* toBgr_ = nullptr;
    SwsContext* fromBgr_ = nullptr;
};

}  // namespace velumo_obs
