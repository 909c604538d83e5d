// The two ways through the pipeline. The plain one runs the plain
// operations stage by stage; the fast one gives the same bytes and statuses
// from row kernels and one working block, and hands the pictures it does not
// take (empty, not DepthU8, planes beyond the 32-bit size rule) to the plain
// one.
#pragma once

#include "velumo.h"
#include "velumo_core.h"

#include <cstdint>

namespace velumo {

struct Kernels;

// The entry point's argument checks, in their order: the records and
// their agreement, then (after the channel count) the levels.
Status CheckRasters(const Raster* source, const Raster* destination);
Status CheckLevels(int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel);
// With the layout after the records (StatusOutOfRange for none of
// PixelLayout) and its channel count where the entry point asks for 3.
Status CheckLayoutArguments(const Raster* source, const Raster* destination, PixelLayout layout,
                            int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel);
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

// The threads one call may use: the pool that lends it helpers (none when
// null) and how many threads at most, the caller's own included.
struct CallThreads {
    BandPool* pool;
    int32_t threads;
};

// The working memory that the threaded calls of the process keep for the
// next ones.
BlockCache& ProcessBlockCache();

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

// The same for pixels of any layout, with at most `threads.threads` of
// the pool's threads, whatever the pool's own count for calls.
Status RetouchInBands(const Kernels& kernels, WorkingPages pages, CallThreads threads,
                      PixelLayout layout, int32_t bandRows, const Raster* source,
                      Raster* destination, int32_t smoothLevel, int32_t whitenMethod,
                      int32_t whitenLevel, BlockCache* cache = nullptr);

}  // namespace velumo
