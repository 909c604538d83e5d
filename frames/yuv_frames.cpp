#include "yuv_frames.h"

#include "instruction_sets.h"
#include "velumo_core.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace velumo_frames {
namespace {

struct FormatTraits {
    YuvFormat format;
    AVPixelFormat scale;
    int planes;
};

constexpr FormatTraits kFormats[] = {
    {YuvFormat::Nv12, AV_PIX_FMT_NV12, 2},    {YuvFormat::I420, AV_PIX_FMT_YUV420P, 3},
    {YuvFormat::Yuy2, AV_PIX_FMT_YUYV422, 1}, {YuvFormat::Uyvy, AV_PIX_FMT_UYVY422, 1},
    {YuvFormat::Yvyu, AV_PIX_FMT_YVYU422, 1}, {YuvFormat::I422, AV_PIX_FMT_YUV422P, 3},
    {YuvFormat::I444, AV_PIX_FMT_YUV444P, 3},
};

const FormatTraits* TraitsOf(YuvFormat format) {
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [format](const FormatTraits& f) { return f.format == format; });
    return found == std::end(kFormats) ? nullptr : found;
}

struct MatrixPair {
    Matrix matrix;
    int scale;
};

constexpr MatrixPair kMatrices[] = {{Matrix::Bt601, SWS_CS_ITU601},
                                    {Matrix::Bt709, SWS_CS_ITU709},
                                    {Matrix::Bt2020, SWS_CS_BT2020},
                                    {Matrix::Smpte240m, SWS_CS_SMPTE240M},
                                    {Matrix::Fcc, SWS_CS_FCC}};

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
// swscale converts the last two rows of a frame to B,G,R with its scalar
// code, and frames of few rows with other filters.
constexpr int kSwscaleLastRows = 2;
constexpr int kFewestOwnPixels = 16;

// Rows of the converter's own start on cache lines and have at least this
// much room past their pixels, as has the last of them: more than swscale's
// vector code reads or writes past a row.
constexpr int kRoom = 64;

int RoomyStride(int bytes) { return (bytes + kRoom + kRoom - 1) / kRoom * kRoom; }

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

uint8_t* RowOf(uint8_t* data, int stride, int row) { return data + std::ptrdiff_t{row} * stride; }

}  // namespace

int PlaneCount(YuvFormat format) {
    const FormatTraits* traits = TraitsOf(format);
    return traits == nullptr ? 0 : traits->planes;
}

std::optional<AVPixelFormat> ScalePixelFormat(YuvFormat format) {
    const FormatTraits* traits = TraitsOf(format);
    if (traits == nullptr) return std::nullopt;
    return traits->scale;
}

std::optional<int> ScaleColourSpace(Matrix matrix) {
    const auto* found = std::find_if(std::begin(kMatrices), std::end(kMatrices),
                                     [matrix](const MatrixPair& m) { return m.matrix == matrix; });
    if (found == std::end(kMatrices)) return std::nullopt;
    return found->scale;
}

YuvConverter::~YuvConverter() { Release(); }

void YuvConverter::Release() {
    const auto freeContexts = [](Band& band) {
        sws_freeContext(band.toBgr);
        sws_freeContext(band.fromBgr);
    };
    for (Band& band : bands_) freeContexts(band);
    if (lastRows_) freeContexts(*lastRows_);
    bands_.clear();
    lastRows_.reset();
    ownTerms_.reset();
    shape_.reset();
}

Status YuvConverter::Prepare(const YuvFrame& frame, int32_t bands) {
    const FormatTraits* traits = TraitsOf(frame.format);
    if (traits == nullptr || !ScaleColourSpace(frame.colorimetry.matrix)) return StatusOutOfRange;
    if (frame.width < 1 || frame.height < 0 || frame.width > (INT_MAX - 2 * kRoom) / 3) return StatusOutOfRange;
    const Shape shape{frame.format, frame.width, frame.height, frame.colorimetry, bands};
    if (shape_ != shape) {
        Release();
        if (const Status status = PrepareBands(shape); status != StatusOk) {
            Release();
            return status;
        }
        shape_ = shape;
    }
    const bool planesMissing = frame.height > 0 && std::any_of(frame.planes.begin(), frame.planes.begin() + planeCount_,
                                                               [](const uint8_t* plane) { return plane == nullptr; });
    if (planesMissing) return StatusNullArgument;
    return Fits(frame) ? StatusOk : StatusOutOfRange;
}

