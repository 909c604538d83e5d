#include "gstvelumo_core.h"

#include "velumo_core.h"

namespace {

constexpr bool SameValue(GstVelumoLayout layout, velumo::PixelLayout core) {
    return static_cast<int32_t>(layout) == static_cast<int32_t>(core);
}
static_assert(SameValue(GST_VELUMO_LAYOUT_BGR, velumo::PixelLayout::Bgr) &&
              SameValue(GST_VELUMO_LAYOUT_RGB, velumo::PixelLayout::Rgb) &&
              SameValue(GST_VELUMO_LAYOUT_BGRX, velumo::PixelLayout::Bgrx) &&
              SameValue(GST_VELUMO_LAYOUT_RGBX, velumo::PixelLayout::Rgbx));
static_assert(velumo::kThreadsDefault == 0);

}  // namespace

extern "C" Status gst_velumo_core_raster(uint8_t* pixels, size_t bytes, int64_t width,
                                         int64_t height, int64_t stride, GstVelumoLayout layout,
                                         Raster* raster) {
    return velumo::RasterOverBuffer(pixels, bytes, width, height, stride,
                                    static_cast<velumo::PixelLayout>(layout), raster);
}

extern "C" int32_t gst_velumo_core_max_threads(void) { return velumo::kMaxThreads; }

extern "C" Status gst_velumo_core_retouch(const Raster* source, Raster* destination,
                                          GstVelumoLayout layout, int32_t smooth_level,
                                          int32_t whiten_method, int32_t whiten_level,
                                          int32_t threads) {
    return velumo::RetouchPixels(source, destination, static_cast<velumo::PixelLayout>(layout),
                                 smooth_level, whiten_method, whiten_level, threads);
}
