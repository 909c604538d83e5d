// The exported entry point: the fast pipeline with the kernels this CPU runs
// best, which hands the pictures it does not take to the plain one, from a
// source apart from the destination.
#include "fast/kernels.h"
#include "retouch.h"
#include "separate_source.h"

extern "C" VELUMO_API Status VELUMO_CALL Velumo(const Raster* source, Raster* destination,
                                                int32_t smoothLevel, int32_t whitenMethod,
                                                int32_t whitenLevel) {
    using namespace velumo;
    const auto fast = [](const Raster* apart, Raster* target, int32_t smooth, int32_t method,
                         int32_t whiten) {
        return RetouchFast(ActiveKernels(), WorkingPages::Huge, apart, target, smooth, method,
                           whiten);
    };
    return RetouchSeparately(fast, source, destination, smoothLevel, whitenMethod, whitenLevel);
}
