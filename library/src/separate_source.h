// A destination whose pixels overlap the source's would be written while the
// source is still being read. Such calls run from a copy of the source, taken
// only when the address ranges of the two records meet, so the result is the
// one two separate buffers give.
#pragma once

#include "retouch.h"
#include "velumo.h"

#include <cstdint>

namespace velumo {

// The source a pipeline may read while it writes the destination: the
// caller's record when the two pixel ranges lie apart, otherwise a tightly
// packed copy of its samples. Only pictures that a pipeline writes are
// copied (DepthU8, a size whose planes can be created); the others leave the
// destination untouched anyway.
class SeparateSource {
public:
    // The records must have passed CheckRetouchArguments.
    SeparateSource(const Raster& source, const Raster& destination);
    ~SeparateSource();
    SeparateSource(const SeparateSource&) = delete;
    SeparateSource& operator=(const SeparateSource&) = delete;

    // Null when a copy was needed and memory ran out.
    const Raster* get() const { return source_; }

private:
    const Raster* source_;
    Raster copy_{};
};

// Whether a pipeline writes the destination of this picture at all:
// DepthU8 at a size whose planes can be created.
bool PipelineWrites(const Raster& source);

// True when the bytes that the rows of the two records span meet, row tails
// and the gaps between rows included.
bool PixelRangesMeet(const Raster& a, const Raster& b);

// Runs pipeline(source, destination, levels...) after the entry point's
// checks, from a separate source. Pipeline: any callable with the entry
// point's arguments.
template <typename Pipeline>
Status RetouchSeparately(const Pipeline& pipeline, const Raster* source, Raster* destination,
                         int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel) {
    const Status check =
        CheckRetouchArguments(source, destination, smoothLevel, whitenMethod, whitenLevel);
    if (check != StatusOk) return check;
    const SeparateSource separate(*source, *destination);
    if (separate.get() == nullptr) return StatusOutOfMemory;
    return pipeline(separate.get(), destination, smoothLevel, whitenMethod, whitenLevel);
}

}  // namespace velumo
