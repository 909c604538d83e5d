// PNG filter type 4 (Paeth) on rows of red-green-blue samples: each sample
// minus the one of left, above and above-left that lies nearest to
// left + above - above-left. It predicts photographs best of the five, and
// runs over every sample of a result, so it has a vector form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// One row of `bytes` samples, three to a pixel, against the row above it.
void PaethRow(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out);

// The same bytes, one sample at a time: the reference for the vector form.
void PaethRowPlain(const uint8_t* row, const uint8_t* above, std::size_t bytes, uint8_t* out);

}  // namespace imaging
