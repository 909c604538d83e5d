// Properties that every fuzz target asserts. A failed property stops the run
// with its description, and the fuzzer keeps the input that broke it.
#pragma once

#include "velumo.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// Large enough for every raster the targets describe, small enough that a
// hostile size is refused before its memory is taken.
inline constexpr std::size_t kFuzzAllocationCap = std::size_t{8} << 20;

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property failed: %s\n", property);
    std::abort();
}

inline void RequireStatus(Status actual, Status expected, const char* call) {
    if (actual == expected) return;
    std::fprintf(stderr, "fuzz property failed: %s returned %d, expected %d\n", call,
                 static_cast<int>(actual), static_cast<int>(expected));
    std::abort();
}
