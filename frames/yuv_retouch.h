// A YUV frame retouched as the core retouches B,G,R pictures: converted to
// B,G,R rows with the frame's own matrix and range, retouched, and converted
// back into the same format. The bytes are those of one conversion of the
// whole frame, one retouch and one conversion back, whatever the threads.
#pragma once

#include "yuv_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace velumo_frames {

// The core's levels and method, and a call's threads (0: the core's
// default), for every frame of a call.
struct RetouchLevels {
    int32_t smoothLevel, whitenMethod, whitenLevel, threads;
};

// A B,G,R step in place of the core's retouch: `from` holds the converted
// frame and `into` (its size, PixelLayout::Bgr) takes the result; or the
// step sets `keepSource` when the frame is to pass as it is.
using BgrStep = std::function<Status(const Raster& from, Raster& into, bool& keepSource)>;

// Keeps the converter and the B,G,R rows from one frame to the next; one
// instance serves one stream at a time.
class YuvRetoucher {
public:
    // Retouches `source` into `destination`, a frame of the same format,
    // size and colorimetry, which may be `source` itself (in place). The
    // destination is written only when the core's retouch succeeded.
    // StatusOk, or why the frame was left alone: the converter's statuses
    // (YuvConverter::Prepare), StatusMismatch for a destination of another
    // shape, or the core's own (StatusOutOfRange for no rows).
    Status Retouch(const YuvFrame& source, const YuvFrame& destination, const RetouchLevels& levels);

    // The same with `step` in place of the core's retouch, the conversions
    // on at most `threads` threads (0: the core's default). keptSource
    // tells whether the step kept the source: the destination is then not
    // written, and the caller passes the source on. Retouch's statuses, or
    // the step's own, which leaves the destination as it was.
    Status RetouchWith(const YuvFrame& source, const YuvFrame& destination, int32_t threads, const BgrStep& step,
                       bool& keptSource);

private:
    // B,G,R rows, grown only when a larger frame comes and never cleared:
    // every byte is written before it is read.
    class Rows {
    public:
        // Rows of `width` pixels, or null data when the memory cannot be had.
        BgrRows Reserve(int32_t width, int32_t height);

    private:
        std::unique_ptr<uint8_t[]> data_;
        std::size_t size_ = 0;
    };

    YuvConverter converter_;
    Rows converted_, retouched_;
};

}  // namespace velumo_frames
