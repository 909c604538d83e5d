#include "separate_source.h"

#include "operations.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velumo {
namespace {

// Bytes [low, high) that a record's rows span, counted from `origin`.
struct Span {
    int64_t low, high;
};

// Addresses compared as integers: the two records may point into unrelated
// blocks, where pointer comparison means nothing. The difference is taken
// in the address width and read as signed there, so an address below the
// origin gives a negative offset on 32-bit targets too.
int64_t Offset(const uint8_t* address, const uint8_t* origin) {
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(address) -
                                 reinterpret_cast<uintptr_t>(origin));
}

Span SpanOf(const Raster& raster, const uint8_t* origin) {
    const int64_t start = Offset(raster.data, origin);
    const int64_t lastRow = int64_t{raster.height - 1} * raster.stride;
    const int64_t rowBytes = int64_t{raster.width} * raster.channels * ElementSize(raster.depth);
    return {start + std::min<int64_t>(lastRow, 0), start + std::max<int64_t>(lastRow, 0) + rowBytes};
}

}  // namespace

bool PipelineWrites(const Raster& source) {
    return source.depth == DepthU8 &&
           CreatedStride(source.width, source.height, 1, source.depth) != 0;
}

bool PixelRangesMeet(const Raster& a, const Raster& b) {
    if (a.width < 1 || a.height < 1 || b.width < 1 || b.height < 1) return false;
    const Span first = SpanOf(a, a.data);
    const Span second = SpanOf(b, a.data);
    return first.low < second.high && second.low < first.high;
}

SeparateSource::SeparateSource(const Raster& source, const Raster& destination)
    : source_(&source) {
    if (!PipelineWrites(source) || !PixelRangesMeet(source, destination)) return;
    // A plane of this size exists, so a row of samples fits in 32 bits.
    const int32_t rowBytes = source.width * source.channels;
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(rowBytes)} * source.height;
    source_ = nullptr;
    if (bytes > std::numeric_limits<std::size_t>::max()) return;
    auto* pixels = static_cast<uint8_t*>(AllocateBytes(static_cast<std::size_t>(bytes)));
    if (pixels == nullptr) return;
    copy_ = Raster{source.width, source.height, rowBytes, source.channels, source.depth, pixels, 0};
    for (int32_t y = 0; y < source.height; ++y) {
        std::memcpy(RowOf(copy_, y), RowOf(source, y), static_cast<std::size_t>(rowBytes));
    }
    source_ = &copy_;
}

SeparateSource::~SeparateSource() { FreeBytes(copy_.data); }

}  // namespace velumo
