#include "yuv_frames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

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

// Bands start on multiples of 16 rows, and halos end there or at the
// frame's edges: every band then holds whole chroma rows and sees the chroma
// sample positions and dither rows of the whole frame. Eight rows are more
// than swscale's vertical taps reach, up or down, in either direction.
constexpr int kBandAlign = 16;
constexpr int kHaloRows = 8;
// Fewer rows than this in a band cost more in halos than a thread gives.
constexpr int kFewestBandRows = 64;

int ChromaShift(AVPixelFormat format, int plane) {
    return plane == 0 ? 0 : av_pix_fmt_desc_get(format)->log2_chroma_h;
}

int PlaneRow(int row, int shift) { return (row + (1 << shift) - 1) >> shift; }

// The rows of each band. swscale steps through the chroma rows of a frame of
// odd height in fractions of a row, so a frame of subsampled chroma rows
// and odd height is one band.
std::vector<std::pair<int, int>> BandRows(int height, int bands, AVPixelFormat format) {
    if (height % 2 != 0 && av_pix_fmt_desc_get(format)->log2_chroma_h > 0) bands = 1;
    bands = std::clamp(bands, 1, std::max(1, height / kFewestBandRows));
    const int rows = (height + bands - 1) / bands;
    const int step = (rows + kBandAlign - 1) / kBandAlign * kBandAlign;
    std::vector<std::pair<int, int>> result;
    for (int first = 0; first < height; first += step) result.emplace_back(first, std::min(first + step, height));
    return result;
}

void CopyRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rows, int bytes) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(to + std::ptrdiff_t{y} * toStride, from + std::ptrdiff_t{y} * fromStride, bytes);
    }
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
    for (Band& band : bands_) {
        sws_freeContext(band.toBgr);
        sws_freeContext(band.fromBgr);
    }
    bands_.clear();
    shape_.reset();
}

bool YuvConverter::Prepare(const obs_source_frame& frame, int colourSpace, int bands) {
    const FormatPair* pair = PairOf(frame.format);
    Planes planes;
    if (pair == nullptr || !PlanesOf(frame, pair->planes, planes)) return false;
    if (frame.width > INT_MAX / 4 || frame.height > INT_MAX) return false;

    const Shape shape{frame.format, frame.width, frame.height, colourSpace, frame.full_range, bands};
    if (shape_ == shape) return true;
    Release();
    const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
    haloBgrStride_ = (width * 3 + 15) / 16 * 16;
    if (av_image_fill_linesizes(haloStrides_.data(), pair->scale, width) < 0) return false;
    for (const auto& [first, end] : BandRows(height, bands, pair->scale)) {
        const int sourceFirst = std::max(first - kHaloRows, 0), sourceEnd = std::min(end + kHaloRows, height);
        bands_.push_back(Band{first, end, sourceFirst, sourceEnd, nullptr, nullptr, nullptr});
        if (!PrepareBand(bands_.back(), shape)) {
            Release();
            return false;
        }
    }
    shape_ = shape;
    return true;
}

bool YuvConverter::PrepareBand(Band& band, const Shape& shape) {
    const AVPixelFormat format = PairOf(shape.format)->scale;
    const int width = static_cast<int>(shape.width), rows = band.sourceEnd - band.sourceFirst;
    band.toBgr = sws_getContext(width, rows, format, width, rows, AV_PIX_FMT_BGR24, kToBgrFlags, nullptr, nullptr,
                                nullptr);
    band.fromBgr = sws_getContext(width, rows, AV_PIX_FMT_BGR24, width, rows, format, kFromBgrFlags, nullptr,
                                  nullptr, nullptr);
    if (band.toBgr == nullptr || band.fromBgr == nullptr ||
        !SetColourSpace(band.toBgr, shape.colourSpace, true, shape.fullRange) ||
        !SetColourSpace(band.fromBgr, shape.colourSpace, false, shape.fullRange)) {
        return false;
    }
    if (!band.HasHalo()) return true;
    const int planeBytes = av_image_get_buffer_size(format, width, rows, 1);
    const std::size_t bytes = std::max<std::size_t>(std::size_t(haloBgrStride_) * rows, std::max(planeBytes, 0));
    band.halo.reset(new (std::nothrow) uint8_t[bytes]);
    return planeBytes > 0 && band.halo != nullptr;
}

void YuvConverter::RunBands(BandThreads* threads, const std::function<void(const Band&)>& convert) const {
    const int count = Bands();
    if (threads == nullptr || count == 1) {
        for (const Band& band : bands_) convert(band);
        return;
    }
    threads->Run(count, [&](int band) { convert(bands_[band]); });
}

void YuvConverter::ToBgr(const obs_source_frame& frame, BgrRows rows, BandThreads* threads) {
    RunBands(threads, [&](const Band& band) { BandToBgr(band, frame, rows); });
}

void YuvConverter::FromBgr(BgrRows rows, obs_source_frame& frame, BandThreads* threads) {
    RunBands(threads, [&](const Band& band) { BandFromBgr(band, rows, frame); });
}

void YuvConverter::BandToBgr(const Band& band, const obs_source_frame& frame, BgrRows rows) const {
    const FormatPair* pair = PairOf(frame.format);
    Planes planes;
    PlanesOf(frame, pair->planes, planes);
    for (int i = 0; i < pair->planes; ++i) {
        planes.data[i] += std::ptrdiff_t{band.sourceFirst >> ChromaShift(pair->scale, i)} * planes.strides[i];
    }
    uint8_t* kept = rows.data + std::ptrdiff_t{band.first} * rows.stride;
    uint8_t* converted = band.HasHalo() ? band.halo.get() : kept;
    const int stride = band.HasHalo() ? haloBgrStride_ : rows.stride;
    sws_scale(band.toBgr, planes.data.data(), planes.strides.data(), 0, band.sourceEnd - band.sourceFirst,
              &converted, &stride);
    if (!band.HasHalo()) return;
    CopyRows(converted + std::ptrdiff_t{band.first - band.sourceFirst} * stride, stride, kept, rows.stride,
             band.end - band.first, static_cast<int>(frame.width) * 3);
}

void YuvConverter::BandFromBgr(const Band& band, BgrRows rows, obs_source_frame& frame) const {
    const FormatPair* pair = PairOf(frame.format);
    Planes kept;
    PlanesOf(frame, pair->planes, kept);
    for (int i = 0; i < pair->planes; ++i) {
        kept.data[i] += std::ptrdiff_t{band.first >> ChromaShift(pair->scale, i)} * kept.strides[i];
    }
    Planes converted = kept;
    const int sourceRows = band.sourceEnd - band.sourceFirst;
    if (band.HasHalo()) {
        av_image_fill_pointers(converted.data.data(), pair->scale, sourceRows, band.halo.get(), haloStrides_.data());
        converted.strides = haloStrides_;
    }
    const uint8_t* source = rows.data + std::ptrdiff_t{band.sourceFirst} * rows.stride;
    sws_scale(band.fromBgr, &source, &rows.stride, 0, sourceRows, converted.data.data(), converted.strides.data());
    if (!band.HasHalo()) return;
    for (int i = 0; i < pair->planes; ++i) {
        const int shift = ChromaShift(pair->scale, i);
        const int skipped = (band.first - band.sourceFirst) >> shift;
        CopyRows(converted.data[i] + std::ptrdiff_t{skipped} * converted.strides[i], converted.strides[i],
                 kept.data[i], kept.strides[i], PlaneRow(band.end, shift) - (band.first >> shift),
                 converted.strides[i]);
    }
}

}  // namespace velumo_obs
