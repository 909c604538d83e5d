// Edge-preserving local-statistics smoothing of a one-channel plane.
// Every output moves from its source sample toward the mean of its square
// window by the gain t / (t + N * strength), where t is N times the window
// variance: flat areas take the mean, busy areas keep their detail.
#include "operations.h"

namespace velumo {
namespace {

// Above this radius the window side no longer fits the 32-bit column sums of
// squares (65025 * 65535 < 2^32) and N * strength could leave 64 bits.
constexpr int32_t kMaxRadius = 32767;

struct Plane {
    const uint8_t* data;
    int32_t stride;
    const uint8_t* row(int32_t y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// m + (p - m) * t / (t + A), the quotient truncated toward zero. An empty
// divisor (flat window with strength 0) means p == m: the mean is the answer.
uint8_t SmoothedSample(int32_t p, int64_t windowSum, int64_t windowSquares, int64_t count,
                       uint64_t noise) {
    const int64_t mean = windowSum / count;
    const int64_t spread = windowSquares - mean * windowSum;
    const uint64_t divisor = static_cast<uint64_t>(spread) + noise;
    if (divisor == 0) return static_cast<uint8_t>(mean);
    const int64_t offset = p - mean;
    const uint64_t magnitude =
        static_cast<uint64_t>(offset < 0 ? -offset : offset) * static_cast<uint64_t>(spread) /
        divisor;
    const int64_t step = offset < 0 ? -static_cast<int64_t>(magnitude)
                                    : static_cast<int64_t>(magnitude);
    return static_cast<uint8_t>(mean + step);
}

struct ColumnSums {
    uint32_t* sums;
    uint32_t* squares;
};

// Column sums and squares of the window rows around row 0.
void StartColumns(const Plane& source, int32_t width, int32_t radius, const int32_t* rowOf,
                  ColumnSums columns) {
    for (int32_t j = -radius; j <= radius; ++j) {
        const uint8_t* row = source.row(rowOf[j]);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = row[x];
            columns.sums[x] += v;
            columns.squares[x] += v * v;
        }
    }
}

// Slides the column sums down by one row: takes in row `entering`, drops
// row `leaving`. Unsigned wrap-around keeps the differences exact.
void SlideColumns(const Plane& source, int32_t width, int32_t entering, int32_t leaving,
                  ColumnSums columns) {
    const uint8_t* in = source.row(entering);
    const uint8_t* out = source.row(leaving);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t a = in[x];
        const uint32_t b = out[x];
        columns.sums[x] += a - b;
        columns.squares[x] += a * a - b * b;
    }
}

void SmoothRow(const uint8_t* sourceRow, uint8_t* destinationRow, int32_t width, int32_t radius,
               const int32_t* columnOf, ColumnSums columns, int64_t count, uint64_t noise) {
    int64_t windowSum = 0;
    int64_t windowSquares = 0;
    for (int32_t i = -radius; i <= radius; ++i) {
        windowSum += columns.sums[columnOf[i]];
        windowSquares += columns.squares[columnOf[i]];
    }
    for (int32_t x = 0;; ++x) {
        destinationRow[x] =
            SmoothedSample(sourceRow[x], windowSum, windowSquares, count, noise);
        if (x + 1 == width) break;
        const int32_t entering = columnOf[x + 1 + radius];
        const int32_t leaving = columnOf[x - radius];
        windowSum += int64_t{columns.sums[entering]} - columns.sums[leaving];
        windowSquares += int64_t{columns.squares[entering]} - columns.squares[leaving];
    }
}

Status SmoothPlane(const Plane& source, const Raster& destination, int32_t radius,
                   int32_t strength) {
    const int32_t width = destination.width;
    const int32_t height = destination.height;
    const std::size_t arrayBytes = static_cast<std::size_t>(width) * sizeof(uint32_t);
    ColumnSums columns{nullptr, nullptr};
    columns.squares = static_cast<uint32_t*>(AllocateZeroedBytes(arrayBytes));
    columns.sums = static_cast<uint32_t*>(AllocateZeroedBytes(arrayBytes));
    Raster* columnTable = nullptr;
    Raster* rowTable = nullptr;
    Status status = StatusOutOfMemory;
    if (columns.squares != nullptr && columns.sums != nullptr) {
        status = BuildBorderIndex(width, height, radius, radius, radius, radius, 0, &columnTable,
                                  &rowTable);
    }
    if (status == StatusOk) {
        const int32_t* columnOf = reinterpret_cast<const int32_t*>(columnTable->data) + radius;
        const int32_t* rowOf = reinterpret_cast<const int32_t*>(rowTable->data) + radius;
        const int64_t side = 2 * int64_t{radius} + 1;
        const int64_t count = side * side;
        const uint64_t noise = static_cast<uint64_t>(count) * static_cast<uint64_t>(strength);
        StartColumns(source, width, radius, rowOf, columns);
        for (int32_t y = 0; y < height; ++y) {
            if (y > 0) SlideColumns(source, width, rowOf[y + radius], rowOf[y - radius - 1], columns);
            SmoothRow(source.row(y), RowOf(destination, y), width, radius, columnOf, columns,
                      count, noise);
        }
    }
    DestroyRaster(&columnTable);
    DestroyRaster(&rowTable);
    FreeBytes(columns.sums);
    FreeBytes(columns.squares);
    return status;
}

}  // namespace

Status LocalStatisticsSmooth(const Raster* source, Raster* destination, int32_t radius,
                             int32_t strength) {
    if (AnyRasterMissing(source, destination)) return StatusNullArgument;
    if (!SameLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8 || source->channels != 1) {
        return StatusUnsupported;
    }
    if (radius < 0 || radius > kMaxRadius || strength < 0) return StatusOutOfRange;
    if (source->width < 1 || source->height < 1) return StatusOutOfRange;

    if (source->data != destination->data) {
        return SmoothPlane(Plane{source->data, source->stride}, *destination, radius, strength);
    }
    // In place: the sliding column sums still need source rows that would
    // already hold output, so the filter reads from a copy.
    Raster* copy = nullptr;
    Status status = CloneRaster(source, &copy);
    if (status == StatusOk) {
        status = SmoothPlane(Plane{copy->data, copy->stride}, *destination, radius, strength);
    }
    DestroyRaster(&copy);
    return status;
}

}  // namespace velumo
