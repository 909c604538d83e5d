// Bounds the memory an input may take and lets it make one chosen allocation
// fail. Every allocation of the library asks the hook installed here.
#pragma once

#include <cstddef>
#include <cstdint>

class AllocationControl {
public:
    // Refuses every allocation larger than `cap` bytes and, when `failAt` is
    // above 0, the failAt-th allocation of the scope.
    AllocationControl(int32_t failAt, std::size_t cap);
    ~AllocationControl();
    AllocationControl(const AllocationControl&) = delete;
    AllocationControl& operator=(const AllocationControl&) = delete;

    // True when at least one allocation was refused in this scope.
    bool Refused() const;
};

// Large enough for every raster the targets describe, small enough that a
// hostile size is refused before its memory is taken.
inline constexpr std::size_t kFuzzAllocationCap = std::size_t{8} << 20;
