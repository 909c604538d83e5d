#include "frame_retouch.h"

#include "velumo_core.h"
#include "yuv_face_mix.h"

#include <algorithm>
#include <climits>
#include <cmath>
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

struct YuvFormatPair {
    video_format obs;
    velumo_frames::YuvFormat frames;
};

constexpr YuvFormatPair kYuvFormats[] = {
    {VIDEO_FORMAT_NV12, velumo_frames::YuvFormat::Nv12}, {VIDEO_FORMAT_I420, velumo_frames::YuvFormat::I420},
    {VIDEO_FORMAT_YUY2, velumo_frames::YuvFormat::Yuy2}, {VIDEO_FORMAT_UYVY, velumo_frames::YuvFormat::Uyvy},
    {VIDEO_FORMAT_YVYU, velumo_frames::YuvFormat::Yvyu}, {VIDEO_FORMAT_I422, velumo_frames::YuvFormat::I422},
    {VIDEO_FORMAT_I444, velumo_frames::YuvFormat::I444},
};

const YuvFormatPair* YuvFormatOf(video_format format) {
    const auto* found = std::find_if(std::begin(kYuvFormats), std::end(kYuvFormats),
                                     [format](const YuvFormatPair& f) { return f.obs == format; });
    return found == std::end(kYuvFormats) ? nullptr : found;
}

struct MatrixPair {
    video_colorspace obs;
    velumo_frames::Matrix frames;
};

// libobs's Rec. 709 and sRGB share a matrix, as do its two Rec. 2100 spaces.
constexpr MatrixPair kMatrices[] = {{VIDEO_CS_709, velumo_frames::Matrix::Bt709},
                                    {VIDEO_CS_601, velumo_frames::Matrix::Bt601},
                                    {VIDEO_CS_2100_PQ, velumo_frames::Matrix::Bt2020}};

// libobs computes its matrices in floats; a source that built its own may
// differ in the last bits.
constexpr float kMatrixTolerance = 1e-4f;

bool SameMatrix(const float (&a)[16], const float (&b)[16]) {
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= kMatrixTolerance)) return false;
    }
    return true;
}

// The matrix whose coefficients libobs gives for the frame's format and
// range, which sources set through video_format_get_parameters(); nothing
// when the frame's matrix is none of them.
std::optional<velumo_frames::Matrix> MatrixOf(const obs_source_frame& frame) {
    const video_range_type range = frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    for (const MatrixPair& pair : kMatrices) {
        float matrix[16], rangeMin[3], rangeMax[3];
        if (video_format_get_parameters_for_format(pair.obs, range, frame.format, matrix, rangeMin, rangeMax) &&
            SameMatrix(matrix, frame.color_matrix)) {
            return pair.frames;
        }
    }
    return std::nullopt;
}

// The frame as the video frames module takes it; false when its size or
// line sizes do not fit the module's 32-bit ones.
bool DescribeYuvFrame(const obs_source_frame& frame, velumo_frames::YuvFormat format,
                      velumo_frames::Matrix matrix, velumo_frames::YuvFrame& described) {
    if (frame.width > INT32_MAX || frame.height > INT32_MAX) return false;
    described = velumo_frames::YuvFrame{format, static_cast<int32_t>(frame.width),
                                        static_cast<int32_t>(frame.height), {matrix, frame.full_range}, {}, {}};
    for (int i = 0; i < velumo_frames::PlaneCount(format); ++i) {
        if (frame.linesize[i] > INT32_MAX) return false;
        described.planes[i] = frame.data[i];
        described.strides[i] = static_cast<int32_t>(frame.linesize[i]);
    }
    return true;
}

