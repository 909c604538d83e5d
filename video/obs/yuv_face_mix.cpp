#include "yuv_face_mix.h"

#include "faces/face_box.h"
#include "faces/region.h"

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

// The region weight over a window of the frame, 0 outside it.
class WindowWeights {
public:
    WindowWeights(const faces::RegionWindow& window, std::vector<uint8_t> weights)
        : window_(window), weights_(std::move(weights)) {}

    const faces::RegionWindow& Window() const { return window_; }

    uint8_t At(int32_t x, int32_t y) const {
        const int32_t i = x - window_.x, j = y - window_.y;
        if (i < 0 || j < 0 || i >= window_.width || j >= window_.height) return 0;
        return weights_[std::size_t(j) * std::size_t(window_.width) + std::size_t(i)];
    }

    // The smallest weight over the pixels [x0, x1) x [y0, y1), cut to a
    // width x height frame; 0 when none of them is in it.
    uint8_t SmallestIn(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t width, int32_t height) const {
        x1 = std::min(x1, width);
        y1 = std::min(y1, height);
        if (x0 >= x1 || y0 >= y1) return 0;
        uint8_t smallest = 255;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) smallest = std::min(smallest, At(x, y));
        }
        return smallest;
    }

private:
    faces::RegionWindow window_;
    std::vector<uint8_t> weights_;
};

bool AllFull(std::span<const faces::TrackedFace> tracked) {
    return std::all_of(tracked.begin(), tracked.end(), [](const faces::TrackedFace& face) { return face.strength == 255; });
}

// The weights over the faces' window: the face module's region plane when
// every face has its full strength, the faded weight pixel by pixel
// otherwise.
Status WeightsOf(std::span<const faces::TrackedFace> tracked, const faces::RegionWindow& window,
                 std::vector<uint8_t>& weights, const std::vector<faces::FaceBox>& boxes) {
    weights.resize(std::size_t(window.width) * std::size_t(window.height));
    if (AllFull(tracked)) {
        Raster plane{window.width, window.height, window.width, 1, DepthU8, weights.data(), 0};
        return faces::BuildRegionWeight(boxes, window, &plane);
    }
    for (int32_t j = 0; j < window.height; ++j) {
        for (int32_t i = 0; i < window.width; ++i) {
            weights[std::size_t(j) * std::size_t(window.width) + std::size_t(i)] =
                faces::TrackedWeightAt(tracked, window.x + i, window.y + j);
        }
    }
    return StatusOk;
}

uint8_t Mix(uint8_t input, uint8_t retouched, uint32_t weight) {
    return static_cast<uint8_t>((input * (255 - weight) + retouched * weight + 127) / 255);
}

// The plane's bytes whose pixels meet the window, mixed through their
// weights.
void MixPlane(const YuvFrame& retouched, const YuvFrame& frame, int plane, const WindowWeights& weights) {
    const PlaneSamples& samples = SamplesOf(frame.format, plane);
    const faces::RegionWindow& window = weights.Window();
    const int32_t lastRow = (window.y + window.height - 1) / samples.rows;
    const int32_t lastGroup = (window.x + window.width - 1) / samples.groupPixels;
    for (int32_t row = window.y / samples.rows; row <= lastRow; ++row) {
        const uint8_t* in = retouched.planes[plane] + std::size_t(row) * std::size_t(retouched.strides[plane]);
        uint8_t* out = frame.planes[plane] + std::size_t(row) * std::size_t(frame.strides[plane]);
        const int32_t y0 = row * samples.rows;
        for (int32_t group = window.x / samples.groupPixels; group <= lastGroup; ++group) {
            const int32_t x0 = group * samples.groupPixels;
            for (int32_t b = 0; b < samples.groupBytes; ++b) {
                const int8_t luma = samples.lumaOf[std::size_t(b)];
                const int32_t first = luma == kChroma ? x0 : x0 + luma;
                const int32_t end = luma == kChroma ? x0 + samples.groupPixels : first + 1;
                const uint8_t weight =
                    weights.SmallestIn(first, end, y0, y0 + samples.rows, frame.width, frame.height);
                const std::size_t at = std::size_t(group) * std::size_t(samples.groupBytes) + std::size_t(b);
                if (weight != 0) out[at] = Mix(out[at], in[at], weight);
            }
        }
    }
}

}  // namespace

int32_t PlaneRowBytes(YuvFormat format, int plane, int32_t width) {
    const PlaneSamples& samples = SamplesOf(format, plane);
    return CeilDiv(width, samples.groupPixels) * samples.groupBytes;
}

int32_t PlaneRows(YuvFormat format, int plane, int32_t height) { return CeilDiv(height, SamplesOf(format, plane).rows); }

Status KeepYuvRetouchInFaces(const YuvFrame& retouched, const YuvFrame& frame,
                             std::span<const faces::TrackedFace> tracked) {
    try {
        std::vector<faces::FaceBox> boxes;
        for (const faces::TrackedFace& face : tracked) {
            if (face.strength < 0 || face.strength > 255) return StatusOutOfRange;
            boxes.push_back(face.box);
        }
        if (!faces::BoxesProblem(frame.width, frame.height, boxes).empty()) return StatusOutOfRange;
        const faces::RegionWindow window = faces::WindowOf(boxes, frame.width, frame.height);
        if (window.width <= 0 || window.height <= 0) return StatusOk;
        std::vector<uint8_t> weights;
        const Status built = WeightsOf(tracked, window, weights, boxes);
        if (built != StatusOk) return built;
        const WindowWeights windowWeights(window, std::move(weights));
        for (int plane = 0; plane < velumo_frames::PlaneCount(frame.format); ++plane) {
            MixPlane(retouched, frame, plane, windowWeights);
        }
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

}  // namespace velumo_obs
