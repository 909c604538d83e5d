// The fitted preview's rectangle and rounding, the centred place at 1:1 and
// its whole pixels, and the rules of one drag step.
#include "view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessivane {
namespace {

// fit is the expected left, top, width and height inside the box.
struct FitCase {
    const char* name;
    int32_t imageWidth, imageHeight, boxWidth, boxHeight;
    Rect fit;
};

TEST(FitRectangle, KeepsTheAspectNeverEnlargesAndCentres) {
    // The scaled side behaves like v + 0.5 rounded half to even: 400.5 becomes 401, 401 becomes
    // 401.5 and then 402, while 400 becomes 400.5 and stays 400. The offset is half the space
    // left, cut towards zero: (600 - 401) / 2 = 99.5 gives 99, and (7 - 8) / 2 gives 0. With equal
    // ratios the height takes the box's side exactly and the width is the rounded one, hence 8 x 7
    // in a 7 x 7 box.
    const FitCase cases[] = {
        {"smaller is centred, not enlarged", 400, 300, 600, 600, {100, 150, 400, 300}},
        {"exactly the box", 600, 600, 600, 600, {0, 0, 600, 600}},
        {"300 x 200", 300, 200, 600, 600, {150, 200, 300, 200}},
        {"width limits", 1200, 800, 600, 600, {0, 100, 600, 400}},
        {"whole odd v becomes v + 1", 1200, 802, 600, 600, {0, 99, 600, 402}},
        {"half becomes next integer up", 1200, 801, 600, 600, {0, 99, 600, 401}},
        {"height limits", 800, 1200, 600, 600, {100, 0, 400, 600}},
        {"equal ratios take the height branch", 800, 800, 600, 600, {0, 0, 600, 600}},
        {"only the width exceeds", 700, 500, 600, 600, {0, 85, 600, 429}},
        {"odd box side, equal ratios", 14, 14, 7, 7, {0, 0, 8, 7}},
        {"the sample", 800, 533, 600, 600, {0, 100, 600, 400}},
        {"tall picture", 400, 900, 600, 600, {166, 0, 267, 600}},
        {"one pixel high strip", 6000, 1, 600, 600, {0, 299, 600, 1}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(FitRectangle(c.imageWidth, c.imageHeight, c.boxWidth, c.boxHeight), c.fit)
            << c.name;
    }
}

TEST(FitRectangle, ScaledSideBeyond16BitsOverflows) {
    // The width limits, so the height scales to 90000 / 2 = 45000, above the 32767 that a signed
    // 16-bit number holds.
    EXPECT_THROW(FitRectangle(100000, 90000, 50000, 50000), std::overflow_error);
}

TEST(CentredPlace, OffsetsAreHalfTheDifferenceAndMayBeFractionalOrNegative) {
    // (750 - 800) / 2 = -25 and (650 - 533) / 2 = 58.5; the half is kept here and rounded only for
    // whole pixels.
    EXPECT_EQ(CentredPlace(800, 533, 750, 650), (BoxPlace{-25, 58.5, 800, 533}));
    EXPECT_EQ(CentredPlace(300, 200, 750, 650), (BoxPlace{225, 225, 300, 200}));
    EXPECT_EQ(CentredPlace(701, 651, 750, 650), (BoxPlace{24.5, -0.5, 701, 651}));
    EXPECT_EQ(CentredPlace(750, 650, 750, 650), (BoxPlace{0, 0, 750, 650}));
}

// Single precision, as the boxes' places are passed: 2^25 + 2 is no float
// and becomes 2^25, so the offset is 2^24 where double precision gives
// 2^24 + 1.
TEST(CentredPlace, OffsetIsTakenInSinglePrecision) {
    EXPECT_EQ(CentredPlace(0, 0, (1 << 25) + 2, 0).left, 16777216.0);
}

TEST(MovedPlace, WhatIsNotGivenKeepsItsValue) {
    const BoxPlace place{1.5, 2.5, 30, 40};
    EXPECT_EQ(MovedPlace(place, -7, std::nullopt, std::nullopt, std::nullopt),
              (BoxPlace{-7, 2.5, 30, 40}));
    EXPECT_EQ(MovedPlace(place, 0, 9.5, std::nullopt, std::nullopt), (BoxPlace{0, 9.5, 30, 40}));
    // A width of 0 is a given value and replaces 30; only nullopt keeps the old one.
    EXPECT_EQ(MovedPlace(place, 0, 9.5, 0, std::nullopt), (BoxPlace{0, 9.5, 0, 40}));
    EXPECT_EQ(MovedPlace(place, 0, 0, 11, 12), (BoxPlace{0, 0, 11, 12}));
}

struct PixelCase {
    const char* name;
    BoxPlace place;
    Rect pixels;
};

TEST(PixelRect, RoundsEachEdgeTiesUpwardsAndSaturates) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const double nan = std::nan("");
    // The size is the difference of the rounded edges: from 0.4 to 10.6 is 0 to 11, so 11 wide,
    // and from 0.6 to 10.8 is 1 to 11, so 10 high. At 1e12 the size of 5 survives although the
    // origin saturates, so the edges must be subtracted before they are cut to 32 bits. From -3e9
    // to 3e9 the difference itself is too large and becomes kMax.
    const PixelCase cases[] = {
        {"whole place", {-25, 58, 800, 533}, {-25, 58, 800, 533}},
        {"half pixels go up, sizes kept", {24.5, -0.5, 701, 651}, {25, 0, 701, 651}},
        {"negative halves go up too", {-0.5, -1.5, 3, 3}, {0, -1, 3, 3}},
        {"the size follows the rounded edges", {0.4, 0.6, 10.2, 10.2}, {0, 1, 11, 10}},
        {"an empty box", {2.5, 3.5, 0, 0}, {3, 4, 0, 0}},
        {"origins beyond the range saturate", {1e12, -1e12, 5, 5}, {kMax, kMin, 5, 5}},
        {"a size beyond the range saturates", {-3e9, 0, 6e9, 1}, {kMin, 0, kMax, 1}},
        {"not-a-number gives 0", {nan, 0, nan, 2}, {0, 0, 0, 2}},
    };
    for (const PixelCase& c : cases) {
        EXPECT_EQ(PixelRect(c.place), c.pixels) << c.name;
    }
}

TEST(RoundHalfEven, TiesGoToEvenAndTheRangeSaturates) {
    // Unlike PixelRect, which takes halves upwards, this sends them to the even neighbour: -5.5
    // becomes -6 and -4.5 becomes -4.
    const std::pair<long double, int32_t> cases[] = {
        {400.5L, 400},   {401.5L, 402},  {-4.5L, -4},   {-5.5L, -6},   {2.4999L, 2},
        {1e12L, std::numeric_limits<int32_t>::max()},
        {-1e12L, std::numeric_limits<int32_t>::min()},
        {std::nanl(""), 0},
    };
    for (const auto& [value, rounded] : cases) {
        EXPECT_EQ(RoundHalfEven(value), rounded) << double(value);
    }
}

// moved is empty where the position must stay as it is.
struct PanCase {
    const char* name;
    double position;
    int32_t wanted;
    double lowest;
    std::optional<double> moved;
};

TEST(PannedPosition, MovesWithinTheFrameAndDropsWhatCrossesIt) {
    // The two edges are treated differently. Past the near edge the position is set to 0, so a
    // wish of 5 gives 0; past the far edge the whole step is dropped, so -55 against -50 leaves
    // the box at -45 instead of moving it to -50. A box that starts above 0, such as a centred
    // smaller picture at 58.5, does not move at all.
    const PanCase cases[] = {
        {"moves left inside", -25, -30, -50, -30.0},
        {"a positive wish sets 0", -25, 5, -50, 0.0},
        {"exactly at the far edge", -25, -50, -50, -50.0},
        {"crossing the far edge is dropped", -45, -55, -50, std::nullopt},
        {"a box off the near edge stays", 58.5, 40, -117, std::nullopt},
        {"a box at 0 may move", 0, -10, -50, -10.0},
        {"a box as large as its frame stays at 0", 0, -1, 0, std::nullopt},
    };
    for (const PanCase& c : cases) {
        EXPECT_EQ(PannedPosition(c.position, c.wanted, c.lowest), c.moved) << c.name;
    }
}

}  // namespace
}  // namespace tessivane
