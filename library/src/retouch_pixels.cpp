// The core's own entry: every pixel layout, and a thread count per call
// from the one pool of the process, from a source apart from the
// destination.
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "retouch.h"
#include "separate_source.h"
#include "velumo_core.h"

#include <algorithm>

namespace velumo {
namespace {

CallThreads ThreadsOfCall(int32_t threads) {
    BandPool* pool = SharedBandPool();
    if (pool == nullptr) return CallThreads{nullptr, 1};
    const int32_t wanted = threads == kThreadsDefault ? DefaultCallThreads() : threads;
    return CallThreads{pool, std::min(wanted, pool->capacity())};
}

}  // namespace

Status RetouchPixels(const Raster* source, Raster* destination, PixelLayout layout,
                     int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                     int32_t threads) {
    const Status check =
        CheckLayoutArguments(source, destination, layout, smoothLevel, whitenMethod, whitenLevel);
    if (check != StatusOk) return check;
    if (threads < 0) return StatusOutOfRange;
    const SeparateSource separate(*source, *destination);
    if (separate.get() == nullptr) return StatusOutOfMemory;
    return RetouchInBands(ActiveKernels(), WorkingPages::Huge, ThreadsOfCall(threads), layout, 0,
                          separate.get(), destination, smoothLevel, whitenMethod, whitenLevel,
                          &ProcessBlockCache());
}

}  // namespace velumo
