/*
 * Velumo faces: the face-aware retouch for C callers, in a library of its
 * own beside Velumo (libVelumoFaces). It finds frontal faces and retouches
 * only them: the default retouch (Velumo()'s bytes) inside each face and
 * neck, the input's bytes away from them, and a soft, exactly rounded mix
 * between. The boxes are the only input that is not exact: a caller that
 * keeps them gets the same bytes again.
 *
 * Usable from C (C11) and C++. Pictures are Velumo's: three channels,
 * B, G, R bytes, DepthU8, rows `stride` bytes apart.
 */
#ifndef VELUMO_FACES_H
#define VELUMO_FACES_H

#include "velumo.h"

#pragma push_macro("Status")
#undef Status

#if defined(_WIN32)
#if defined(VELUMO_FACES_BUILDING_SHARED)
#define VELUMO_FACES_API __declspec(dllexport)
#else
#define VELUMO_FACES_API
#endif
#elif defined(VELUMO_FACES_BUILDING_SHARED)
#define VELUMO_FACES_API __attribute__((visibility("default")))
#else
#define VELUMO_FACES_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A face's box in the picture's own pixels. */
typedef struct VelumoFaceBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} VelumoFaceBox;

enum {
    VelumoFacesMax = 256,              /* boxes in one picture, at most */
    VelumoFacesLongSideDefault = 960   /* long side of the grey copy searched */
};

/* Finds frontal faces in picture, searching a grey copy whose long side
   is longSide (80 to 32768; 0 for VelumoFacesLongSideDefault; a smaller
   picture is searched at its own size). Writes the first `capacity` boxes,
   strongest first, to boxes (which may be null when capacity is 0) and
   the number found to *found. Returns StatusNullArgument for a null picture,
   pixels or found, or null boxes with capacity above 0; StatusUnsupported
   when the picture is not three-channel DepthU8; StatusOutOfRange for
   longSide or a negative capacity; StatusOutOfMemory. No face is
   StatusOk with *found 0. */
VELUMO_FACES_API Status VELUMO_CALL VelumoFindFaces(const Raster *picture, int32_t longSide,
                                                    VelumoFaceBox *boxes, int32_t capacity,
                                                    int32_t *found);

/* Retouches source into destination inside the faces of `boxes` (count of
   them, 0 to VelumoFacesMax): where the region weight is 255 (the middle
   half of every box and more) the bytes are Velumo()'s, where it is 0 (
   beyond half a box's width to either side, half its height above, one
   and a half heights below) they are the source's. Arguments and statuses
   as Velumo()'s, checked after null records; boxes that have no area, are
   larger than 32768 pixels or lie outside the picture give StatusOutOfRange
   before anything is written. With count 0 the destination receives the
   source's pixels. The destination may alias the source. */
VELUMO_FACES_API Status VELUMO_CALL VelumoRetouchFaces(const Raster *source, Raster *destination,
                                                       int32_t smoothLevel, int32_t whitenMethod,
                                                       int32_t whitenLevel,
                                                       const VelumoFaceBox *boxes, int32_t count);

#ifdef __cplusplus
}
#endif

#pragma pop_macro("Status")

#endif /* VELUMO_FACES_H */
