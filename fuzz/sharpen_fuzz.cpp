// DiagonalSharpen with fuzzed rasters of every channel count, also in place
// and with its one allocation failing: the checks in their order, the model's
// bytes for 1, 3 and 4 channels, and nothing written for other counts.
#include "filter_call.h"
#include "operations.h"
#include "reference_model.h"

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 40;

Status ExpectedChecks(const Raster* source, const Raster* destination) {
    if (Missing(source) || Missing(destination)) return StatusNullArgument;
    if (DifferInLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;
    // An empty raster has no edge pixels to repeat.
    if (source->width < 1 || source->height < 1 || source->channels < 1) return StatusOutOfRange;
    return StatusOk;
}

bool Sharpened(int32_t channels) { return channels == 1 || channels == 3 || channels == 4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    FilterCall call(input, kMaxSide, 1);
    const int32_t failAt = DrawFailAt(input);
    const Status checks = ExpectedChecks(call.Source(), call.Destination());
    const Status status = call.Run(
        checks, failAt, [&] { return DiagonalSharpen(call.Source(), call.Destination()); },
        "DiagonalSharpen");
    if (status != StatusOk) return 0;
    const reference::Image& original = call.Original();
    if (Sharpened(call.Source()->channels)) {
        Require(call.Written().Samples() == reference::DiagonalSharpen(original),
                "DiagonalSharpen: bytes differ from the model");
    } else {
        Require(call.WrittenUntouched(), "DiagonalSharpen: wrote a channel count it does not sharpen");
    }
    return 0;
}
