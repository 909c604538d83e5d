#include "yuv_face_mix.h"

#include "faces/face_box.h"
#include "faces/region.h"
#include "velumo_core.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace velumo_obs {
namespace {

using velumo_frames::YuvFormat;
using velumo_frames::YuvFrame;

// A plane's row is a run of groups of bytes, each group covering
// `groupPixels` pixels across and `rows` rows down. Each byte of a group is
// the luma of one of its pixels (its index in the group) or, kChroma, a
// chroma sample of all of them.
constexpr int8_t kChroma = -1;

struct PlaneSamples {
    int32_t groupBytes, groupPixels, rows;
    std::array<int8_t, 4> lumaOf;
};

using FormatSamples = std::array<PlaneSamples, 3>;

constexpr PlaneSamples kLuma{1, 1, 1, {0}};
constexpr PlaneSamples kQuarterChroma{1, 2, 2, {kChroma}};
constexpr PlaneSamples kHalfChroma{1, 2, 1, {kChroma}};
constexpr PlaneSamples kLumaFirstPairs{4, 2, 1, {0, kChroma, 1, kChroma}};

// In the order of YuvFormat.
constexpr FormatSamples kFormats[] = {
    {kLuma, PlaneSamples{2, 2, 2, {kChroma, kChroma}}},  // Nv12
    {kLuma, kQuarterChroma, kQuarterChroma},              // I420
    {kLumaFirstPairs},                                    // Yuy2
    {PlaneSamples{4, 2, 1, {kChroma, 0, kChroma, 1}}},   // Uyvy
    {kLumaFirstPairs},                                    // Yvyu
    {kLuma, kHalfChroma, kHalfChroma},                    // I422
    {kLuma, kLuma, kLuma},                                // I444
};

const PlaneSamples& SamplesOf(YuvFormat format, int plane) {
    return kFormats[static_cast<int>(format)][static_cast<std::size_t>(plane)];
}

int32_t CeilDiv(int32_t value, int32_t by) { return (value + by - 1) / by; }

constexpr int32_t kBandRows = 16;

// The region weight over a window of the frame, 0 outside it.
class WindowWeights {
public:
    WindowWeights(const faces::RegionWindow& window, std::vector<uint8_t> weights)
        : window_(window), weights_(std::move(weights)) {}

    const faces::RegionWindow& Window() const { return window_; }

    // The bytes that SampleRow fills.
    std::size_t SampleRowBytes() const { return std::size_t(window_.width) + 2; }