bool YuvConverter::Fits(const YuvFrame& frame) const {
    if (!shape_ || frame.format != shape_->format || frame.width != shape_->width ||
        frame.height != shape_->height) {
        return false;
    }
    for (int i = 0; i < planeCount_; ++i) {
        const bool holdsRows = frame.height == 0 || (frame.planes[i] != nullptr && frame.strides[i] >= planeBytes_[i]);
        if (!holdsRows) return false;
    }
    return true;
}

Status YuvConverter::PrepareBands(const Shape& shape) {
    const FormatTraits& traits = *TraitsOf(shape.format);
    planeCount_ = traits.planes;
    bgrBytes_ = shape.width * 3;
    bgrStride_ = RoomyStride(bgrBytes_);
    bgrStrides_ = {bgrStride_, 0, 0, 0};
    int lineSizes[4];
    if (av_image_fill_linesizes(lineSizes, traits.scale, shape.width) < 0) return StatusOutOfRange;
    for (int i = 0; i < planeCount_; ++i) {
        if (lineSizes[i] > INT_MAX - 2 * kRoom) return StatusOutOfRange;
        planeBytes_[i] = lineSizes[i];
        planeStrides_[i] = RoomyStride(lineSizes[i]);
        chromaShifts_[i] = i == 0 ? 0 : av_pix_fmt_desc_get(traits.scale)->log2_chroma_h;
    }
    for (const auto& [first, end] : BandRows(shape.height, shape.bands, traits.scale)) {
        const int sourceFirst = std::max(first - kHaloRows, 0), sourceEnd = std::min(end + kHaloRows, shape.height);
        bands_.emplace_back(first, end, sourceFirst, sourceEnd);
        if (const Status status = PrepareBand(bands_.back(), shape); status != StatusOk) return status;
    }
    return PrepareOwnConversions(shape);
}

// The strip of the last two rows starts on a band boundary, a halo above
// them.
Status YuvConverter::PrepareOwnConversions(const Shape& shape) {
    if (!OwnConversionsRunHere()) return StatusOk;
    const bool fourTwoZero = shape.format == YuvFormat::I420 || shape.format == YuvFormat::Nv12;
    const auto even = [](int size) { return size % 2 == 0 && size >= kFewestOwnPixels; };
    if (!fourTwoZero || !even(shape.width) || !even(shape.height)) return StatusOk;
    for (Band& band : bands_) {
        band.filteredChroma.reset(new (std::nothrow) int16_t[std::size_t(shape.width) * 6 + 4]);
        if (band.filteredChroma == nullptr) return StatusOutOfMemory;
    }
    const int last = shape.height - kSwscaleLastRows;
    const int stripFirst = std::max(0, (last - kHaloRows) / kBandAlign * kBandAlign);
    lastRows_.emplace(last, shape.height, stripFirst, shape.height);
    if (const Status status = PrepareBand(*lastRows_, shape); status != StatusOk) return status;
    const int* table = sws_getCoefficients(*ScaleColourSpace(shape.colorimetry.matrix));
    ownTerms_ = BgrTermsOf(table, shape.colorimetry.fullRange);
    ownYuvTerms_ = YuvTermsOf(table, shape.colorimetry.fullRange);
    return StatusOk;
}

