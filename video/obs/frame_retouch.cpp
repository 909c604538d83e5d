#include "frame_retouch.h"

#include "band_threads.h"
#include "velumo_core.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

namespace velumo_obs {
namespace {

struct RgbFormat {
    video_format obs;
    velumo::PixelLayout layout;
};

// The fourth byte of BGRA, BGRX and RGBA is copied unchanged.
constexpr RgbFormat kRgbFormats[] = {{VIDEO_FORMAT_BGRA, velumo::PixelLayout::Bgrx},
                                     {VIDEO_FORMAT_BGRX, velumo::PixelLayout::Bgrx},
                                     {VIDEO_FORMAT_RGBA, velumo::PixelLayout::Rgbx},
                                     {VIDEO_FORMAT_BGR3, velumo::PixelLayout::Bgr}};

const RgbFormat* RgbFormatOf(video_format format) {
    const auto* found = std::find_if(std::begin(kRgbFormats), std::end(kRgbFormats),
                                     [format](const RgbFormat& f) { return f.obs == format; });
    return found == std::end(kRgbFormats) ? nullptr : found;
}

// Frame planes and working rows alike hold `height` rows of `stride` bytes.
Status RasterOf(uint8_t* data, uint32_t width, uint32_t height, uint64_t stride, velumo::PixelLayout layout,
                Raster& raster) {
    return velumo::RasterOverBuffer(data, static_cast<std::size_t>(stride * height), width, height,
                                    static_cast<int64_t>(stride), layout, &raster);
}

Status RetouchRaster(const Raster& source, Raster& destination, velumo::PixelLayout layout,
                     const RetouchSettings& settings) {
    return velumo::RetouchPixels(&source, &destination, layout, settings.smoothLevel, settings.whitenMethod,
                                 settings.whitenLevel, settings.threads);
}

// Working rows are rasters too, so the bytes of a frame's rows may not pass
// a raster's 32-bit sizes either.
bool FitsRaster(uint64_t rowBytes, uint32_t height) {
    return rowBytes <= INT32_MAX && height <= INT32_MAX && rowBytes * height <= INT32_MAX;
}

// The conversions' helper threads, shared by every filter instance: as many
// as the process may use (or as VELUMO_THREADS names, when that is more).
// They live as long as the process, as the module stays mapped. Null when
// they cannot be had: conversions then run on the caller's thread alone.
BandThreads* ConversionThreads() {
    const int usable = std::min(velumo::UsableCpus(), velumo::kMaxThreads);
    static BandThreads* const threads = new (std::nothrow) BandThreads(std::max(usable, velumo::DefaultCallThreads()));
    return threads;
}

// The bands a conversion is split into: the instance's thread count.
int ConversionBands(int32_t threads) {
    return threads == velumo::kThreadsDefault ? velumo::DefaultCallThreads() : threads;
}

constexpr char kNoMemory[] = "out of memory";
constexpr char kTooLarge[] = "frame too large";

}  // namespace

uint8_t* WorkingRows::Reserve(std::size_t bytes) {
    bytes = std::max<std::size_t>(bytes, 1);
    if (bytes > size_) {
        data_.reset(new (std::nothrow) uint8_t[bytes]);
        size_ = data_ ? bytes : 0;
    }
    return data_.get();
}

std::optional<std::string> FrameRetoucher::Retouch(obs_source_frame& frame, const RetouchSettings& settings) {
    if (RgbFormatOf(frame.format) != nullptr) return RetouchRgb(frame, settings);
    if (ScalePixelFormat(frame.format)) return RetouchYuv(frame, settings);
    return std::string("format ") + get_video_format_name(frame.format) + " not taken";
}

// The core writes into working rows and the frame gets them only when the
// whole retouch succeeded; the bytes after each row's pixels stay as they
// were.
std::optional<std::string> FrameRetoucher::RetouchRgb(obs_source_frame& frame, const RetouchSettings& settings) {
    const velumo::PixelLayout layout = RgbFormatOf(frame.format)->layout;
    const int32_t channels = velumo::ChannelsOf(layout);
    const uint64_t rowBytes = uint64_t{frame.width} * channels;
    if (frame.data[0] == nullptr) return StatusText(StatusNullArgument);
    if (!FitsRaster(rowBytes, frame.height) || frame.linesize[0] > INT32_MAX) return kTooLarge;
    if (rowBytes > frame.linesize[0]) return "rows shorter than their pixels";
    uint8_t* retouched = retouched_.Reserve(rowBytes * frame.height);
    if (retouched == nullptr) return kNoMemory;

    Raster source{}, destination{};
    Status status = RasterOf(frame.data[0], frame.width, frame.height, frame.linesize[0], layout, source);
    if (status == StatusOk) status = RasterOf(retouched, frame.width, frame.height, rowBytes, layout, destination);
    if (status == StatusOk) status = RetouchRaster(source, destination, layout, settings);
    if (status != StatusOk) return StatusText(status);
    for (uint32_t y = 0; y < frame.height; ++y) {
        std::memcpy(frame.data[0] + std::size_t{y} * frame.linesize[0], retouched + y * rowBytes, rowBytes);
    }
    return std::nullopt;
}

// B,G,R rows start on 16-byte boundaries, where swscale's vector code reads
// them fastest.
std::optional<std::string> FrameRetoucher::RetouchYuv(obs_source_frame& frame, const RetouchSettings& settings) {
    const std::optional<int> colourSpace = ScaleColourSpace(frame);
    if (!colourSpace) return "colour matrix none of BT.601, BT.709 and BT.2020";
    const uint64_t stride = (uint64_t{frame.width} * 3 + 15) / 16 * 16;
    if (!FitsRaster(stride, frame.height)) return kTooLarge;
    if (!converter_.Prepare(frame, *colourSpace, ConversionBands(settings.threads))) {
        return "size or planes not taken by the converter";
    }
    uint8_t* converted = converted_.Reserve(stride * frame.height);
    uint8_t* retouched = retouched_.Reserve(stride * frame.height);
    if (converted == nullptr || retouched == nullptr) return kNoMemory;

    const int rowStride = static_cast<int>(stride);
    converter_.ToBgr(frame, BgrRows{converted, rowStride}, ConversionThreads());
    Raster source{}, destination{};
    Status status = RasterOf(converted, frame.width, frame.height, stride, velumo::PixelLayout::Bgr, source);
    if (status == StatusOk) status = RasterOf(retouched, frame.width, frame.height, stride, velumo::PixelLayout::Bgr, destination);
    if (status == StatusOk) status = RetouchRaster(source, destination, velumo::PixelLayout::Bgr, settings);
    if (status != StatusOk) return StatusText(status);
    converter_.FromBgr(BgrRows{retouched, rowStride}, frame, ConversionThreads());
    return std::nullopt;
}

}  // namespace velumo_obs
