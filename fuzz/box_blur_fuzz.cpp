// BoxBlur with fuzzed planes, radii up to and beyond what the border tables
// can describe, both edge modes, also in place and with a chosen allocation
// failing: the checks in their order (the radius before the format), the
// status of the tables, and the model's window means.
#include "filter_call.h"
#include "operations.h"
#include "raster_rules.h"
#include "reference_model.h"

#include <cstring>
#include <limits>

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 40;
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

Status ExpectedChecks(const Raster* source, const Raster* destination, int32_t radius) {
    if (Missing(source) || Missing(destination)) return StatusNullArgument;
    if (DifferInLayout(*source, *destination)) return StatusMismatch;
    if (radius < 1) return StatusOutOfRange;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;
    if (source->width < 1 || source->height < 1 || source->channels < 1) return StatusOutOfRange;
    if (source->data == destination->data) {
        // In place the blur reads a clone, which takes only what CreateRaster takes.
        const Status clone =
            ExpectedCreate(source->width, source->height, source->channels, source->depth);
        if (clone != StatusOk) return clone;
    }
    return StatusOk;
}

// The border tables are built after the column sums are allocated.
Status ExpectedTables(const Raster& source, int32_t radius) {
    const Status columns = ExpectedBorderTable({source.width, radius, radius}, true);
    if (columns != StatusOk) return columns;
    return ExpectedBorderTable({source.height, radius, radius}, false);
}

bool ModelAffordable(int32_t width, int32_t height, int32_t radius) {
    const int64_t side = 2 * int64_t{radius} + 1;
    return int64_t{width} * height * side * side <= 2'000'000;
}

// The first `width` bytes of every row of a picture of any channel count:
// the samples that the blur treats as one plane.
reference::Image LeadingPlane(const reference::Image& image) {
    reference::Image plane(image.width, image.height, 1);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(plane.samples.data() + static_cast<std::size_t>(y) * image.width,
                    image.samples.data() + y * rowBytes, static_cast<std::size_t>(image.width));
    }
    return plane;
}

// The bytes of each row after the first `width` are not the blur's.
bool RestOfRowsUntouched(const FilterCall& call) {
    const Layout& layout = call.Written().layout();
    const std::vector<uint8_t> after = call.Written().Bytes();
    const std::vector<uint8_t>& before = call.WrittenBefore();
    for (int32_t y = 0; y < layout.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * layout.Stride();
        if (std::memcmp(after.data() + row + layout.width, before.data() + row + layout.width,
                        static_cast<std::size_t>(layout.RowBytes() - layout.width)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    FilterCall call(input, kMaxSide, 1);
    const int32_t radius = input.DrawParameter(
        1, 12, {0, -1, kInt32Min, kInt32Max, 33554431, 33554432, 100000, 2050});
    const int32_t mirror = input.DrawParameter(0, 1, {-1, 7, kInt32Min});
    const int32_t failAt = DrawFailAt(input);
    const Status checks = ExpectedChecks(call.Source(), call.Destination(), radius);
    const Status tables = checks == StatusOk ? ExpectedTables(*call.Source(), radius) : checks;
    const Status status = call.Run(
        checks, failAt,
        [&] { return BoxBlur(call.Source(), call.Destination(), radius, mirror); }, "BoxBlur",
        tables);
    if (status != StatusOk) return 0;
    const reference::Image& original = call.Original();
    if (ModelAffordable(original.width, original.height, radius)) {
        Require(LeadingPlane(call.Written().Samples()) ==
                    reference::BoxBlur(LeadingPlane(original), radius, mirror != 0),
                "BoxBlur: bytes differ from the model");
    }
    if (!call.InPlace()) Require(RestOfRowsUntouched(call), "BoxBlur: wrote past the plane's samples");
    return 0;
}