// One block holds the band's B,G,R rows and its planes, each of rows
// [sourceFirst, sourceEnd), starting on a cache line. swscale may refuse
// the size.
Status YuvConverter::PrepareBand(Band& band, const Shape& shape) {
    const AVPixelFormat format = TraitsOf(shape.format)->scale;
    const int colourSpace = *ScaleColourSpace(shape.colorimetry.matrix);
    const int rows = band.sourceEnd - band.sourceFirst;
    band.toBgr = sws_getContext(shape.width, rows, format, shape.width, rows, AV_PIX_FMT_BGR24, kToBgrFlags,
                                nullptr, nullptr, nullptr);
    band.fromBgr = sws_getContext(shape.width, rows, AV_PIX_FMT_BGR24, shape.width, rows, format, kFromBgrFlags,
                                  nullptr, nullptr, nullptr);
    if (band.toBgr == nullptr || band.fromBgr == nullptr ||
        !SetColourSpace(band.toBgr, colourSpace, true, shape.colorimetry.fullRange) ||
        !SetColourSpace(band.fromBgr, colourSpace, false, shape.colorimetry.fullRange)) {
        return StatusOutOfRange;
    }
    std::size_t bytes = std::size_t(bgrStride_) * rows;
    std::array<std::size_t, 3> planeOffsets{};
    for (int i = 0; i < planeCount_; ++i) {
        planeOffsets[i] = bytes;
        bytes += std::size_t(planeStrides_[i]) * PlaneRow(rows, chromaShifts_[i]);
    }
    band.memory.reset(new (std::nothrow) uint8_t[bytes + 2 * kRoom]);
    if (band.memory == nullptr) return StatusOutOfMemory;
    const auto address = reinterpret_cast<std::uintptr_t>(band.memory.get());
    band.bgr[0] = band.memory.get() + (kRoom - address % kRoom) % kRoom;
    for (int i = 0; i < planeCount_; ++i) band.planes[i] = band.bgr[0] + planeOffsets[i];
    return StatusOk;
}

// On the core's helper threads, which the process's retouching calls share:
// the conversions and the retouch never oversubscribe the CPUs together.
void YuvConverter::RunBands(int32_t threads, const std::function<void(Band&)>& convert) {
    velumo::RunOnHelperThreads(Bands(), threads, [&](int32_t band) { convert(bands_[band]); });
}

void YuvConverter::ToBgr(const YuvFrame& frame, BgrRows rows, int32_t threads) {
    if (ownTerms_) {
        RunBands(threads, [&](Band& band) { OwnBandToBgr(band, frame, rows); });
        return;
    }
    RunBands(threads, [&](Band& band) { BandToBgr(band, frame, rows); });
}

void YuvConverter::FromBgr(BgrRows rows, const YuvFrame& frame, int32_t threads) {
    if (ownTerms_) {
        RunBands(threads, [&](Band& band) { OwnBandFromBgr(band, rows, frame); });
        return;
    }
    RunBands(threads, [&](Band& band) { BandFromBgr(band, rows, frame); });
}

void YuvConverter::BandToBgr(Band& band, const YuvFrame& frame, BgrRows rows) const {
    const int sourceRows = band.sourceEnd - band.sourceFirst;
    for (int i = 0; i < planeCount_; ++i) {
        const int shift = chromaShifts_[i];
        const int first = band.sourceFirst >> shift;
        CopyRows(RowOf(frame.planes[i], frame.strides[i], first), frame.strides[i], band.planes[i],
                 planeStrides_[i], PlaneRow(band.sourceEnd, shift) - first, planeBytes_[i]);
    }
    sws_scale(band.toBgr, band.planes.data(), planeStrides_.data(), 0, sourceRows, band.bgr.data(),
              bgrStrides_.data());
    CopyRows(RowOf(band.bgr[0], bgrStride_, band.first - band.sourceFirst), bgrStride_,
             RowOf(rows.data, rows.stride, band.first), rows.stride, band.end - band.first, bgrBytes_);
}

