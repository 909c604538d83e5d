// The plug-in's C code reaches the library's C++ core through this file.
#include "retouch_layer.h"

#include "velumo_core.h"

#include <cstddef>

namespace {

using velumo::PixelLayout;

const char* Refusal(Status status) {
    if (status == StatusOk) return nullptr;
    if (status == StatusOutOfMemory) return "There is not enough memory to retouch this layer.";
    // The plug-in sizes its own buffers and passes checked levels, so no
    // other status is expected; its text still says what went wrong.
    return StatusText(status);
}

}  // namespace

extern "C" int velumo_layer_fits(int64_t width, int64_t height) {
    return velumo::WorkingPlanesFit(width, height);
}

extern "C" const char* velumo_retouch_layer(const uint8_t* source, uint8_t* destination, int64_t width,
                                            int64_t height, int64_t stride, int has_alpha,
                                            int32_t smooth_level, int32_t whiten_method,
                                            int32_t whiten_level) {
    const PixelLayout layout = has_alpha ? PixelLayout::Rgbx : PixelLayout::Rgb;
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    Raster from{};
    Raster to{};
    // The library reads the source only; the record's pointer is not const.
    Status status = velumo::RasterOverBuffer(const_cast<uint8_t*>(source), bytes, width, height, stride,
                                             layout, &from);
    if (status == StatusOk) {
        status = velumo::RasterOverBuffer(destination, bytes, width, height, stride, layout, &to);
    }
    if (status == StatusOk) {
        status = velumo::RetouchPixels(&from, &to, layout, smooth_level, whiten_method, whiten_level,
                                       velumo::kThreadsDefault);
    }
    return Refusal(status);
}
