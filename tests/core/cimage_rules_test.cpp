// The row length of a picture buffer and the argument rules of its scaled
// draw.
#include "cimage_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessivane {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// stride is empty where RowStride has to refuse the size.
struct StrideCase {
    int32_t width, height;
    std::optional<int32_t> stride;
};

// A row is three bytes a pixel rounded up to a multiple of 4: 3 pixels are 9 bytes and take 12.
// The limit applies to stride times height: 536870911 rows of 4 bytes are 2147483644 and fit, one
// row more makes 2^31 and does not.
TEST(CimageRules, RowsAreWholeWordsAndOversizedOrEmptyPicturesHaveNone) {
    const StrideCase cases[] = {
        {1, 1, 4},
        {2, 1, 8},
        {3, 7, 12},
        {4, 1, 12},
        {5, 1, 16},
        {0, 1, std::nullopt},
        {1, 0, std::nullopt},
        {-4, 5, std::nullopt},
        {5, -4, std::nullopt},
        // At most 2^31 - 1 bytes: 2147483646 bytes of pixels round up to
        // rows of 2147483648.
        {715827881, 1, 2147483644},
        {715827882, 1, std::nullopt},
        {1, 536870911, 4},
        {1, 536870912, std::nullopt},
        {kMax, kMax, std::nullopt},
    };
    for (const StrideCase& c : cases) {
        EXPECT_EQ(RowStride(c.width, c.height), c.stride) << c.width << " x " << c.height;
    }
}

struct RenderCase {
    const char* name;
    StretchRectangles requested;
    StretchRectangles drawn;
};

// A buffer of 40 x 30.
TEST(CimageRules, RenderFillsZeroSizesClampsOriginsAndMirrorsNegativeSources) {
    // A negative source size becomes positive and its sign moves to the destination, so 10 from -5
    // is drawn as -10 from 5, and two negatives cancel out. Zero sizes are filled in first: a
    // destination height of 0 becomes 30 and then -30. The most negative number has no positive
    // counterpart in 32 bits, so its mirror image is kMax.
    const RenderCase cases[] = {
        {"given sizes are kept", {{1, 2, 3, 4}, {5, 6, 7, 8}}, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"zero sizes are the buffer's", {{1, 2, 0, 0}, {5, 6, 0, 0}},
         {{1, 2, 40, 30}, {5, 6, 40, 30}}},
        {"negative source origins become 0", {{-7, -9, 10, 10}, {-3, -4, 5, 5}},
         {{-7, -9, 10, 10}, {0, 0, 5, 5}}},
        {"a negative source width mirrors", {{0, 0, 10, 12}, {0, 0, -5, 6}},
         {{0, 0, -10, 12}, {0, 0, 5, 6}}},
        {"the buffer's height, mirrored", {{0, 0, 0, 0}, {0, 30, 40, -30}},
         {{0, 0, 40, -30}, {0, 30, 40, 30}}},
        {"a negative destination alone is kept", {{0, 0, -10, -12}, {0, 0, 5, 6}},
         {{0, 0, -10, -12}, {0, 0, 5, 6}}},
        {"mirroring a negative destination", {{0, 0, -10, 12}, {0, 0, -5, 6}},
         {{0, 0, 10, 12}, {0, 0, 5, 6}}},
        {"the most negative sizes", {{0, 0, kMin, 1}, {0, 0, kMin, kMin}},
         {{0, 0, kMax, -1}, {0, 0, kMax, kMax}}},
    };
    for (const RenderCase& c : cases) {
        // The name tells which row of the table failed, as the loop goes on after a mismatch.
        EXPECT_EQ(NormalisedRender(c.requested, 40, 30), c.drawn) << c.name;
    }
}

}  // namespace
}  // namespace tessivane
