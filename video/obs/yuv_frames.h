// The YUV frames that cameras and media files hand OBS, converted to rows of
// B,G,R pixels and back with swscale, through each frame's own colour matrix
// and range.
#pragma once

#include "band_threads.h"

#include <obs.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// swscale's contexts from one frame to the next. A frame is split into
// horizontal bands, each converted by contexts of its own over its rows and
// a halo of rows above and below, of which only its own rows are kept; so
// the bands can run on several threads and give exactly the bytes of one
// conversion of the whole frame. swscale's own slice threads do not: they
// give other bytes than one thread at most frame sizes.
class YuvConverter {
public:
    YuvConverter() = default;
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;
    ~YuvConverter();

    // Readies both directions for frames like this one, whose format has a
    // ScalePixelFormat and whose matrix is of `colourSpace`, in at most
    // `bands` bands; false when swscale does not take its size or planes,
    // or the memory cannot be had.
    bool Prepare(const obs_source_frame& frame, int colourSpace, int bands);

    // The bands that the prepared frames are split into.
    int Bands() const { return static_cast<int>(bands_.size()); }

    // The prepared frame's pixels as B,G,R rows, and B,G,R rows written back
    // into the frame's own planes and format. The bands run on `threads`, or
    // on the caller's thread alone when it is null.
    void ToBgr(const obs_source_frame& frame, BgrRows rows, BandThreads* threads);
    void FromBgr(BgrRows rows, obs_source_frame& frame, BandThreads* threads);

private:
    struct Shape {
        video_format format;
        uint32_t width, height;
        int colourSpace;
        bool fullRange;
        int bands;
        bool operator==(const Shape&) const = default;
    };

    // Rows [first, end) of the frame, converted over [sourceFirst,
    // sourceEnd); a band with a halo converts into its own rows first.
    struct Band {
        int first, end, sourceFirst, sourceEnd;
        SwsContext* toBgr = nullptr;
        SwsContext* fromBgr = nullptr;
        std::unique_ptr<uint8_t[]> halo;

        bool HasHalo() const { return sourceFirst != first || sourceEnd != end; }
    };

    bool PrepareBand(Band& band, const Shape& shape);
    void BandToBgr(const Band& band, const obs_source_frame& frame, BgrRows rows) const;
    void BandFromBgr(const Band& band, BgrRows rows, obs_source_frame& frame) const;
    // Runs `convert` for every band, on `threads` when there are some.
    void RunBands(BandThreads* threads, const std::function<void(const Band&)>& convert) const;
    void Release();

    std::optional<Shape> shape_;
    std::vector<Band> bands_;
    // The halo rows of a band: B,G,R rows and the planes of the frame's
    // format, packed with these strides.
    int haloBgrStride_ = 0;
    std::array<int, 4> haloStrides_{};
};

}  // namespace velumo_obs