void YuvConverter::OwnBandToBgr(Band& band, const YuvFrame& frame, BgrRows rows) {
    const bool pairs = shape_->format == YuvFormat::Nv12;
    const int end = std::min(band.end, lastRows_->first);
    for (int y = band.first; y < end; ++y) {
        const ChromaRowPair chroma = ChromaRowsOf(y);
        const uint8_t* u[2] = {RowOf(frame.planes[1], frame.strides[1], chroma.first),
                               RowOf(frame.planes[1], frame.strides[1], chroma.second)};
        const uint8_t* v[2] = {u[0] + 1, u[1] + 1};
        if (!pairs) {
            v[0] = RowOf(frame.planes[2], frame.strides[2], chroma.first);
            v[1] = RowOf(frame.planes[2], frame.strides[2], chroma.second);
        }
        const ChromaSitedRow row{RowOf(frame.planes[0], frame.strides[0], y), {u[0], u[1]}, {v[0], v[1]},
                                 pairs ? 2 : 1};
        RowToBgr(row, shape_->width, *ownTerms_, RowOf(rows.data, rows.stride, y));
    }
    if (band.end == shape_->height) BandToBgr(*lastRows_, frame, rows);
}

// Each chroma row takes the column-filtered rows of the B,G,R rows from
// one above its pair to one below (the edge rows past the frame's edges),
// kept in a ring of four: two new ones a row.
void YuvConverter::OwnBandFromBgr(Band& band, BgrRows rows, const YuvFrame& frame) const {
    const FromBgrSteps& steps = FastFromBgrSteps();
    const int width = shape_->width, height = shape_->height, samples = width / 2;
    int16_t* const ring = band.filteredChroma.get();
    const auto ringRow = [&](int row, int plane) { return ring + (((row + 4) % 4) * 2 + plane) * samples; };
    const ChromaOfPixels pixels{ring + 8 * samples, ring + 8 * samples + width + 2};
    // The band's own rows give their luma on the way.
    const auto filterColumns = [&](int row) {
        const bool own = row >= band.first && row < band.end;
        steps.pixels(RowOf(rows.data, rows.stride, std::clamp(row, 0, height - 1)), 0, width, ownYuvTerms_,
                     own ? RowOf(frame.planes[0], frame.strides[0], row) : nullptr, pixels);
        for (int16_t* plane : {pixels.u, pixels.v}) {
            plane[0] = plane[1];
            plane[width + 1] = plane[width];
        }
        steps.columns(pixels, 0, samples, ownYuvTerms_.fullRange, ringRow(row, 0), ringRow(row, 1));
    };
    const bool pairs = shape_->format == YuvFormat::Nv12;
    int unfiltered = band.first - 1;
    for (int chroma = band.first / 2; chroma < band.end / 2; ++chroma) {
        const int above = 2 * chroma - 1;
        for (; unfiltered <= above + 3; ++unfiltered) filterColumns(unfiltered);
        FilteredRows filtered{};
        for (int k = 0; k < 4; ++k) {
            filtered.u[k] = ringRow(above + k, 0);
            filtered.v[k] = ringRow(above + k, 1);
        }
        uint8_t* u = RowOf(frame.planes[1], frame.strides[1], chroma);
        uint8_t* v = pairs ? u + 1 : RowOf(frame.planes[2], frame.strides[2], chroma);
        steps.rows(filtered, 0, samples, u, v, pairs ? 2 : 1);
    }
}

void YuvConverter::BandFromBgr(Band& band, BgrRows rows, const YuvFrame& frame) const {
    const int sourceRows = band.sourceEnd - band.sourceFirst;
    CopyRows(RowOf(rows.data, rows.stride, band.sourceFirst), rows.stride, band.bgr[0], bgrStride_, sourceRows,
             bgrBytes_);
    sws_scale(band.fromBgr, band.bgr.data(), bgrStrides_.data(), 0, sourceRows, band.planes.data(), planeStrides_.data());
    for (int i = 0; i < planeCount_; ++i) {
        const int shift = chromaShifts_[i];
        const int skipped = (band.first - band.sourceFirst) >> shift;
        CopyRows(RowOf(band.planes[i], planeStrides_[i], skipped), planeStrides_[i],
                 RowOf(frame.planes[i], frame.strides[i], band.first >> shift), frame.strides[i],
                 PlaneRow(band.end, shift) - (band.first >> shift), planeBytes_[i]);
    }
}

}  // namespace velumo_frames
