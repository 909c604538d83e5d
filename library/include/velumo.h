/*
 * Velumo: portrait retouching of 24-bit BGR pictures held by the caller.
 *
 * One exported function, Velumo(), smooths skin with an edge-preserving
 * local-statistics filter on the luminance, sharpens it slightly, whitens the
 * picture through a tone curve and confines the effect to skin-coloured areas
 * through a soft mask. Every per-pixel rule is stated in integers and the
 * output bytes are exact on every platform; the fast path reaches some of
 * them through float estimates, each brought to the exact integer by a check.
 *
 * Usable from C (C11) and C++.
 *
 * What callers may rely on. Threads: calls on different destinations are
 * independent and may run at the same time on any threads, over one shared
 * source too; no call changes what another reads. Calls whose destination
 * overlaps another running call's source or destination race. A call on
 * a large picture uses at most as many threads as VELUMO_THREADS in the
 * environment says when the library is first called (1, the default, starts
 * none; 0 or auto: the CPUs the process may use); those helper threads are
 * started once, kept idle between calls and shared between calls safely,
 * and the working memory of such a call (about 4 MB per thread at 24 MP) is
 * kept for the next one.
 * Aliasing: the destination may be the source record, another record over
 * the same pixels, or overlap the source's rows in any way; the call then
 * retouches from a copy of the source (one more picture of memory and one
 * copying pass, taken only when the two address ranges meet) and gives the
 * bytes that separate buffers give.
 * Stride: each record's data must hold `height` rows, row y starting
 * y * stride bytes after data, each with at least 3 * width bytes of pixels;
 * the strides of source and destination may differ, and the bytes after the
 * pixels of each row are never written.
 */
#ifndef VELUMO_H
#define VELUMO_H

#include <stddef.h>
#include <stdint.h>

#include "velumo_version.h"

/* X11's <X11/Xlib.h> defines Status as a macro for int. The header sets it
   aside so that its own type keeps its name, and gives it back at the end. */
#pragma push_macro("Status")
#undef Status

/* Calling convention: hosts on 32-bit Windows bind the function by name and
   expect __stdcall; everywhere else the platform's default is used. */
#if defined(_WIN32) && !defined(_WIN64)
#define VELUMO_CALL __stdcall
#else
#define VELUMO_CALL
#endif

/* Export: only Velumo() leaves the shared library. */
#if defined(_WIN32)
#if defined(VELUMO_BUILDING_SHARED)
#define VELUMO_API __declspec(dllexport)
#else
#define VELUMO_API
#endif
#elif defined(VELUMO_BUILDING_SHARED)
#define VELUMO_API __attribute__((visibility("default")))
#else
#define VELUMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A picture, a working plane or an index table.
   Row y starts at data + y * stride; pixel x of a row starts at byte
   x * channels * element size. Three-channel pictures hold B, G, R. */
typedef struct Raster {
    int32_t width;    /* pixels per row */
    int32_t height;   /* number of rows */
    int32_t stride;   /* bytes from the start of one row to the next */
    int32_t channels; /* samples per pixel, 1 to 4 */
    int32_t depth;    /* depth code of every sample */
    uint8_t *data;    /* first byte of row 0 */
    int32_t reserved; /* 0; nothing reads it */
} Raster;

/* Result of every operation. */
typedef int32_t Status;
enum {
    StatusOk = 0,           /* done */
    StatusOutOfMemory = 1,  /* working memory could not be allocated */
    StatusNullArgument = 3, /* a record or its data is null */
    StatusOutOfRange = 4,   /* a level or method outside its range, or a size too large */
    StatusMismatch = 5,     /* source and destination differ in size, channels or depth */
    StatusUnsupported = 8   /* not a three-channel picture, or not DepthU8 */
};

/* Sample depth codes. Codes 1, 2, 4 and 5 (element sizes 1, 2, 4 and 8
   bytes) can be created but are processed by no operation. */
enum {
    DepthU8 = 0,  /* unsigned 8-bit samples: every picture and plane */
    DepthI32 = 3  /* signed 32-bit entries: border index tables */
};

/* Whitening methods. */
enum {
    WhitenLogCurve = 0,      /* brightens through a logarithmic curve */
    WhitenColourBalance = 1, /* brightens through a colour-balance curve */
    WhitenDefault = WhitenLogCurve
};

/* Smoothing and whitening levels: LevelMin..LevelMax, and the levels a
   program starts with. */
enum {
    LevelMin = 1,
    LevelMax = 10,
    LevelDefaultSmooth = 8,
    LevelDefaultWhiten = 5
};

/* Retouches source into destination.
   source: 3 channels, B G R bytes, DepthU8; only read.
   destination: same width, height, channels and depth, any stride; may
   alias the source (see the top of this header).
   smoothLevel and whitenLevel: LevelMin..LevelMax. whitenMethod:
   WhitenLogCurve or WhitenColourBalance.
   Returns StatusOk, or the code of the failed check (nothing written), or the
   status of the stage that could not run. A picture whose larger side is
   below 50 pixels is retouched without skin confinement. */
VELUMO_API Status VELUMO_CALL Velumo(const Raster *source, Raster *destination,
                                     int32_t smoothLevel, int32_t whitenMethod,
                                     int32_t whitenLevel);

/* A short English text for a status, for messages; never null. Defined
   here, so it adds nothing to the library's exports. */
static inline const char *StatusText(Status status) {
    switch (status) {
    case StatusOk: return "success";
    case StatusOutOfMemory: return "out of memory";
    case StatusNullArgument: return "missing picture or pixel buffer";
    case StatusOutOfRange: return "level, method or size out of range";
    case StatusMismatch: return "source and destination differ in size or format";
    case StatusUnsupported: return "unsupported picture format";
    default: return "unknown status";
    }
}

#ifdef __cplusplus
}
#endif

/* The record's layout is shared with hosts that build it field by field. */
#ifdef __cplusplus
#define VELUMO_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VELUMO_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
VELUMO_STATIC_ASSERT(offsetof(Raster, width) == 0, "Raster.width at 0");
VELUMO_STATIC_ASSERT(offsetof(Raster, height) == 4, "Raster.height at 4");
VELUMO_STATIC_ASSERT(offsetof(Raster, stride) == 8, "Raster.stride at 8");
VELUMO_STATIC_ASSERT(offsetof(Raster, channels) == 12, "Raster.channels at 12");
VELUMO_STATIC_ASSERT(offsetof(Raster, depth) == 16, "Raster.depth at 16");
VELUMO_STATIC_ASSERT(offsetof(Raster, data) >= 20, "Raster.data after depth");
VELUMO_STATIC_ASSERT(offsetof(Raster, reserved) ==
                         offsetof(Raster, data) + sizeof(void *),
                     "Raster.reserved follows data");
#if UINTPTR_MAX == 0xFFFFFFFFu
VELUMO_STATIC_ASSERT(sizeof(Raster) == 28, "Raster is 28 bytes on 32-bit targets");
#endif
#undef VELUMO_STATIC_ASSERT

#pragma pop_macro("Status")

#endif /* VELUMO_H */
