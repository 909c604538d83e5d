// A Raster over pixels in a WebAssembly module's own memory, checked
// against the memory's end.
#pragma once

#include "velumo_core.h"

#include <emscripten/heap.h>

#include <cstdint>

// A buffer in the module's memory ends with it at the latest.
inline Status RasterInMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                             velumo::PixelLayout layout, Raster& raster) {
    const std::size_t memory = emscripten_get_heap_size();
    const auto at = reinterpret_cast<std::uintptr_t>(pixels);
    const std::size_t bytes = at < memory ? memory - at : 0;
    return velumo::RasterOverBuffer(const_cast<uint8_t*>(pixels), bytes, width, height, stride,
                                    layout, &raster);
}
