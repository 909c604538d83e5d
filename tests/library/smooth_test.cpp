// Local-statistics smoothing: worked values, agreement with a direct window
// computation, the effect of strength, in-place calls and argument checks.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using reference::Image;

Image Smoothed(const Image& plane, int32_t radius, int32_t strength) {
    return RunSeparate(plane, [&](const Raster* source, Raster* destination) {
        return velumo::LocalStatisticsSmooth(source, destination, radius, strength);
    });
}

Image PlaneOfRows(int width, const std::vector<std::vector<uint8_t>>& rows) {
    Image plane(width, static_cast<int>(rows.size()), 1);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < width; ++x) plane.at(x, y) = rows[y][x];
    return plane;
}

TEST(LocalStatisticsSmooth, WorkedExamples) {
    struct Case {
        const char* what;
        Image input;
        int32_t radius, strength;
        Image expected;
    };
    // The centre 90 lies 80 above its window mean of 10. A gain just under 1 leaves slightly less
    // than 80, truncated to 79, so the result is 89. A zero lies a whole mean m below that mean:
    // its shrunk offset truncates toward zero to -(m - 1) and gives 1, where flooring would give
    // 0.
    const Case cases[] = {
        {"90 in the centre: truncated, not floored, quotients",
         PlaneOfRows(3, {{0, 0, 0}, {0, 90, 0}, {0, 0, 0}}), 1, 1,
         PlaneOfRows(3, {{1, 1, 1}, {1, 89, 1}, {1, 1, 1}})},
        {"columns 10, 200, 10", PlaneOfRows(3, {{10, 200, 10}, {10, 200, 10}, {10, 200, 10}}), 1,
         15, PlaneOfRows(3, {{11, 199, 11}, {11, 199, 11}, {11, 199, 11}})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameSamples(c.expected, Smoothed(c.input, c.radius, c.strength))) << c.what;
}

// The centre's gain product passes 2^31: a 32-bit product gives another value.
TEST(LocalStatisticsSmooth, WideWindowNeedsSixtyFourBitProducts) {
    // Radius 15 around (15, 15) covers the plane exactly once, so no edge rule enters. The window
    // holds 650 samples of 255 and 311 zeros: a mean of 172, with the centre 172 below it. The
    // gain is so close to 1 that the truncated offset is -171, hence 1.
    Image plane(31, 31, 1);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 31; ++x) plane.at(x, y) = 255;
    plane.at(15, 15) = 0;
    EXPECT_EQ(Smoothed(plane, 15, 15).at(15, 15), 1);
}

// With radius 0 the window is the sample itself, so its mean is the sample and strength has
// nothing to act on. With strength 0 the offset from the mean must survive whole. Even at radius 4
// the window at the corner (0, 0) stays inside the 7 x 6 patch, so zero variance occurs for all
// three radii.
TEST(LocalStatisticsSmooth, RadiusZeroOrStrengthZeroKeepsTheSource) {
    Image plane = RandomImage(19, 13, 1, 5);
    for (int y = 0; y < 6; ++y)  // a flat patch: zero divisor when strength is 0
        for (int x = 0; x < 7; ++x) plane.at(x, y) = 77;
    EXPECT_TRUE(SameSamples(plane, Smoothed(plane, 0, 40)));
    for (int32_t radius : {1, 2, 4})
        EXPECT_TRUE(SameSamples(plane, Smoothed(plane, radius, 0))) << "radius " << radius;
}

TEST(LocalStatisticsSmooth, UniformPlaneIsUnchanged) {
    // A uniform window has zero variance and no offset from its mean, so no strength may change
    // it. Strength 0 makes the divisor zero at every sample here, and radius 20 spans more than
    // the whole plane.
    for (uint8_t level : {0, 1, 128, 255}) {
        const Image plane(17, 9, 1, level);
        for (int32_t radius : {1, 3, 8, 20})
            for (int32_t strength : {0, 1, 15, 510})
                EXPECT_TRUE(SameSamples(plane, Smoothed(plane, radius, strength)))
                    << "level " << int{level} << ", radius " << radius << ", strength " << strength;
    }
}

// Sizes from one pixel up, windows smaller and far larger than the plane,
// strengths across the pipeline's range and beyond.
TEST(LocalStatisticsSmooth, MatchesDirectWindowComputation) {
    struct Case {
        Image plane;
        int32_t radius, strength;
    };
    // Averaging over 3 x 3 samples lowers the local variance compared with raw noise, so the
    // strengths act more visibly; the narrow range of 90 to 140 below does the same.
    const Image luma = reference::WindowMean(RandomImage(41, 23, 1, 8), 1);
    const Case cases[] = {
        {RandomImage(1, 1, 1, 1), 5, 15},
        {RandomImage(7, 1, 1, 2), 2, 30},
        {RandomImage(1, 9, 1, 3), 3, 55},
        {RandomImage(13, 11, 1, 4), 1, 1},
        {RandomImage(13, 11, 1, 4), 5, 510},
        {RandomImage(12, 10, 1, 6), 12, 135},
        {luma, 5, 90},
        {luma, 2, 15},
        {RandomImage(40, 37, 1, 7, 90, 140), 6, 330},
        // Window sums of squares past 32 bits.
        {RandomImage(3, 2, 1, 9), 129, 15},
        {RandomImage(2, 3, 1, 10), 150, 510},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameSamples(reference::LocalStatisticsSmooth(c.plane, c.radius, c.strength),
                                Smoothed(c.plane, c.radius, c.strength)))
            << c.plane.width << " x " << c.plane.height << ", radius " << c.radius << ", strength "
            << c.strength;
    }
}

