// Raster life cycle and the library's one door to the heap.
#include "operations.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace velumo {

namespace {
thread_local AllocationHook allocationHook = nullptr;

bool AllocationAllowed(std::size_t size) {
    // The hook sees the size as requested, 0 included, before it is raised to 1.
    return allocationHook == nullptr || allocationHook(size);
}
}  // namespace

void SetAllocationHook(AllocationHook hook) { allocationHook = hook; }

void* AllocateBytes(std::size_t size) {
    if (!AllocationAllowed(size)) return nullptr;
    // malloc may answer a size of 0 with null, which callers would take for a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateZeroedBytes(std::size_t size) {
    if (!AllocationAllowed(size)) return nullptr;
    return std::calloc(size == 0 ? 1 : size, 1);
}

void FreeBytes(void* block) { std::free(block); }

int32_t ElementSize(int32_t depth) {
    static constexpr int32_t kSizes[] = {1, 1, 2, 4, 4, 8};
    // The 0 for an unknown code is what makes CreatedStride refuse it.
    return depth >= 0 && depth < 6 ? kSizes[depth] : 0;
}

int32_t CreatedStride(int32_t width, int32_t height, int32_t channels, int32_t depth) {
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    const int32_t elementSize = ElementSize(depth);
    if (width < 1 || height < 1 || elementSize == 0 || channels < 1 || channels > 4) return 0;
    // Adding 31 before the division by 32 rounds up to whole words: 5 pixels of 3 one-byte
    // channels are 120 bits, 151 after the addition, hence 4 words and a stride of 16 for 15 bytes
    // of samples. The sum is taken in 64 bits because a large width would overflow 32.
    const int64_t bits = int64_t{width} * elementSize * channels * 8 + 31;
    if (bits > kInt32Max) return 0;
    const int64_t stride = bits / 32 * 4;
    // The whole buffer must stay in the signed 32-bit range as well, not only its row.
    if (stride * height > kInt32Max) return 0;
    return static_cast<int32_t>(stride);
}

Status CreateRaster(int32_t width, int32_t height, int32_t channels, int32_t depth,
                    Raster** raster) {
    const int32_t stride = CreatedStride(width, height, channels, depth);
    if (stride == 0) return StatusOutOfRange;

    auto* record = static_cast<Raster*>(AllocateBytes(sizeof(Raster)));
    if (record == nullptr) {
        *raster = nullptr;
        return StatusOutOfMemory;
    }
    auto* pixels = static_cast<uint8_t*>(
        AllocateZeroedBytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)));
    if (pixels == nullptr) {
        // Without this the record would leak, as the caller receives only null.
        FreeBytes(record);
        *raster = nullptr;
        return StatusOutOfMemory;
    }
    *record = Raster{width, height, stride, channels, depth, pixels, 0};
    *raster = record;
    return StatusOk;
}

Status DestroyRaster(Raster** raster) {
    // Lets clean-up code pass rasters that were never created.
    if (raster == nullptr || *raster == nullptr) return StatusNullArgument;
    Raster* record = *raster;
    // A record without pixels is freed all the same; the status does not mean that it survives.
    if (record->data == nullptr) {
        FreeBytes(record);
        return StatusOutOfMemory;
    }
    FreeBytes(record->data);
    FreeBytes(record);
    return StatusOk;
}

Status CloneRaster(const Raster* source, Raster** copy) {
    if (AnyRasterMissing(source)) return StatusNullArgument;
    if (source->width < 1) return StatusOutOfRange;
    const Status status =
        CreateRaster(source->width, source->height, source->channels, source->depth, copy);
    if (status != StatusOk) return status;

    Raster& clone = **copy;
    // Equal strides allow one copy, which needs the source buffer to hold height full strides.
    if (source->stride == clone.stride) {
        std::memcpy(clone.data, source->data,
                    static_cast<std::size_t>(clone.stride) * static_cast<std::size_t>(clone.height));
        return StatusOk;
    }
    // A source laid out with another stride is copied row by row through its
    // own stride, so that its rows are not misread as one block.
    const std::size_t rowBytes =
        static_cast<std::size_t>(source->stride < clone.stride ? source->stride : clone.stride);
    // The shorter stride bounds each copy, so neither row is overrun; where the clone's rows are
    // longer, their tails keep the zeros from CreateRaster.
    for (int32_t y = 0; y < clone.height; ++y) {
        std::memcpy(RowOf(clone, y), RowOf(*source, y), rowBytes);
    }
    return StatusOk;
}

}  // namespace velumo
