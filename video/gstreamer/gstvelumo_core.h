/* The library's core entry and the video frames module as the element's C
 * code calls them: both are C++, the element follows GStreamer's C. */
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

/* The YUV layouts and matrices that the element takes, with the values of
 * the frames module's own. Planar frames hand their planes over as Y, U, V
 * (YV12 is I420 so). */
typedef enum {
  GST_VELUMO_YUV_NV12 = 0,
  GST_VELUMO_YUV_I420 = 1,
  GST_VELUMO_YUV_YUY2 = 2,
  GST_VELUMO_YUV_UYVY = 3
} GstVelumoYuvFormat;

typedef enum {
  GST_VELUMO_MATRIX_BT601,
  GST_VELUMO_MATRIX_BT709,
  GST_VELUMO_MATRIX_BT2020,
  GST_VELUMO_MATRIX_SMPTE240M,
  GST_VELUMO_MATRIX_FCC
} GstVelumoMatrix;

typedef struct {
  GstVelumoYuvFormat format;
  int32_t width, height;
  GstVelumoMatrix matrix;
  int full_range;
  uint8_t *planes[3];
  int32_t strides[3];
} GstVelumoYuvFrame;

typedef struct {
  int32_t smooth_level, whiten_method, whiten_level, threads;
} GstVelumoLevels;

/* What the frames module keeps from one frame of a stream to the next. */
typedef struct GstVelumoYuvRetoucher GstVelumoYuvRetoucher;

/* The record over the `bytes` bytes at `pixels`, checked: StatusOk, or the
 * status that refuses it (velumo::RasterOverBuffer in velumo_core.h). */
Status gst_velumo_core_raster (uint8_t * pixels, size_t bytes, int64_t width,
    int64_t height, int64_t stride, GstVelumoLayout layout, Raster * raster);

/* The largest thread count a call takes; 0 asks for the core's default. */
int32_t gst_velumo_core_max_threads (void);

Status gst_velumo_core_retouch (const Raster * source, Raster * destination,
    GstVelumoLayout layout, const GstVelumoLevels * levels);

/* NULL when the memory cannot be had. */
GstVelumoYuvRetoucher *gst_velumo_core_yuv_new (void);
void gst_velumo_core_yuv_free (GstVelumoYuvRetoucher * retoucher);

/* One conversion of the whole frame to B,G,R, the core's retouch and one
 * conversion back into the destination, a frame of the same shape, written
 * only when the retouch succeeded. */
Status gst_velumo_core_retouch_yuv (GstVelumoYuvRetoucher * retoucher,
    const GstVelumoYuvFrame * source, const GstVelumoYuvFrame * destination,
    const GstVelumoLevels * levels);

/* The faces followed through a stream: the face module's detector and
 * tracker, used on the streaming thread alone. */
typedef struct GstVelumoFaces GstVelumoFaces;

/* NULL when the memory cannot be had. */
GstVelumoFaces *gst_velumo_core_faces_new (void);
void gst_velumo_core_faces_free (GstVelumoFaces * faces);

/* Forgets every face: the next frame is searched as a stream's first. */
void gst_velumo_core_faces_reset (GstVelumoFaces * faces);

/* The face-aware retouch of an RGB frame into destination: the frame is
 * searched for faces every `interval` frames on a copy with a 640-pixel
 * long side, in step with the frames, or when `live` on a helper thread
 * whose boxes a later frame takes, so that no frame waits for a search;
 * the faces are carried, smoothed, held and faded between searches, and
 * the default retouch is kept to their region. *found is the number of
 * faces of the search whose boxes this frame took, or -1 when it took
 * none. A new interval restarts the tracking. */
Status gst_velumo_core_retouch_faces (GstVelumoFaces * faces,
    const Raster * source, Raster * destination, GstVelumoLayout layout,
    const GstVelumoLevels * levels, int32_t interval, int live,
    int32_t * found);

/* The same for a YUV frame: converted to B,G,R as
 * gst_velumo_core_retouch_yuv converts it, searched, retouched and mixed
 * there as an RGB frame is, and converted back into destination. When no
 * face is known, *unchanged is 1 and destination is not written: the
 * caller passes the source on. */
Status gst_velumo_core_retouch_faces_yuv (GstVelumoFaces * faces,
    GstVelumoYuvRetoucher * retoucher, const GstVelumoYuvFrame * source,
    const GstVelumoYuvFrame * destination, const GstVelumoLevels * levels,
    int32_t interval, int live, int32_t * found, int *unchanged);

/* The intervals a stream's searches may be apart. */
int32_t gst_velumo_core_max_face_interval (void);
int32_t gst_velumo_core_default_face_interval (void);

#ifdef __cplusplus
}
#endif

#endif /* GST_VELUMO_CORE_H */
