/* The plug-in's one call into the Velumo library, from C. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the library retouches a layer of this size at all (its working
 * planes must stay within 32-bit sizes). */
int velumo_layer_fits(int64_t width, int64_t height);

/* Retouches height rows of width pixels, `stride` bytes apart, from source
 * into destination (both of stride * height bytes): R,G,B bytes, or R,G,B,A
 * with the alpha copied, as GEGL's "R'G'B' u8" and "R'G'B'A u8" hold them.
 * whiten_method is 0 (log curve) or 1 (colour balance); the layer must fit
 * (velumo_layer_fits). Returns NULL once
 * the destination holds the result, or a message saying why it does not. */
const char* velumo_retouch_layer(const uint8_t* source, uint8_t* destination, int64_t width,
                                 int64_t height, int64_t stride, int has_alpha,
                                 int32_t smooth_level, int32_t whiten_method,
                                 int32_t whiten_level);

#ifdef __cplusplus
}
#endif