// Planes of the working rows for a frame like `frame`, each row exactly its
// pixels; false when the memory cannot be had.
bool PlanesLike(const velumo_frames::YuvFrame& frame, WorkingRows& rows, velumo_frames::YuvFrame& planes) {
    planes = frame;
    std::size_t bytes = 0;
    std::size_t offsets[3]{};
    for (int i = 0; i < velumo_frames::PlaneCount(frame.format); ++i) {
        planes.strides[i] = PlaneRowBytes(frame.format, i, frame.width);
        offsets[i] = bytes;
        bytes += std::size_t(planes.strides[i]) * std::size_t(PlaneRows(frame.format, i, frame.height));
    }
    uint8_t* data = rows.Reserve(bytes);
    if (data == nullptr) return false;
    for (int i = 0; i < velumo_frames::PlaneCount(frame.format); ++i) planes.planes[i] = data + offsets[i];
    return true;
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

std::optional<std::string> FrameRetoucher::Retouch(obs_source_frame& frame, const RetouchSettings& settings,
                                                   FaceRequest* faces) {
    if (faces == nullptr) {
        faces_.Reset();
    } else if (faces_.Prepare(frame.width, frame.height, frame.format, faces->interval) != StatusOk) {
        return "face interval out of range";
    }
    if (RgbFormatOf(frame.format) != nullptr) return RetouchRgb(frame, settings, faces);
    if (YuvFormatOf(frame.format) != nullptr) return RetouchYuv(frame, settings, faces);
    return std::string("format ") + get_video_format_name(frame.format) + " not taken";
}

// The core writes into working rows, the face-aware mix keeps them to the
// faces, and the frame gets them only when all of it succeeded; the bytes
// after each row's pixels stay as they were.
std::optional<std::string> FrameRetoucher::RetouchRgb(obs_source_frame& frame, const RetouchSettings& settings,
                                                      FaceRequest* faces) {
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
    if (status == StatusOk && faces != nullptr) status = faces_.Step(source, layout, faces->found);
    if (status == StatusOk) status = RetouchRaster(source, destination, layout, settings);
    if (status == StatusOk && faces != nullptr) {
        status = faces::KeepRetouchInTrackedFaces(&source, &destination, layout, faces_.Faces());
    }
    if (status != StatusOk) return StatusText(status);
    for (uint32_t y = 0; y < frame.height; ++y) {
        std::memcpy(frame.data[0] + std::size_t{y} * frame.linesize[0], retouched + y * rowBytes, rowBytes);
    }
    return std::nullopt;
}

// In place: the module writes the frame only when the whole retouch
// succeeded.
std::optional<std::string> FrameRetoucher::RetouchYuv(obs_source_frame& frame, const RetouchSettings& settings,
                                                      FaceRequest* faces) {
    const std::optional<velumo_frames::Matrix> matrix = MatrixOf(frame);
    if (!matrix) return "colour matrix none of BT.601, BT.709 and BT.2020";
    velumo_frames::YuvFrame described;
    if (!DescribeYuvFrame(frame, YuvFormatOf(frame.format)->frames, *matrix, described)) return kTooLarge;
    if (faces != nullptr) return RetouchYuvFaces(described, settings, *faces);
    const Status status = yuv_.Retouch(described, described, settings);
    if (status == StatusOk) return std::nullopt;
    return StatusText(status);
}

// The default retouch into planes of the filter's own, then mixed into the
// frame; the frame is written only when all of it succeeded.
std::optional<std::string> FrameRetoucher::RetouchYuvFaces(const velumo_frames::YuvFrame& frame,
                                                           const RetouchSettings& settings, FaceRequest& faces) {
    velumo_frames::YuvFrame retouched;
    if (!PlanesLike(frame, retouchedPlanes_, retouched)) return kNoMemory;
    Raster picture{};
    Status status = faces_.SearchDue() ? SearchedPicture(frame, settings.threads, picture) : StatusOk;
    if (status == StatusOk) status = faces_.Step(picture, velumo::PixelLayout::Bgr, faces.found);
    if (status == StatusOk) status = yuv_.Retouch(frame, retouched, settings);
    if (status == StatusOk) status = KeepYuvRetouchInFaces(retouched, frame, faces_.Faces(), settings.threads);
    if (status == StatusOk) return std::nullopt;
    return StatusText(status);
}

Status FrameRetoucher::SearchedPicture(const velumo_frames::YuvFrame& frame, int32_t threads, Raster& picture) {
    if (threads == velumo::kThreadsDefault) threads = velumo::DefaultCallThreads();
    const Status prepared = searchConverter_.Prepare(frame, threads);
    if (prepared != StatusOk) return prepared;
    const uint64_t rowBytes = uint64_t(frame.width) * 3;
    const auto height = static_cast<uint32_t>(frame.height);
    if (!FitsRaster(rowBytes, height)) return StatusOutOfRange;
    uint8_t* rows = searched_.Reserve(rowBytes * height);
    if (rows == nullptr) return StatusOutOfMemory;
    const Status described =
        RasterOf(rows, static_cast<uint32_t>(frame.width), height, rowBytes, velumo::PixelLayout::Bgr, picture);
    if (described != StatusOk) return described;
    searchConverter_.ToBgr(frame, velumo_frames::BgrRows{rows, static_cast<int32_t>(rowBytes)}, threads);
    return StatusOk;
}

}  // namespace velumo_obs
