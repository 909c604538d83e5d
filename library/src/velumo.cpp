// The exported entry point: the fast pipeline with the kernels this CPU
// runs best, which hands the pictures it does not take to the plain one.
#include "fast/kernels.h"
#include "retouch.h"

extern "C" VELUMO_API Status VELUMO_CALL Velumo(const Raster* source, Raster* destination,
                                                int32_t smoothLevel, int32_t whitenMethod,
                                                int32_t whitenLevel) {
    using namespace velumo;
    return RetouchFast(ActiveKernels(), WorkingPages::Huge, source, destination, smoothLevel,
                       whitenMethod, whitenLevel);
}
