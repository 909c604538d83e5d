// The C entry that a WebAssembly module exports to JavaScript: one call of
// the core over pixels that the caller placed in the module's memory (with
// the exported malloc), in any pixel layout, with a thread count.
#include "raster_in_memory.h"
#include "velumo_core.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>

namespace {

// The calling thread and the workers that a module with threads starts
// with it; a module without threads has the calling thread alone. Asking
// for more would wait for workers that start only once the caller returns
// to its event loop.
#if defined(__EMSCRIPTEN_PTHREADS__)
constexpr int32_t kModuleThreads = VELUMO_WASM_WORKERS + 1;
#else
constexpr int32_t kModuleThreads = 1;
#endif

// 0 asks for every thread of the module; a negative count is passed on, so
// that the core refuses it.
int32_t ThreadsOfCall(int32_t threads) {
    return threads == velumo::kThreadsDefault ? kModuleThreads : std::min(threads, kModuleThreads);
}

}  // namespace

extern "C" {

// The most threads a call can use.
EMSCRIPTEN_KEEPALIVE int32_t velumo_max_threads() { return kModuleThreads; }

// Retouches `height` rows of `width` pixels, `stride` bytes apart, from
// `source` to `destination` (the same buffer or another of the same shape).
// `layout` is velumo::PixelLayout: 0 B,G,R; 1 R,G,B; 2 B,G,R,x; 3 R,G,B,x
// (the fourth byte, alpha or padding, copied unchanged). Returns the core's
// Status: 0 done, 1 out of memory, 3 a null buffer, 4 a level, method,
// layout, thread count or size out of range (a negative size, a stride
// shorter than a row's pixels, rows that run past the module's memory).
EMSCRIPTEN_KEEPALIVE int32_t velumo_retouch(const uint8_t* source, uint8_t* destination,
                                            int32_t width, int32_t height, int32_t stride,
                                            int32_t layout, int32_t smoothLevel,
                                            int32_t whitenMethod, int32_t whitenLevel,
                                            int32_t threads) {
    const auto pixelLayout = static_cast<velumo::PixelLayout>(layout);
    Raster from{}, to{};
    Status status = RasterInMemory(source, width, height, stride, pixelLayout, from);
    if (status == StatusOk) status = RasterInMemory(destination, width, height, stride, pixelLayout, to);
    if (status != StatusOk) return status;
    return velumo::RetouchPixels(&from, &to, pixelLayout, smoothLevel, whitenMethod, whitenLevel,
                                 ThreadsOfCall(threads));
}

}  // extern "C"
