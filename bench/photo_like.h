// Deterministic photo-like BGR pictures for the benchmarks: smooth lighting
// gradients, a skin-coloured face and hand with dark features, hair, and
// sensor noise, so that every stage meets the data it meets in real use.
#pragma once

#include "velumo.h"

#include <cstdint>
#include <vector>

// A picture laid out as a caller of the library lays it out: rows padded to
// a multiple of 4 bytes.
struct Picture {
    Picture(int32_t width, int32_t height, int32_t channels);
    Picture(const Picture& other);
    Picture& operator=(const Picture&) = delete;

    Raster* raster() { return &record; }
    int64_t pixels() const { return int64_t{record.width} * record.height; }
    std::size_t bytes() const { return buffer.size(); }

    std::vector<uint8_t> buffer;
    Raster record{};
};

Picture PhotoLike(int32_t width, int32_t height, uint32_t seed);
