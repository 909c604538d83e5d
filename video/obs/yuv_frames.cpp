#include "yuv_frames.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <iterator>

namespace velumo_obs {
namespace {

struct FormatPair {
    video_format obs;
    AVPixelFormat scale;
    int planes;
};

constexpr FormatPair kFormats[] = {
    {VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, 2},        {VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P, 3},
    {VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422, 1},     {VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422, 1},
    {VIDEO_FORMAT_YVYU, AV_PIX_FMT_YVYU422, 1},     {VIDEO_FORMAT_I422, AV_PIX_FMT_YUV422P, 3},
    {VIDEO_FORMAT_I444, AV_PIX_FMT_YUV444P, 3},
};

const FormatPair* PairOf(video_format format) {
    const auto* pair = std::find_if(std::begin(kFormats), std::end(kFormats),
                                    [format](const FormatPair& p) { return p.obs == format; });
    return pair == std::end(kFormats) ? nullptr : pair;
}

struct ColourSpacePair {
    video_colorspace obs;
    int scale;
};

// libobs's Rec. 709 and sRGB share a matrix, as do its two Rec. 2100 spaces.
constexpr ColourSpacePair kColourSpaces[] = {
    {VIDEO_CS_709, SWS_CS_ITU709}, {VIDEO_CS_601, SWS_CS_ITU601}, {VIDEO_CS_2100_PQ, SWS_CS_BT2020}};

// libobs computes its matrices in floats; a source that built its own may
// differ in the last bits.
constexpr float kMatrixTolerance = 1e-4f;

bool SameMatrix(const float (&a)[16], const float (&b)[16]) {
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= kMatrixTolerance)) return false;
    }
    return true;
}

// The frame's planes as swscale reads and writes them: pointers and int
// strides; false when a stride does not fit an int.
struct Planes {
    std::array<uint8_t*, 4> data{};
    std::array<int, 4> strides{};
};

bool PlanesOf(const obs_source_frame& frame, int count, Planes& planes) {
    for (int i = 0; i < count; ++i) {
        if (frame.data[i] == nullptr || frame.linesize[i] > INT_MAX) return false;
        planes.data[i] = frame.data[i];
        planes.strides[i] = static_cast<int>(frame.linesize[i]);
    }
    return true;
}

// swscale reads the colour matrix of the YUV side; the B,G,R side is always
// full range.
bool SetColourSpace(SwsContext* context, int colourSpace, bool yuvSource, bool fullRange) {
    const int* coefficients = sws_getCoefficients(colourSpace);
    const int sourceRange = yuvSource ? fullRange : 1;
    const int destinationRange = yuvSource ? 1 : fullRange;
    constexpr int kBrightness = 0, kContrast = 1 << 16, kSaturation = 1 << 16;
    return sws_setColorspaceDetails(context, coefficients, sourceRange, coefficients, destinationRange,
                                    kBrightness, kContrast, kSaturation) >= 0;
}

}  // namespace

std::optional<AVPixelFormat> ScalePixelFormat(video_format format) {
    const FormatPair* pair = PairOf(format);
    if (pair == nullptr) return std::nullopt;
    return pair->scale;
}

std::optional<int> ScaleColourSpace(const obs_source_frame& frame) {
    const video_range_type range = frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    for (const ColourSpacePair& space : kColourSpaces) {
        float matrix[16], rangeMin[3], rangeMax[3];
        if (video_format_get_parameters_for_format(space.obs, range, frame.format, matrix, rangeMin,
                                                   rangeMax) &&
            SameMatrix(matrix, frame.color_matrix)) {
            return space.scale;
        }
    }
    return std::nullopt;
}

YuvConverter::~YuvConverter() { Release(); }

void YuvConverter::Release() {
    sws_freeContext(toBgr_);
    sws_freeContext(fromBgr_);
    toBgr_ = fromBgr_ = nullptr;
    shape_.reset();
}

bool YuvConverter::Prepare(const obs_source_frame& frame, int colourSpace) {
    const FormatPair* pair = PairOf(frame.format);
    Planes planes;
    if (pair == nullptr || !PlanesOf(frame, pair->planes, planes)) return false;
    if (frame.width > INT_MAX || frame.height > INT_MAX) return false;

    const Shape shape{frame.format, frame.width, frame.height, colourSpace, frame.full_range};
    if (shape_ == shape) return true;
    Release();
    const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
    toBgr_ = sws_getContext(width, height, pair->scale, width, height, AV_PIX_FMT_BGR24, kToBgrFlags,
                            nullptr, nullptr, nullptr);
    fromBgr_ = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pair->scale, kFromBgrFlags,
                              nullptr, nullptr, nullptr);
    if (toBgr_ == nullptr || fromBgr_ == nullptr ||
        !SetColourSpace(toBgr_, colourSpace, true, frame.full_range) ||
        !SetColourSpace(fromBgr_, colourSpace, false, frame.full_range)) {
        Release();
        return false;
    }
    shape_ = shape;
    return true;
}

void YuvConverter::ToBgr(const obs_source_frame& frame, BgrRows rows) const {
    Planes planes;
    PlanesOf(frame, PairOf(frame.format)->planes, planes);
    sws_scale(toBgr_, planes.data.data(), planes.strides.data(), 0, static_cast<int>(frame.height),
              &rows.data, &rows.stride);
}

void YuvConverter::FromBgr(BgrRows rows, obs_source_frame& frame) const {
    Planes planes;
    PlanesOf(frame, PairOf(frame.format)->planes, planes);
    const uint8_t* source = rows.data;
    sws_scale(fromBgr_, &source, &rows.stride, 0, static_cast<int>(frame.height), planes.data.data(),
              planes.strides.data());
}

}  // namespace velumo_obs
