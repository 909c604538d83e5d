// The plain pipeline: the entry point's checks, working memory and the order
// of stages through the plain operations.
#include "operations.h"
#include "retouch.h"

#include <algorithm>

namespace velumo {

int32_t SmoothingRadius(int32_t width, int32_t height) {
    return static_cast<int32_t>(std::max(5.0, std::min(width, height) * 0.02));
}

// Grows with the square of the level from a base of 10: level 0 gives 10, level 2 gives 30.
int32_t SmoothingStrength(int32_t smoothLevel) { return 5 * smoothLevel * smoothLevel + 10; }

namespace {

// Everything one call allocates; released on every path, planes in the
// order they were created.
struct WorkingMemory {
    // Null until Allocate reaches them, so the destructor can run after an allocation that stopped
    // halfway.
    uint8_t* toneTable = nullptr;
    Raster* mask = nullptr;
    Raster* luma = nullptr;
    Raster* blueDiff = nullptr;
    Raster* redDiff = nullptr;
    Raster* smoothed = nullptr;

    WorkingMemory() = default;
    // A copy would release the same planes twice.
    WorkingMemory(const WorkingMemory&) = delete;
    WorkingMemory& operator=(const WorkingMemory&) = delete;
    ~WorkingMemory() {
        // DestroyRaster answers a null plane with a status, ignored here, and FreeBytes accepts
        // null.
        for (Raster** plane : {&mask, &luma, &blueDiff, &redDiff, &smoothed}) DestroyRaster(plane);
        FreeBytes(toneTable);
    }

    Status Allocate(const Raster& source) {
        toneTable = static_cast<uint8_t*>(AllocateZeroedBytes(256));
        if (toneTable == nullptr) return StatusOutOfMemory;
        for (Raster** plane : {&mask, &luma, &blueDiff, &redDiff, &smoothed}) {
            // One channel at the source's size and depth. The first failure ends the loop and
            // leaves the later planes null; since this runs before any stage, the destination is
            // still untouched when a size is refused.
            const Status status = CreateRaster(source.width, source.height, 1, source.depth, plane);
            if (status != StatusOk) return status;
        }
        return StatusOk;
    }
};

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

Status CheckRasters(const Raster* source, const Raster* destination) {
    if (AnyRasterMissing(source, destination)) return StatusNullArgument;
    if (source->width != destination->width || source->height != destination->height ||
        source->channels != destination->channels || source->depth != destination->depth) {
        return StatusMismatch;
    }
    return StatusOk;
}

Status CheckLevels(int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel) {
    if (!InRange(smoothLevel, LevelMin, LevelMax)) return StatusOutOfRange;
    if (whitenMethod != WhitenLogCurve && whitenMethod != WhitenColourBalance) {
        return StatusOutOfRange;
    }
    if (!InRange(whitenLevel, LevelMin, LevelMax)) return StatusOutOfRange;
    return StatusOk;
}

Status CheckLayoutArguments(const Raster* source, const Raster* destination, PixelLayout layout,
                            int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel) {
    const Status rasters = CheckRasters(source, destination);
    if (rasters != StatusOk) return rasters;
    const auto layoutValue = static_cast<int32_t>(layout);
    if (!InRange(layoutValue, static_cast<int32_t>(PixelLayout::Bgr),
                 static_cast<int32_t>(PixelLayout::Rgbx))) {
        return StatusOutOfRange;
    }
    if (source->channels != ChannelsOf(layout)) return StatusUnsupported;
    return CheckLevels(smoothLevel, whitenMethod, whitenLevel);
}

Status CheckRetouchArguments(const Raster* source, const Raster* destination,
                             int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel) {
    return CheckLayoutArguments(source, destination, PixelLayout::Bgr, smoothLevel, whitenMethod,
                                whitenLevel);
}

namespace {

// Smoothed and sharpened luminance with the original chroma, whitened.
Status RetouchLuminanceAndWhiten(const Raster& source, Raster& destination, WorkingMemory& memory,
                                 int32_t smoothLevel, int32_t whitenMethod,
                                 int32_t whitenLevel) {
    // The conversion checks nothing itself; it relies on Allocate having made all planes in the
    // source's size.
    BgrToYCbCr(&source, memory.luma, memory.blueDiff, memory.redDiff);
    const int32_t strength = SmoothingStrength(smoothLevel);
    const int32_t radius = SmoothingRadius(source.width, source.height);
    Status status = LocalStatisticsSmooth(memory.luma, memory.smoothed, radius, strength);
    if (status != StatusOk) return status;
    // Works in place, since the filter buffers the rows it still needs.
    status = DiagonalSharpen(memory.smoothed, memory.smoothed);
    if (status != StatusOk) return status;
    // The first write to the destination. ConfineToSkin reads the source again afterwards, so the
    // two must not share pixels.
    YCbCrToBgr(memory.smoothed, memory.blueDiff, memory.redDiff, &destination);
    BuildToneCurve(whitenMethod, whitenLevel, memory.toneTable);
    // One curve serves blue, green and red alike.
    return ApplyCurves(&destination, &destination, memory.toneTable, memory.toneTable,
                       memory.toneTable);
}

// Mixes the original back in outside skin. A picture too small for the mask
// blur keeps the effect everywhere; that is not a failure.
Status ConfineToSkin(const Raster& source, Raster& destination, Raster& mask) {
    const Status status = BuildSkinMask(&source, &mask);
    if (status != StatusOk) {
        // The blur radius is 2 per cent of the longer side, so a longest side of 49 gives 0.98,
        // cut to 0, which BoxBlur refuses. The destination then keeps the retouched picture
        // unblended.
        return MaskBlurRadius(source.width, source.height) < 1 ? StatusOk : status;
    }
    // The destination goes in as the retouched picture and comes out as the mix.
    return BlendByMask(&source, &destination, &mask);
}

}  // namespace

Status RetouchPlain(const Raster* source, Raster* destination, int32_t smoothLevel,
                    int32_t whitenMethod, int32_t whitenLevel) {
    const Status check =
        CheckRetouchArguments(source, destination, smoothLevel, whitenMethod, whitenLevel);
    if (check != StatusOk) return check;

    WorkingMemory memory;
    Status status = memory.Allocate(*source);
    if (status != StatusOk) return status;
    status = RetouchLuminanceAndWhiten(*source, *destination, memory, smoothLevel, whitenMethod,
                                       whitenLevel);
    if (status != StatusOk) return status;
    return ConfineToSkin(*source, *destination, *memory.mask);
}

}  // namespace velumo
