// Pictures the tests feed to the library, and a comparison that names the
// first differing sample.
#pragma once

#include "reference_model.h"

#include <gtest/gtest.h>

#include <cstdint>

// Every sample drawn uniformly from low..high; the same seed gives the same
// picture.
reference::Image RandomImage(int width, int height, int channels, uint32_t seed, int low = 0,
                             int high = 255);

// A BGR picture with what matters to retouching: smooth gradients, sensor
// noise, skin-coloured blobs with dark features, hard edges, and saturated
// and near-black areas.
reference::Image PhotoLikeImage(int width, int height, uint32_t seed);

testing::AssertionResult SameSamples(const reference::Image& expected,
                                     const reference::Image& actual);
