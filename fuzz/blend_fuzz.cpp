// BlendByMask with fuzzed pictures, destinations and masks, each with its
// own stride: the checks in their order (missing records before missing
// pixels), and the model's mix of original and processed samples. A blend
// of a picture with itself leaves it as it was.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "operations.h"
#include "reference_model.h"

using namespace velumo;

namespace {

constexpr int32_t kMaxSide = 40;

Status ExpectedChecks(const Raster* source, const Raster* destination, const Raster* mask) {
    if (source == nullptr || destination == nullptr || mask == nullptr) return StatusNullArgument;
    if (Missing(source) || Missing(destination) || Missing(mask)) return StatusNullArgument;
    if (source->width != destination->width || source->height != destination->height ||
        source->channels != destination->channels || mask->width != source->width ||
        mask->height != source->height) {
        return StatusMismatch;
    }
    if (source->depth != DepthU8 || destination->depth != DepthU8 || mask->depth != DepthU8 ||
        (source->channels != 1 && source->channels != 3) || mask->channels != 1) {
        return StatusUnsupported;
    }
    return StatusOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const Layout sourceLayout = input.DrawLayout(kMaxSide, 3);
    Layout destinationLayout = input.DrawVariant(sourceLayout);
    destinationLayout.tailBytes = input.DrawInRange(0, 7);
    const Layout maskLayout = input.DrawMaskLayout(sourceLayout);
    const bool withItself = input.DrawRarely();
    GuardedRaster source(sourceLayout, input, input.DrawPresence());
    GuardedRaster destination(destinationLayout, input, input.DrawPresence());
    GuardedRaster mask(maskLayout, input, input.DrawPresence());
    Raster* target = withItself ? source.get() : destination.get();
    GuardedRaster& written = withItself ? source : destination;

    const Status expected = ExpectedChecks(source.get(), target, mask.get());
    const std::vector<uint8_t> sourceBefore = source.Bytes();
    const std::vector<uint8_t> writtenBefore = written.Bytes();
    const std::vector<uint8_t> maskBefore = mask.Bytes();
    const reference::Image original = source.Samples();
    const reference::Image processed = written.Samples();
    RequireStatus(BlendByMask(source.get(), target, mask.get()), expected, "BlendByMask");
    RequireUnchanged(mask, maskBefore, "BlendByMask: mask");
    RequireIntact(written, "BlendByMask: destination");
    if (!withItself) RequireUnchanged(source, sourceBefore, "BlendByMask: source");
    if (expected != StatusOk) {
        RequireUnchanged(written, writtenBefore, "BlendByMask: destination written on a refused call");
        return 0;
    }
    Require(written.Samples() == reference::BlendByMask(original, processed, mask.Samples()),
            "BlendByMask: bytes differ from the model");
    return 0;
}
