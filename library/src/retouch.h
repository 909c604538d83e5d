// The two ways through the pipeline. The plain one runs the plain
// operations stage by stage; the fast one gives the same bytes and statuses
// from row kernels and one working block, and hands the pictures it does not
// take (empty, not DepthU8, planes beyond the 32-bit size rule) to the plain
// one.
#pragma once

#include "velumo.h"

#include <cstdint>

namespace velumo {

struct Kernels;

// The entry point's argument checks, in their order.
Status CheckRetouchArguments(const Raster* source, const Raster* destination,
                             int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel);

Status RetouchPlain(const Raster* source, Raster* destination, int32_t smoothLevel,
                    int32_t whitenMethod, int32_t whitenLevel);

// How the fast pipeline takes its working block: aligned to 2 MiB and
// advised for transparent huge pages where the system offers them, or as a
// plain allocation (kept to measure what the first way gains).
enum class WorkingPages { Huge, Plain };

// With the threads that VELUMO_THREADS sets for the process.
Status RetouchFast(const Kernels& kernels, WorkingPages pages, const Raster* source,
                   Raster* destination, int32_t smoothLevel, int32_t whitenMethod,
                   int32_t whitenLevel);

class BandPool;

class BlockCache;

// The fast pipeline with its rows shared by the pool's threads and the
// caller's, no helper starting on fewer than `bandRows` rows; without a
// pool, in bands of `bandRows` rows one after another on the caller's
// thread. `bandRows` 0 lets the picture and the pool decide, and pictures
// that take whole planes run in one stream. A call that shares its rows
// takes its working block from `cache`, when given, and leaves it there.
Status RetouchInBands(const Kernels& kernels, WorkingPages pages, BandPool* pool,
                      int32_t bandRows, const Raster* source, Raster* destination,
                      int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                      BlockCache* cache = nullptr);

}  // namespace velumo
