// The core's own entry: every pixel layout, and a thread count per call
// from the one pool of the process, from a source apart from the
// destination.
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "repacked.h"
#include "retouch.h"
#include "separate_source.h"
#include "velumo_core.h"

#include <algorithm>

namespace velumo {
namespace {

bool KnownLayout(PixelLayout layout) {
    const auto value = static_cast<int32_t>(layout);
    return value >= static_cast<int32_t>(PixelLayout::Bgr) &&
           value <= static_cast<int32_t>(PixelLayout::Rgbx);
}

Status CheckPixelArguments(const Raster* source, const Raster* destination, PixelLayout layout,
                           int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                           int32_t threads) {
    const Status rasters = CheckRasters(source, destination);
    if (rasters != StatusOk) return rasters;
    if (!KnownLayout(layout)) return StatusOutOfRange;
    if (source->channels != ChannelsOf(layout)) return StatusUnsupported;
    const Status levels = CheckLevels(smoothLevel, whitenMethod, whitenLevel);
    if (levels != StatusOk) return levels;
    return threads < 0 ? StatusOutOfRange : StatusOk;
}

CallThreads ThreadsOfCall(int32_t threads) {
    BandPool* pool = SharedBandPool();
    if (pool == nullptr) return CallThreads{nullptr, 1};
    const int32_t wanted = threads == kThreadsDefault ? DefaultCallThreads() : threads;
    return CallThreads{pool, std::min(wanted, pool->capacity())};
}

// The same records read as B,G,R pictures.
Raster AsThreeChannels(const Raster& picture) {
    Raster three = picture;
    three.channels = 3;
    return three;
}

}  // namespace

Status RetouchPixels(const Raster* source, Raster* destination, PixelLayout layout,
                     int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                     int32_t threads) {
    const Status check = CheckPixelArguments(source, destination, layout, smoothLevel,
                                             whitenMethod, whitenLevel, threads);
    if (check != StatusOk) return check;
    if (!PipelineWrites(*source)) {
        // No pipeline writes such a picture; the plain one gives a B,G,R
        // call's status, reading no more than three bytes a pixel.
        const Raster from = AsThreeChannels(*source);
        Raster to = AsThreeChannels(*destination);
        return RetouchPlain(&from, &to, smoothLevel, whitenMethod, whitenLevel);
    }
    const CallThreads callThreads = ThreadsOfCall(threads);
    const auto retouchBgr = [&callThreads](const Raster* from, Raster* to, int32_t smooth,
                                           int32_t method, int32_t whiten) {
        return RetouchInBands(ActiveKernels(), WorkingPages::Huge, callThreads, 0, from, to,
                              smooth, method, whiten, &ProcessBlockCache());
    };
    const SeparateSource separate(*source, *destination);
    if (separate.get() == nullptr) return StatusOutOfMemory;
    if (layout == PixelLayout::Bgr) {
        return retouchBgr(separate.get(), destination, smoothLevel, whitenMethod, whitenLevel);
    }
    return RetouchRepacked(retouchBgr, *separate.get(), *destination, layout, smoothLevel,
                           whitenMethod, whitenLevel);
}

}  // namespace velumo
