// Border index tables: which image column (row) supplies the sample of every
// window position, inside or outside the image.
#include "operations.h"

#include <limits>

namespace velumo {
namespace {

// The image index for position i of an extent n >= 1. Replicate takes the
// nearest edge; mirror reflects about the edge sample without repeating it
// and, beyond n - 1 positions, continues with period n on each side.
int32_t EdgeIndex(int64_t i, int64_t n, bool mirror) {
    if (i >= 0 && i < n) return static_cast<int32_t>(i);
    if (!mirror) return i < 0 ? 0 : static_cast<int32_t>(n - 1);
    if (i < 0) return static_cast<int32_t>((-i) % n);
    const int64_t reflected = 2 * n - 2 - i;
    if (reflected >= 0) return static_cast<int32_t>(reflected);
    return static_cast<int32_t>((n - (-reflected) % n) % n);
}

// Table length for an extent with its two margins, or 0 when it is empty or
// leaves the 32-bit range.
int32_t TableLength(int32_t extent, int32_t before, int32_t after) {
    const int64_t length = int64_t{before} + extent + after;
    if (length < 1 || length > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(length);
}

// Creates a one-channel DepthI32 table of the given shape and fills entry j
// with the edge index of position j - before.
Status BuildTable(int32_t columns, int32_t rows, int32_t extent, int32_t before, bool mirror,
                  Raster** table) {
    const Status status = CreateRaster(columns, rows, 1, DepthI32, table);
    if (status != StatusOk) return status;
    auto* entries = reinterpret_cast<int32_t*>((*table)->data);
    const int32_t length = columns * rows;
    for (int32_t j = 0; j < length; ++j) {
        entries[j] = EdgeIndex(int64_t{j} - before, extent, mirror);
    }
    return StatusOk;
}

}  // namespace

Status BuildBorderIndex(int32_t width, int32_t height, int32_t padLeft, int32_t padRight,
                        int32_t padTop, int32_t padBottom, int32_t mirror,
                        Raster** columnTable, Raster** rowTable) {
    if (padLeft < 0 || padRight < 0 || padTop < 0 || padBottom < 0) return StatusOutOfRange;

    // An empty extent has no edge to map to, so it is refused with its side.
    const int32_t columns = TableLength(width, padLeft, padRight);
    if (columns == 0 || width < 1) return StatusOutOfRange;
    Status status = BuildTable(columns, 1, width, padLeft, mirror != 0, columnTable);
    if (status != StatusOk) return status;

    const int32_t rows = TableLength(height, padTop, padBottom);
    if (rows == 0 || height < 1) return StatusOutOfRange;
    status = BuildTable(1, rows, height, padTop, mirror != 0, rowTable);
    return status;
}

}  // namespace velumo
