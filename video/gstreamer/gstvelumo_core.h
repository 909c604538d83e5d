/* The library's core entry as the element's C code calls it: the core is
 * C++, the element follows GStreamer's C. */
#ifndef GST_VELUMO_CORE_H
#define GST_VELUMO_CORE_H

#include "velumo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel layouts, in the order and with the values of the core's own. */
typedef enum {
  GST_VELUMO_LAYOUT_BGR,
  GST_VELUMO_LAYOUT_RGB,
  GST_VELUMO_LAYOUT_BGRX,
  GST_VELUMO_LAYOUT_RGBX
} GstVelumoLayout;

/* The record over the `bytes` bytes at `pixels`, checked: StatusOk, or the
 * status that refuses it (velumo::RasterOverBuffer in velumo_core.h). */
Status gst_velumo_core_raster (uint8_t * pixels, size_t bytes, int64_t width,
    int64_t height, int64_t stride, GstVelumoLayout layout, Raster * raster);

/* The largest thread count a call takes; 0 asks for the core's default. */
int32_t gst_velumo_core_max_threads (void);

Status gst_velumo_core_retouch (const Raster * source, Raster * destination,
    GstVelumoLayout layout, int32_t smooth_level, int32_t whiten_method,
    int32_t whiten_level, int32_t threads);

#ifdef __cplusplus
}
#endif

#endif /* GST_VELUMO_CORE_H */
