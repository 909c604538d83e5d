// The video frames module: YUV frames, as cameras, capture cards and video
// files give them, converted to rows of B,G,R pixels and back with swscale,
// through each frame's own colour matrix and range. It is the one conversion
// rule of every front end that takes video (the OBS filter, the GStreamer
// element, video files on the command line), so that all of them give the
// same bytes for the same frame; it knows no host.
//
// A frame is split into horizontal bands, each converted by contexts of its
// own over its rows and a halo of rows above and below, of which only its
// own rows are kept; so the bands can run on the core's helper threads and
// give exactly the bytes of one conversion of the whole frame. swscale's own
// slice threads do not: they give other bytes than one thread at most frame
// sizes.
//
// I420 and NV12 frames of even width and height, at least 16 of each, go
// to B,G,R and back through our own conversions of swscale's arithmetic
// (yuv_to_bgr_rows.h, bgr_to_yuv_rows.h), straight from and into the
// frame's planes and the caller's rows, in the same bands. The last two
// rows, which swscale converts to B,G,R with other arithmetic, come from
// swscale over a strip at the bottom of the frame.
//
// swscale's vector code reads and writes past the end of narrow rows (up to
// 16 bytes at widths below 16 pixels). So it works only on rows of the
// converter's own, with room past every row, and the frame's planes and the
// caller's B,G,R rows get exactly their own bytes, copied.
#pragma once

#include "velumo.h"
#include "bgr_to_yuv_rows.h"
#include "yuv_to_bgr_rows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace velumo_frames {

// The layouts of 8-bit YUV frames that the module converts. Planar formats
// take their planes in the order Y, U, V, whatever order the host keeps
// them in (YV12 is I420 with its planes handed over as Y, U, V).
enum class YuvFormat : int32_t {
    Nv12,  // a Y plane, then U,V pairs at half width and half height
    I420,  // Y, U and V planes; U and V at half width and half height
    Yuy2,  // one plane of Y0,U,Y1,V for each two pixels
    Uyvy,  // one plane of U,Y0,V,Y1
    Yvyu,  // one plane of Y0,V,Y1,U
    I422,  // Y, U and V planes; U and V at half width
    I444,  // Y, U and V planes at full size
};

// The matrices between B,G,R and Y,U,V, named as video standards name them.
enum class Matrix : int32_t { Bt601, Bt709, Bt2020, Smpte240m, Fcc };

struct Colorimetry {
    Matrix matrix;
    // Y,U,V over 0 to 255 when true; over 16 to 235 (240 for U and V) when
    // false, as most video is.
    bool fullRange;

    bool operator==(const Colorimetry&) const = default;
};

// The planes that a format has, one to three.
int PlaneCount(YuvFormat format);

// A frame in the host's memory: `planes` and `strides` hold PlaneCount()
// entries, each stride at least the plane's row of pixels.
struct YuvFrame {
    YuvFormat format;
    int32_t width, height;
    Colorimetry colorimetry;
    std::array<uint8_t*, 3> planes;
    std::array<int32_t, 3> strides;
};

// Rows of B,G,R pixels, 3 bytes each, `stride` bytes apart.
struct BgrRows {
    uint8_t* data;
    int32_t stride;
};

// swscale's flags: bilinear chroma and accurate rounding both ways, and on
// the way back every chroma sample of the B,G,R rows read before it is
// subsampled. Its bit-exact mode would give the same bytes on every
// processor but halves its speed.
inline constexpr int kToBgrFlags = SWS_BILINEAR | SWS_ACCURATE_RND;
inline constexpr int kFromBgrFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;

// swscale's pixel format and colour space (SWS_CS_*) for the module's own;
// nothing for a value outside the enums.
std::optional<AVPixelFormat> ScalePixelFormat(YuvFormat format);
std::optional<int> ScaleColourSpace(Matrix matrix);

// Converts frames of one format, size and colorimetry, keeping swscale's
// contexts and its rows from one frame to the next.
class YuvConverter {
public:
    YuvConverter() = default;
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;
    ~YuvConverter();

    // Readies both directions for frames like this one, in at most `bands`
    // bands. StatusOk; StatusNullArgument for a missing plane;
    // StatusOutOfRange for a format or matrix outside the enums, a size that
    // swscale or 32-bit sizes do not take (no columns, for one) or strides
    // shorter than the rows; StatusOutOfMemory. A frame with no rows is
    // ready, in no bands.
    Status Prepare(const YuvFrame& frame, int32_t bands);

    // Whether `frame` has the shape that Prepare() readied, with planes that
    // hold their rows: a second frame of a call (a destination) is checked
    // with it.
    bool Fits(const YuvFrame& frame) const;

    // The bands that the prepared frames are split into.
    int32_t Bands() const { return static_cast<int32_t>(bands_.size()); }

    // The prepared frame's pixels as B,G,R rows, and B,G,R rows written
    // back into a frame of the prepared shape. The bands run on at most
    // `threads` threads, the caller's included (0: the core's default), on
    // the helper threads that the process's retouching calls share.
    void ToBgr(const YuvFrame& frame, BgrRows rows, int32_t threads);
    void FromBgr(BgrRows rows, const YuvFrame& frame, int32_t threads);

private:
    struct Shape {
        YuvFormat format;
        int32_t width, height;
        Colorimetry colorimetry;
        int32_t bands;
        bool operator==(const Shape&) const = default;
    };

    // Rows [first, end) of the frame, converted over [sourceFirst,
    // sourceEnd) in rows of the band's own.
    struct Band {
        Band(int first, int end, int sourceFirst, int sourceEnd)
            : first(first), end(end), sourceFirst(sourceFirst), sourceEnd(sourceEnd) {}
        int first, end, sourceFirst, sourceEnd;
        SwsContext* toBgr = nullptr;
        SwsContext* fromBgr = nullptr;
        std::unique_ptr<uint8_t[]> memory;
        // As swscale takes them: four entries, the unused ones null.
        std::array<uint8_t*, 4> bgr{}, planes{};
        // Our own conversion from B,G,R: four column-filtered rows of U and
        // of V, the rows above and below one chroma row, then the U and V
        // of one row's pixels.
        std::unique_ptr<int16_t[]> filteredChroma;
    };

    Status PrepareBands(const Shape& shape);
    Status PrepareBand(Band& band, const Shape& shape);
    void BandToBgr(Band& band, const YuvFrame& frame, BgrRows rows) const;
    // Our own conversion of the band's rows, the strip's for the last two.
    void OwnBandToBgr(Band& band, const YuvFrame& frame, BgrRows rows);
    void OwnBandFromBgr(Band& band, BgrRows rows, const YuvFrame& frame) const;
    Status PrepareOwnConversions(const Shape& shape);
    void BandFromBgr(Band& band, BgrRows rows, const YuvFrame& frame) const;
    // Runs `convert` for every band on at most `threads` threads; with no
    // band, it returns at once.
    void RunBands(int32_t threads, const std::function<void(Band&)>& convert);
    void Release();

    std::optional<Shape> shape_;
    std::vector<Band> bands_;
    // For frames that our own conversions take: their terms and the strip.
    std::optional<BgrTerms> ownTerms_;
    YuvTerms ownYuvTerms_{};
    std::optional<Band> lastRows_;
    int planeCount_ = 0;
    // The bytes of a row of pixels: B,G,R and each plane's. Rows of the
    // bands' own lie `*Stride_` bytes apart.
    int bgrBytes_ = 0, bgrStride_ = 0;
    std::array<int, 4> bgrStrides_{}, planeBytes_{}, planeStrides_{}, chromaShifts_{};
};

}  // namespace velumo_frames
