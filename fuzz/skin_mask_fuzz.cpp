// BuildSkinMask with fuzzed pictures and masks of their own strides, and
// with a chosen allocation of the blur failing: the checks in their order;
// after them the whole mask buffer, tails included, is 25 or skin; a blur
// that cannot run (larger side below 50, exhausted memory) leaves the
// unblurred mask, and one that runs gives the model's blurred mask.
#include "allocation_script.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "operations.h"
#include "reference_model.h"

#include <algorithm>

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 120;
constexpr uint8_t kNotSkin = 25;

Status ExpectedChecks(const Raster* source, const Raster* mask) {
    if (Missing(source) || Missing(mask)) return StatusNullArgument;
    if (source->width != mask->width || source->height != mask->height) return StatusMismatch;
    if (source->depth != DepthU8 || mask->depth != DepthU8 || source->channels != 3 ||
        mask->channels != 1) {
        return StatusUnsupported;
    }
    return StatusOk;
}

// The blur's status: its radius is the larger side divided by 50.
Status ExpectedBlur(const Raster& source) {
    if (std::max(source.width, source.height) / 50 < 1) return StatusOutOfRange;
    if (source.width < 1 || source.height < 1) return StatusOutOfRange;
    return StatusOk;
}

bool TailsHoldNotSkin(const GuardedRaster& mask) {
    const Layout& layout = mask.layout();
    const std::vector<uint8_t> bytes = mask.Bytes();
    for (int32_t y = 0; y < layout.height; ++y) {
        const auto row = bytes.begin() + static_cast<std::ptrdiff_t>(y) * layout.Stride();
        if (!std::all_of(row + layout.RowBytes(), row + layout.Stride(),
                         [](uint8_t byte) { return byte == kNotSkin; })) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const Layout pictureLayout = input.DrawLayout(kMaxSide, 3);
    const Layout maskLayout = input.DrawMaskLayout(pictureLayout);
    GuardedRaster source(pictureLayout, input, input.DrawPresence());
    GuardedRaster mask(maskLayout, input, input.DrawPresence());
    const int32_t failAt = input.DrawParameter(0, 0, {1, 2, 3, 4, 5, 6});
    const Status checks = ExpectedChecks(source.get(), mask.get());
    const std::vector<uint8_t> sourceBefore = source.Bytes();
    const std::vector<uint8_t> maskBefore = mask.Bytes();

    AllocationScript memory(failAt, kFuzzAllocationCap);
    const Status status = BuildSkinMask(source.get(), mask.get());
    RequireUnchanged(source, sourceBefore, "BuildSkinMask: source");
    Require(mask.GuardsIntact(), "BuildSkinMask: mask guards");
    if (checks != StatusOk) {
        RequireStatus(status, checks, "BuildSkinMask");
        RequireUnchanged(mask, maskBefore, "BuildSkinMask: mask written on a refused call");
        return 0;
    }
    Require(TailsHoldNotSkin(mask), "BuildSkinMask: mask tails not filled");
    const reference::Image skin = reference::SkinMask(source.Samples());
    const Status blur = ExpectedBlur(*source.get());
    const Status expected = blur != StatusOk ? blur : (memory.Refused() ? StatusOutOfMemory : StatusOk);
    RequireStatus(status, expected, "BuildSkinMask");
    const reference::Image result = mask.Samples();
    if (status != StatusOk) {
        Require(result == skin, "BuildSkinMask: failed blur changed the mask");
        return 0;
    }
    const int32_t radius = std::max(pictureLayout.width, pictureLayout.height) / 50;
    Require(result == reference::BoxBlur(skin, radius, false), "BuildSkinMask: bytes differ from the model");
    return 0;
}
