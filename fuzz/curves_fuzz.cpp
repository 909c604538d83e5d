// ApplyCurves with fuzzed rasters and three fuzzed curves, any of them
// missing, also in place and with its working table failing: the checks in
// their order, each byte mapped through the curve of its position, and
// channel counts other than 1 and 3 left as they were.
#include "filter_call.h"
#include "operations.h"

#include <array>

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 40;

using Curve = std::array<uint8_t, 256>;

Status ExpectedChecks(const Raster* source, const Raster* destination,
                      const std::array<const uint8_t*, 3>& curves) {
    if (Missing(source) || Missing(destination) || curves[0] == nullptr ||
        curves[1] == nullptr || curves[2] == nullptr) {
        return StatusNullArgument;
    }
    if (DifferInLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;
    return StatusOk;
}

// One channel maps through the first curve, three channels through one
// curve per byte position.
reference::Image Mapped(const reference::Image& original, const std::array<Curve, 3>& curves) {
    reference::Image mapped = original;
    for (std::size_t i = 0; i < mapped.samples.size(); ++i) {
        mapped.samples[i] = curves[i % mapped.channels][mapped.samples[i]];
    }
    return mapped;
}

Curve DrawCurve(FuzzInput& input) {
    const std::vector<uint8_t> bytes = input.DrawBytes(256);
    Curve curve;
    std::copy(bytes.begin(), bytes.end(), curve.begin());
    return curve;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    FilterCall call(input, kMaxSide, 3);
    const std::array<Curve, 3> curves{DrawCurve(input), DrawCurve(input), DrawCurve(input)};
    std::array<const uint8_t*, 3> passed{};
    for (std::size_t k = 0; k < 3; ++k) passed[k] = input.DrawRarely() ? nullptr : curves[k].data();
    const int32_t failAt = DrawFailAt(input);
    const Status checks = ExpectedChecks(call.Source(), call.Destination(), passed);
    const Status status = call.Run(
        checks, failAt,
        [&] {
            return ApplyCurves(call.Source(), call.Destination(), passed[0], passed[1], passed[2]);
        },
        "ApplyCurves");
    if (status != StatusOk) return 0;
    const int32_t channels = call.Source()->channels;
    if (channels == 1 || channels == 3) {
        Require(call.Written().Samples() == Mapped(call.Original(), curves),
                "ApplyCurves: bytes differ from the curves");
    } else {
        Require(call.WrittenUntouched(), "ApplyCurves: wrote a channel count it does not map");
    }
    return 0;
}
