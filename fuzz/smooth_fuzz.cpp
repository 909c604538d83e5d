// LocalStatisticsSmooth with fuzzed planes, radius and strength, also in
// place and with a chosen allocation failing: the checks in their order
// (radius capped where the 32-bit column squares end), and the brute-force
// model's bytes wherever its cost is small.
#include "filter_call.h"
#include "operations.h"
#include "reference_model.h"

#include <limits>

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 40;
constexpr int32_t kLargestRadius = 32767;
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

Status ExpectedChecks(const Raster* source, const Raster* destination, int32_t radius,
                      int32_t strength) {
    if (Missing(source) || Missing(destination)) return StatusNullArgument;
    if (DifferInLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8 || source->channels != 1) {
        return StatusUnsupported;
    }
    if (radius < 0 || radius > kLargestRadius || strength < 0) return StatusOutOfRange;
    if (source->width < 1 || source->height < 1) return StatusOutOfRange;
    return StatusOk;
}

// The model sums every window sample at every pixel.
bool ModelAffordable(const reference::Image& plane, int32_t radius) {
    const int64_t side = 2 * int64_t{radius} + 1;
    return int64_t{plane.width} * plane.height * side * side <= 2'000'000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    FilterCall call(input, kMaxSide, 1);
    const int32_t radius = input.DrawParameter(
        0, 12, {-1, kLargestRadius, kLargestRadius + 1, kInt32Max, kInt32Min, 200, 4096});
    const int32_t strength = input.DrawParameter(0, 600, {-1, kInt32Max, kInt32Min, 0});
    const int32_t failAt = DrawFailAt(input);
    const Status checks = ExpectedChecks(call.Source(), call.Destination(), radius, strength);
    const Status status = call.Run(
        checks, failAt,
        [&] { return LocalStatisticsSmooth(call.Source(), call.Destination(), radius, strength); },
        "LocalStatisticsSmooth");
    if (status == StatusOk && ModelAffordable(call.Original(), radius)) {
        Require(call.Written().Samples() ==
                    reference::LocalStatisticsSmooth(call.Original(), radius, strength),
                "LocalStatisticsSmooth: bytes differ from the model");
    }
    return 0;
}
