// The SSE2 row kernels that the AVX2 set takes as they are: the column
// counts of the skin mask slide sixteen bytes a step in either set.
#pragma once

#include <cstdint>

namespace velumo::sse2 {

void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width);

}  // namespace velumo::sse2
