// The sizes that CreateRaster accepts, worked out here on their own: the
// stride is the row length in bits rounded up to 32-bit words, in bytes, and
// both the row bits and the buffer must stay in the 32-bit signed range.
#pragma once

#include "velumo.h"

#include <cstdint>
#include <limits>
#include <optional>

inline int32_t ElementBytes(int32_t depth) {
    static constexpr int32_t kBytes[] = {1, 1, 2, 4, 4, 8};
    return depth >= 0 && depth <= 5 ? kBytes[depth] : 0;
}

// The stride of a created raster, or nothing when the size is empty or
// leaves the range.
inline std::optional<int32_t> RuleStride(int32_t width, int32_t height, int32_t channels,
                                         int32_t depth) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (width < 1 || height < 1 || channels < 1 || ElementBytes(depth) == 0) return std::nullopt;
    const int64_t bits = int64_t{width} * ElementBytes(depth) * channels * 8 + 31;
    if (bits > kMax) return std::nullopt;
    const int64_t stride = bits / 32 * 4;
    if (stride * height > kMax) return std::nullopt;
    return static_cast<int32_t>(stride);
}

// The status of CreateRaster when memory does not run out.
inline Status ExpectedCreate(int32_t width, int32_t height, int32_t channels, int32_t depth) {
    if (width < 1 || height < 1) return StatusOutOfRange;
    if (ElementBytes(depth) == 0) return StatusOutOfRange;
    if (channels < 1 || channels > 4) return StatusOutOfRange;
    if (!RuleStride(width, height, channels, depth)) return StatusOutOfRange;
    return StatusOk;
}

// One side of a pair of border index tables: the image extent and the
// margins before and after it.
struct BorderSide {
    int32_t extent;
    int32_t before;
    int32_t after;
    int64_t Length() const { return int64_t{before} + extent + after; }
};

// The range status of one border table, or StatusOk when it can be created:
// an empty extent or length is refused before creation, and so is a table
// that CreateRaster cannot make (a column table is one row of entries, a
// row table one column).
inline Status ExpectedBorderTable(const BorderSide& side, bool isColumn) {
    const int64_t length = side.Length();
    if (side.extent < 1 || length < 1 || length > std::numeric_limits<int32_t>::max()) {
        return StatusOutOfRange;
    }
    const auto count = static_cast<int32_t>(length);
    return isColumn ? ExpectedCreate(count, 1, 1, DepthI32) : ExpectedCreate(1, count, 1, DepthI32);
}