// Every output lies between the window mean and its source sample, and
// moves toward the mean as strength grows.
TEST(LocalStatisticsSmooth, StrongerSmoothingNeverMovesAwayFromTheMean) {
    const Image plane = RandomImage(23, 17, 1, 12);
    const int32_t radius = 2;
    const Image mean = reference::WindowMean(plane, radius);
    // No byte difference exceeds 255, so 256 lets the first strength pass. From then on this holds
    // the distance at the preceding strength, which is why the strengths must be listed in
    // ascending order.
    std::vector<int> previous(plane.samples.size(), 256);
    for (int32_t strength : {0, 1, 5, 15, 55, 135, 330, 510, 4000}) {
        const Image out = Smoothed(plane, radius, strength);
        for (std::size_t i = 0; i < out.samples.size(); ++i) {
            const int fromMean = out.samples[i] - mean.samples[i];
            const int sourceFromMean = plane.samples[i] - mean.samples[i];
            // A result equal to the mean is accepted on either side. If the source itself equals
            // the mean, this sign test lets a negative offset through, and the next assertion then
            // holds it to 0.
            ASSERT_TRUE(fromMean == 0 || (fromMean > 0) == (sourceFromMean > 0))
                << "sample " << i << " crossed the mean at strength " << strength;
            ASSERT_LE(std::abs(fromMean), std::abs(sourceFromMean)) << "sample " << i;
            // Equal distances are allowed, because truncation to whole samples can hide a small
            // increase in strength.
            ASSERT_LE(std::abs(fromMean), previous[i])
                << "sample " << i << ", strength " << strength;
            previous[i] = std::abs(fromMean);
        }
    }
}

// One raster as source and destination reads the source through a copy, so
// rows already written never feed the sums; the stride is not the one a
// library-made plane would have.
TEST(LocalStatisticsSmooth, InPlaceEqualsSeparateRasters) {
    const Image plane = RandomImage(21, 15, 1, 13);
    // Rows come to 21, 24 and 26 bytes, so the in-place path is tried with packed, four-byte
    // aligned and unaligned rows.
    for (int tailBytes : {0, 3, 5}) {
        auto smooth = [](const Raster* source, Raster* destination) {
            return velumo::LocalStatisticsSmooth(source, destination, 3, 55);
        };
        EXPECT_TRUE(SameSamples(RunSeparate(plane, smooth, tailBytes),
                                RunInPlace(plane, smooth, tailBytes)))
            << "row tail of " << tailBytes << " bytes";
    }
}

struct SmoothCall {
    CallerRaster source{RandomImage(6, 5, 1, 3), 2};
    CallerRaster destination{6, 5, 1, 2};
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();
    int32_t radius = 1;
    int32_t strength = 15;

    Status Run() {
        return velumo::LocalStatisticsSmooth(sourceRecord, destinationRecord, radius, strength);
    }
};

// The order differs from BoxBlur's: unsupported formats are refused before bad numbers. Radius 0
// and strength 0 are valid here, so only negative values are out of range.
TEST(LocalStatisticsSmooth, ChecksArgumentsInOrder) {
    ExpectRefusals<SmoothCall>({
        {"no source", [](SmoothCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](SmoothCall& c) { c.destinationRecord = nullptr; },
         StatusNullArgument},
        {"no source pixels", [](SmoothCall& c) { c.source.record().data = nullptr; },
         StatusNullArgument},
        {"no destination pixels, and narrower",
         [](SmoothCall& c) {
             c.destination.record().data = nullptr;
             c.destination.record().width = 5;
         },
         StatusNullArgument},
        {"narrower", [](SmoothCall& c) { c.destination.record().width = 5; }, StatusMismatch},
        {"shorter", [](SmoothCall& c) { c.destination.record().height = 4; }, StatusMismatch},
        {"channels", [](SmoothCall& c) { c.destination.record().channels = 3; }, StatusMismatch},
        {"depth", [](SmoothCall& c) { c.source.record().depth = 1; }, StatusMismatch},
        {"stride", [](SmoothCall& c) { c.destination.record().stride = 7; }, StatusMismatch},
        {"stride, and negative radius",
         [](SmoothCall& c) {
             c.source.record().stride = 7;
             c.radius = -1;
         },
         StatusMismatch},
        {"depth 1 in both",
         [](SmoothCall& c) {
             // Equal depths pass the comparison of the records, and the negative strength is
             // present to show that the depth is judged first.
             c.source.record().depth = 1;
             c.destination.record().depth = 1;
             c.strength = -1;
         },
         StatusUnsupported},
        {"three channels in both",
         [](SmoothCall& c) {
             c.source.record().channels = 3;
             c.destination.record().channels = 3;
             // Two pixels of three channels take 6 bytes, which fits the 8-byte rows.
             c.source.record().width = c.destination.record().width = 2;
         },
         StatusUnsupported},
        {"negative radius", [](SmoothCall& c) { c.radius = -1; }, StatusOutOfRange},
        {"negative strength", [](SmoothCall& c) { c.strength = -1; }, StatusOutOfRange},
    });
}

}  // namespace
