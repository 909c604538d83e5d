// Scripted allocation failures for the library: count the allocations a
// call makes, or make the n-th of them fail. The tests and the fuzz targets
// share it.
#pragma once

#include <cstddef>
#include <functional>

// While it lives, every allocation of the library on this thread is counted
// and, when failAt is above 0, the failAt-th is refused. Allocations larger
// than `cap` bytes are refused too, so that a caller can describe pictures of
// any size without taking their memory.
class AllocationScript {
public:
    static constexpr std::size_t kNoCap = static_cast<std::size_t>(-1);

    explicit AllocationScript(int failAt = 0, std::size_t cap = kNoCap);
    ~AllocationScript();
    AllocationScript(const AllocationScript&) = delete;
    AllocationScript& operator=(const AllocationScript&) = delete;

    int Allocations() const;
    // True when at least one allocation was refused.
    bool Refused() const;
};

// How many allocations `call` makes when none fails.
int CountAllocations(const std::function<void()>& call);
