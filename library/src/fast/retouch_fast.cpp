// The fast pipeline: the stages of the plain one, in its order and with its
// statuses, over planes carved from one working block. Stages that work in
// place in the plain pipeline write to a plane that is free by then instead,
// so no stage needs a copy or a buffer of its own:
//   luma -> smoothed (smoothing), smoothed -> luma (sharpening),
//   mask -> smoothed (mask blur).
#include "fast_stages.h"
#include "kernels.h"
#include "operations.h"
#include "retouch.h"
#include "working_block.h"

#include <algorithm>
#include <limits>

namespace velumo {
namespace {

constexpr std::size_t kPlaneAlignment = 64;

std::size_t Aligned(std::size_t bytes) {
    return (bytes + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
}

// The stride a created one-channel DepthU8 plane has, or 0 when the plane
// would leave the 32-bit size rule, in which case the plain pipeline gives
// the status.
int32_t PlaneStride(const Raster& picture) {
    if (picture.width < 1 || picture.height < 1) return 0;
    const int64_t stride = (int64_t{picture.width} * 8 + 31) / 32 * 4;
    if (stride * picture.height > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(stride);
}

struct Layout {
    static constexpr int kPlanes = 5;
    std::size_t planeBytes;
    std::size_t scratchEntries;
    std::size_t toneTableBytes = Aligned(256);

    std::size_t total() const {
        return toneTableBytes + kPlanes * planeBytes + scratchEntries * sizeof(uint32_t);
    }
};

struct Planes {
    uint8_t* toneTable;
    Raster mask, luma, blueDiff, redDiff, smoothed;
    uint32_t* scratch;
};

Planes CarvePlanes(uint8_t* block, const Layout& layout, const Raster& picture, int32_t stride) {
    const auto plane = [&](int index) {
        uint8_t* data = block + layout.toneTableBytes + index * layout.planeBytes;
        return Raster{picture.width, picture.height, stride, 1, DepthU8, data, 0};
    };
    return Planes{block,    plane(0), plane(1), plane(2), plane(3), plane(4),
                  reinterpret_cast<uint32_t*>(block + layout.toneTableBytes +
                                              Layout::kPlanes * layout.planeBytes)};
}

// Scratch for the window filters that the fast stages run; the plain
// operations that take the wide windows allocate their own.
std::size_t ScratchEntries(int32_t width, int32_t radius, int32_t strength, int32_t maskRadius) {
    const std::size_t smoothing =
        fast::NarrowSmoothing(radius, strength) ? fast::SmoothScratchEntries(width, radius) : 0;
    const std::size_t blur =
        fast::NarrowBlur(maskRadius) ? fast::BlurScratchEntries(width, maskRadius) : 0;
    return std::max(smoothing, blur);
}

Status SmoothLuma(const Kernels& kernels, Planes& planes, int32_t radius, int32_t strength) {
    if (!fast::NarrowSmoothing(radius, strength)) {
        return LocalStatisticsSmooth(&planes.luma, &planes.smoothed, radius, strength);
    }
    fast::Smooth(kernels, planes.luma, planes.smoothed, radius, strength, planes.scratch);
    return StatusOk;
}

// The blurred mask lands in the smoothed plane, whose content has already
// gone into the destination.
Status BlurMask(const Kernels& kernels, Planes& planes, int32_t radius) {
    if (!fast::NarrowBlur(radius)) return BoxBlur(&planes.mask, &planes.smoothed, radius, 0);
    fast::Blur(kernels, planes.mask, planes.smoothed, radius, planes.scratch);
    return StatusOk;
}

Status RunStages(const Kernels& kernels, const Raster& source, Raster& destination,
                 Planes& planes, int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                 int32_t maskRadius) {
    fast::ToYCbCr(kernels, source, planes.luma, planes.blueDiff, planes.redDiff, &planes.mask);
    const int32_t strength = SmoothingStrength(smoothLevel);
    const int32_t radius = SmoothingRadius(source.width, source.height);
    const Status smoothed = SmoothLuma(kernels, planes, radius, strength);
    if (smoothed != StatusOk) return smoothed;
    fast::Sharpen(kernels, planes.smoothed, planes.luma);
    BuildToneCurve(whitenMethod, whitenLevel, planes.toneTable);
    fast::ToBgr(kernels, planes.luma, planes.blueDiff, planes.redDiff, destination,
                planes.toneTable);

    // A picture too small for the mask blur keeps the effect everywhere.
    if (maskRadius < 1) return StatusOk;
    const Status blurred = BlurMask(kernels, planes, maskRadius);
    if (blurred != StatusOk) return blurred;
    fast::Blend(kernels, source, destination, planes.smoothed);
    return StatusOk;
}

}  // namespace

Status RetouchFast(const Kernels& kernels, WorkingPages pages, const Raster* source,
                   Raster* destination, int32_t smoothLevel, int32_t whitenMethod,
                   int32_t whitenLevel) {
    const Status check =
        CheckRetouchArguments(source, destination, smoothLevel, whitenMethod, whitenLevel);
    if (check != StatusOk) return check;
    const int32_t stride = PlaneStride(*source);
    if (source->depth != DepthU8 || stride == 0) {
        return RetouchPlain(source, destination, smoothLevel, whitenMethod, whitenLevel);
    }

    const int32_t radius = SmoothingRadius(source->width, source->height);
    const int32_t maskRadius = MaskBlurRadius(source->width, source->height);
    const Layout layout{
        Aligned(static_cast<std::size_t>(stride) * static_cast<std::size_t>(source->height)),
        ScratchEntries(source->width, radius, SmoothingStrength(smoothLevel), maskRadius)};
    WorkingBlock block(layout.total(), pages);
    if (block.data() == nullptr) return StatusOutOfMemory;
    Planes planes = CarvePlanes(block.data(), layout, *source, stride);
    return RunStages(kernels, *source, *destination, planes, smoothLevel, whitenMethod,
                     whitenLevel, maskRadius);
}

}  // namespace velumo

extern "C" VELUMO_API Status VELUMO_CALL Velumo(const Raster* source, Raster* destination,
                                                int32_t smoothLevel, int32_t whitenMethod,
                                                int32_t whitenLevel) {
    using namespace velumo;
    return RetouchFast(ActiveKernels(), WorkingPages::Huge, source, destination, smoothLevel,
                       whitenMethod, whitenLevel);
}
