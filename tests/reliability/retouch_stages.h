// Expectations that the brute-force model cannot afford directly: what the
// entry point's destination holds after each stage, and window sums for
// windows far larger than the plane, counted by how often each sample is
// repeated instead of sample by sample.
#pragma once

#include "reference_model.h"

#include <cstdint>

// The picture merged from the smoothed and sharpened luminance and the
// original chroma, and the same through the whitening curve: what the
// destination holds when the whitening or the skin mask cannot run.
struct RetouchStages {
    reference::Image merged;
    reference::Image whitened;
};
RetouchStages ExpectedStages(const reference::Image& bgr, int smoothLevel, int whitenMethod,
                             int whitenLevel);

// The box blur of a plane one row high: every row of each window is that
// row, so prefix sums along it give every window in one pass, whatever the
// radius.
reference::Image BlurSingleRow(const reference::Image& row, int radius, bool mirror);

struct WindowSums {
    int64_t sum = 0;
    int64_t squares = 0;
};

// The sum over the window of (x, y) with replicated edges of every sample,
// or of its square: an edge column (row) stands for every position beyond
// it, so each sample is weighted by the number of window positions it
// supplies.
int64_t ReplicatedWindowSum(const reference::Image& plane, int x, int y, int64_t radius,
                            bool squared);

// The local-statistics rule and the rounded mean from such sums.
uint8_t SmoothedFromSums(uint8_t sample, const WindowSums& window, int64_t radius,
                         int64_t strength);
uint8_t MeanFromSums(const WindowSums& window, int64_t radius);
