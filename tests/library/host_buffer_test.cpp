// The record that hosts build over their own buffers: every size that a
// buffer holds is taken as given, and every one that it does not, or that a
// raster's 32-bit fields cannot say, is refused with the record untouched.
#include "velumo_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using velumo::PixelLayout;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

TEST(RasterOverBuffer, DescribesTheBufferAsGiven) {
    struct Case {
        int64_t width, height, stride;
        PixelLayout layout;
        std::size_t bytes;
    };
    const Case cases[] = {
        {5, 2, 16, PixelLayout::Bgr, 31},      // the last row needs only its pixels
        {5, 2, 15, PixelLayout::Rgb, 30},      // rows without padding
        {3, 4, 12, PixelLayout::Bgrx, 48},     // four-byte pixels
        {3, 1, 100, PixelLayout::Rgbx, 12},    // one row, a stride past the buffer
        {0, 7, 0, PixelLayout::Bgr, 0},        // no columns
        {9, 0, 36, PixelLayout::Rgbx, 0},      // no rows
        {1, 1, kInt32Max, PixelLayout::Bgr, 3},
    };
    std::vector<uint8_t> buffer(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", stride " << c.stride);
        Raster raster{};
        ASSERT_EQ(velumo::RasterOverBuffer(buffer.data(), c.bytes, c.width, c.height, c.stride,
                                           c.layout, &raster),
                  StatusOk);
        EXPECT_EQ(raster.width, c.width);
        EXPECT_EQ(raster.height, c.height);
        EXPECT_EQ(raster.stride, c.stride);
        EXPECT_EQ(raster.channels, velumo::ChannelsOf(c.layout));
        EXPECT_EQ(raster.depth, DepthU8);
        EXPECT_EQ(raster.data, buffer.data());
        EXPECT_EQ(raster.reserved, 0);
    }
}

TEST(RasterOverBuffer, RefusesWhatTheBufferOrTheFieldsCannotHold) {
    struct Case {
        const char* what;
        int64_t width, height, stride;
        int32_t layout;
        std::size_t bytes;
        Status status;
    };
    constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"a buffer a byte short of the last row", 5, 2, 16, 0, 30, StatusOutOfRange},
        {"a stride a byte short of a row", 5, 2, 14, 0, kAll, StatusOutOfRange},
        {"a stride short of four-byte pixels", 5, 2, 15, 2, kAll, StatusOutOfRange},
        {"a negative stride", 5, 2, -16, 0, kAll, StatusOutOfRange},
        {"a negative width", -1, 2, 16, 0, kAll, StatusOutOfRange},
        {"a negative height", 5, -2, 16, 0, kAll, StatusOutOfRange},
        {"a width beyond 32 bits", kInt32Max + 1, 1, kInt32Max, 0, kAll, StatusOutOfRange},
        {"a height beyond 32 bits", 1, kInt32Max + 1, 3, 0, kAll, StatusOutOfRange},
        {"a stride beyond 32 bits", 1, 1, kInt32Max + 1, 0, kAll, StatusOutOfRange},
        {"a row beyond 32 bits", kInt32Max / 3 + 1, 1, kInt32Max, 0, kAll, StatusOutOfRange},
        {"a layout of none of PixelLayout", 5, 2, 16, 4, kAll, StatusOutOfRange},
        {"a negative layout", 5, 2, 16, -1, kAll, StatusOutOfRange},
    };
    std::vector<uint8_t> buffer(64);
    for (const Case& c : cases) {
        Raster raster{1, 2, 3, 4, 5, nullptr, 6};
        EXPECT_EQ(velumo::RasterOverBuffer(buffer.data(), c.bytes, c.width, c.height, c.stride,
                                           static_cast<PixelLayout>(c.layout), &raster),
                  c.status)
            << c.what;
        EXPECT_EQ(raster.width, 1) << c.what;
        EXPECT_EQ(raster.data, nullptr) << c.what;
    }
}

// The largest rows there are: their end is found without overflow, to the
// byte, where a size_t can hold it.
TEST(RasterOverBuffer, FindsTheEndOfTheLargestRows) {
    if (sizeof(std::size_t) < 8) GTEST_SKIP() << "a buffer of 2^62 bytes cannot be named";
    const auto end = static_cast<std::size_t>((kInt32Max - 1) * kInt32Max + 4 * 4);
    uint8_t pixels[16] = {};
    Raster raster{};
    EXPECT_EQ(velumo::RasterOverBuffer(pixels, end - 1, 4, kInt32Max, kInt32Max, PixelLayout::Rgbx,
                                       &raster),
              StatusOutOfRange);
    EXPECT_EQ(velumo::RasterOverBuffer(pixels, end, 4, kInt32Max, kInt32Max, PixelLayout::Rgbx,
                                       &raster),
              StatusOk);
    EXPECT_EQ(raster.height, kInt32Max);
}

TEST(RasterOverBuffer, RefusesNullPixelsAndANullRecord) {
    std::vector<uint8_t> buffer(64);
    Raster raster{};
    EXPECT_EQ(velumo::RasterOverBuffer(nullptr, 64, 2, 2, 8, PixelLayout::Bgrx, &raster),
              StatusNullArgument);
    EXPECT_EQ(raster.data, nullptr);
    EXPECT_EQ(velumo::RasterOverBuffer(buffer.data(), 64, 2, 2, 8, PixelLayout::Bgrx, nullptr),
              StatusNullArgument);
}

// A record built over a buffer retouches as one filled by hand: the bytes
// after each row's pixels stay as they were.
TEST(RasterOverBuffer, RetouchesLikeARecordFilledByHand) {
    constexpr int32_t kWidth = 61, kHeight = 53, kStride = 200;
    std::vector<uint8_t> source(kStride * (kHeight - 1) + kWidth * 3);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 13);
    std::vector<uint8_t> built(source.size(), 0x5A), byHand(source.size(), 0x5A);
    Raster from{}, to{};
    ASSERT_EQ(velumo::RasterOverBuffer(source.data(), source.size(), kWidth, kHeight, kStride,
                                       PixelLayout::Bgr, &from),
              StatusOk);
    ASSERT_EQ(velumo::RasterOverBuffer(built.data(), built.size(), kWidth, kHeight, kStride,
                                       PixelLayout::Bgr, &to),
              StatusOk);
    ASSERT_EQ(Velumo(&from, &to, 8, WhitenLogCurve, 5), StatusOk);
    const Raster handSource{kWidth, kHeight, kStride, 3, DepthU8, source.data(), 0};
    Raster handDestination{kWidth, kHeight, kStride, 3, DepthU8, byHand.data(), 0};
    ASSERT_EQ(Velumo(&handSource, &handDestination, 8, WhitenLogCurve, 5), StatusOk);
    EXPECT_EQ(built, byHand);
    EXPECT_NE(built, std::vector<uint8_t>(source.size(), 0x5A));
}

TEST(WorkingPlanesFit, FollowsTheCreatedStrideOfOneBytePlanes) {
    struct Case {
        int64_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {1, 1, true},           {6000, 4000, true},     {65536, 32767, true},
        {65536, 32768, false},  {65533, 32768, false},  {0, 10, false},
        {10, 0, false},         {-1, 10, false},        {kInt32Max + 1, 1, false},
        {1, kInt32Max + 1, false}, {268435452, 1, true}, {268435453, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velumo::WorkingPlanesFit(c.width, c.height), c.fits) << c.width << "x" << c.height;
    }
}

}  // namespace
