/* The plug-in's calls into the Velumo library and its face module, from C. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the library retouches a layer of this size at all (its working
 * planes must stay within 32-bit sizes). */
int velumo_layer_fits(int64_t width, int64_t height);

/* How a layer is retouched. whiten_method is 0 (log curve) or 1 (colour
 * balance); with faces_only set, the retouch is kept inside the faces
 * found on the layer and the input's pixels are kept away from them. */
typedef struct {
  int32_t smooth_level;
  int32_t whiten_level;
  int32_t whiten_method;
  int faces_only;
} VelumoLayerSettings;

/* Retouches height rows of width pixels, `stride` bytes apart, from source
 * into destination (both of stride * height bytes): R,G,B bytes, or R,G,B,A
 * with the alpha copied, as GEGL's "R'G'B' u8" and "R'G'B'A u8" hold them.
 * The layer must fit (velumo_layer_fits). With faces_only, *faces_found
 * receives the number of faces found; when it is 0 the destination is left
 * as it was. Returns NULL once the destination holds the result, or a
 * message saying why it does not. */
const char* velumo_retouch_layer(const uint8_t* source, uint8_t* destination, int64_t width,
                                 int64_t height, int64_t stride, int has_alpha,
                                 const VelumoLayerSettings* settings, int32_t* faces_found);

#ifdef __cplusplus
}
#endif
