#include "yuv_retouch.h"

#include "velumo_core.h"

#include <algorithm>
#include <new>

namespace velumo_frames {

BgrRows YuvRetoucher::Rows::Reserve(int32_t width, int32_t height) {
    const int32_t stride = (width * 3 + 15) / 16 * 16;
    const std::size_t bytes = std::max<std::size_t>(std::size_t(stride) * std::size_t(height), 1);
    if (bytes > size_) {
        data_.reset(new (std::nothrow) uint8_t[bytes]);
        size_ = data_ ? bytes : 0;
    }
    return BgrRows{data_.get(), stride};
}

// The core leaves its destination as it was for pictures whose working
// planes would pass 32-bit sizes, and for pictures of no rows; such frames
// are refused before anything is converted.
Status YuvRetoucher::Retouch(const YuvFrame& source, const YuvFrame& destination, const RetouchLevels& levels) {
    const BgrStep retouch = [&levels](const Raster& from, Raster& into, bool&) {
        return velumo::RetouchPixels(&from, &into, velumo::PixelLayout::Bgr, levels.smoothLevel, levels.whitenMethod,
                                     levels.whitenLevel, levels.threads);
    };
    bool keptSource = false;
    return RetouchWith(source, destination, levels.threads, retouch, keptSource);
}

Status YuvRetoucher::RetouchWith(const YuvFrame& source, const YuvFrame& destination, int32_t threads,
                                 const BgrStep& step, bool& keptSource) {
    keptSource = false;
    if (threads == velumo::kThreadsDefault) threads = velumo::DefaultCallThreads();
    if (const Status status = converter_.Prepare(source, threads); status != StatusOk) return status;
    if (!converter_.Fits(destination)) return StatusMismatch;
    if (!velumo::WorkingPlanesFit(source.width, source.height)) return StatusOutOfRange;
    const BgrRows converted = converted_.Reserve(source.width, source.height);
    const BgrRows retouched = retouched_.Reserve(source.width, source.height);
    if (converted.data == nullptr || retouched.data == nullptr) return StatusOutOfMemory;

    const std::size_t bytes = std::size_t(converted.stride) * std::size_t(source.height);
    Raster from{}, into{};
    Status status = velumo::RasterOverBuffer(converted.data, bytes, source.width, source.height, converted.stride,
                                             velumo::PixelLayout::Bgr, &from);
    if (status == StatusOk) {
        status = velumo::RasterOverBuffer(retouched.data, bytes, source.width, source.height, retouched.stride,
                                          velumo::PixelLayout::Bgr, &into);
    }
    if (status != StatusOk) return status;
    converter_.ToBgr(source, converted, threads);
    status = step(from, into, keptSource);
    if (status != StatusOk || keptSource) return status;
    converter_.FromBgr(retouched, destination, threads);
    return StatusOk;
}

}  // namespace velumo_frames