    // For a row of samples over the pixel rows [y0, y0 + rows), cut to a
    // frame of `height` rows: at columns[1 + i] the smallest weight of the
    // window's column i over them, and 0 at columns[0] and past the last,
    // the pixels beside the window.
    void SampleRow(int32_t y0, int32_t rows, int32_t height, uint8_t* columns) const {
        const std::size_t width = std::size_t(window_.width);
        std::fill_n(columns, width + 2, uint8_t{255});
        columns[0] = columns[width + 1] = 0;
        for (int32_t y = y0; y < std::min(y0 + rows, height); ++y) {
            const int32_t j = y - window_.y;
            if (j < 0 || j >= window_.height) {
                std::fill_n(columns + 1, width, uint8_t{0});
                return;
            }
            const uint8_t* row = weights_.data() + std::size_t(j) * width;
            for (std::size_t i = 0; i < width; ++i) columns[1 + i] = std::min(columns[1 + i], row[i]);
        }
    }

private:
    faces::RegionWindow window_;
    std::vector<uint8_t> weights_;
};

// The weights over the faces' window: the face module's region plane, each
// face's weight scaled by its strength.
Status WeightsOf(const std::vector<faces::FaceBox>& boxes, const std::vector<int32_t>& strengths,
                 const faces::RegionWindow& window, std::vector<uint8_t>& weights) {
    weights.resize(std::size_t(window.width) * std::size_t(window.height));
    Raster plane{window.width, window.height, window.width, 1, DepthU8, weights.data(), 0};
    return faces::BuildRegionWeight(boxes, strengths, window, &plane);
}

uint8_t Mix(uint8_t input, uint8_t retouched, uint32_t weight) {
    return static_cast<uint8_t>((input * (255 - weight) + retouched * weight + 127) / 255);
}

// Rows [first, end) of the plane's rows that meet the window: each byte
// whose pixels meet it mixed through its weight, with `columns` (of
// SampleRowBytes()) for each row's weights.
void MixRows(const YuvFrame& retouched, const YuvFrame& frame, int plane, const WindowWeights& weights,
             int32_t first, int32_t end, uint8_t* columns) {
    const PlaneSamples& samples = SamplesOf(frame.format, plane);
    const faces::RegionWindow& window = weights.Window();
    const int32_t firstGroup = window.x / samples.groupPixels;
    const int32_t lastGroup = (window.x + window.width - 1) / samples.groupPixels;
    // columns[x - origin] is pixel column x's weight; the groups reach at
    // most one pixel past the window on either side.
    const int32_t origin = window.x - 1;
    for (int32_t row = first; row < end; ++row) {
        const uint8_t* in = retouched.planes[plane] + std::size_t(row) * std::size_t(retouched.strides[plane]);
        uint8_t* out = frame.planes[plane] + std::size_t(row) * std::size_t(frame.strides[plane]);
        weights.SampleRow(row * samples.rows, samples.rows, frame.height, columns);
        for (int32_t group = firstGroup; group <= lastGroup; ++group) {
            const int32_t x0 = group * samples.groupPixels;
            // A chroma sample's pixels within the frame: one or two.
            const int32_t last = std::min(x0 + samples.groupPixels, frame.width) - 1;
            const uint8_t chroma = std::min(columns[x0 - origin], columns[last - origin]);
            for (int32_t b = 0; b < samples.groupBytes; ++b) {
                const int8_t luma = samples.lumaOf[std::size_t(b)];
                const int32_t x = x0 + luma;
                // A luma byte past the frame's last pixel (odd widths) is no pixel's.
                const uint8_t weight = luma == kChroma ? chroma : x < frame.width ? columns[x - origin] : 0;
                const std::size_t at = std::size_t(group) * std::size_t(samples.groupBytes) + std::size_t(b);
                if (weight != 0) out[at] = Mix(out[at], in[at], weight);
            }
        }
    }
}

// The plane's rows that meet the window.
struct RowRange {
    int32_t first, end;
    int32_t Bands() const { return CeilDiv(end - first, kBandRows); }
};

RowRange RowsOf(YuvFormat format, int plane, const faces::RegionWindow& window) {
    const PlaneSamples& samples = SamplesOf(format, plane);
    return {window.y / samples.rows, (window.y + window.height - 1) / samples.rows + 1};
}

// The plane's rows that meet the window, in bands on the helper threads,
// each band with its own row of weights in `scratch`.
void MixPlane(const YuvFrame& retouched, const YuvFrame& frame, int plane, const WindowWeights& weights,
              int32_t threads, std::vector<uint8_t>& scratch) {
    const RowRange rows = RowsOf(frame.format, plane, weights.Window());
    velumo::RunOnHelperThreads(rows.Bands(), threads, [&](int32_t band) {
        const int32_t from = rows.first + band * kBandRows;
        MixRows(retouched, frame, plane, weights, from, std::min(rows.end, from + kBandRows),
                scratch.data() + std::size_t(band) * weights.SampleRowBytes());
    });
}

}  // namespace

int32_t PlaneRowBytes(YuvFormat format, int plane, int32_t width) {
    const PlaneSamples& samples = SamplesOf(format, plane);
    return CeilDiv(width, samples.groupPixels) * samples.groupBytes;
}

int32_t PlaneRows(YuvFormat format, int plane, int32_t height) { return CeilDiv(height, SamplesOf(format, plane).rows); }

Status KeepYuvRetouchInFaces(const YuvFrame& retouched, const YuvFrame& frame,
                             std::span<const faces::TrackedFace> tracked, int32_t threads) {
    try {
        std::vector<faces::FaceBox> boxes;
        std::vector<int32_t> strengths;
        for (const faces::TrackedFace& face : tracked) {
            if (face.strength < 0 || face.strength > 255) return StatusOutOfRange;
            boxes.push_back(face.box);
            strengths.push_back(face.strength);
        }
        if (!faces::BoxesProblem(frame.width, frame.height, boxes).empty()) return StatusOutOfRange;
        const faces::RegionWindow window = faces::WindowOf(boxes, frame.width, frame.height);
        if (window.width <= 0 || window.height <= 0) return StatusOk;
        std::vector<uint8_t> weights;
        const Status built = WeightsOf(boxes, strengths, window, weights);
        if (built != StatusOk) return built;
        const WindowWeights windowWeights(window, std::move(weights));
        // The luma plane has the most rows.
        std::vector<uint8_t> scratch(std::size_t(RowsOf(frame.format, 0, window).Bands()) *
                                     windowWeights.SampleRowBytes());
        for (int plane = 0; plane < velumo_frames::PlaneCount(frame.format); ++plane) {
            MixPlane(retouched, frame, plane, windowWeights, threads, scratch);
        }
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

}  // namespace velumo_obs
