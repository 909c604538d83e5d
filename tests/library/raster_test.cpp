// Life cycle of library-made rasters: stride rule, zero fill, refusals that
// leave the caller's variable alone, and exact clones.
#include "operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

struct Shape {
    int32_t width, height, channels, depth;
};

struct StrideCase {
    Shape shape;
    int32_t stride;
};

// Covers stride bytes for each row, so the row tails are included. Widening height first keeps the
// product out of 32-bit arithmetic.
std::span<const uint8_t> BufferOf(const Raster& raster) {
    return {raster.data, static_cast<std::size_t>(raster.height) * raster.stride};
}

TEST(CreateRaster, RoundsRowsUpToWholeWordsAndZeroFills) {
    // Strides are in bytes. Five 3-channel byte pixels fill 15 and round up to 16, nine one-byte
    // samples round up to 12, and a row of exactly 4 stays at 4. Depth 5 takes 8 bytes a sample,
    // so 3 samples give 24; depth 2 takes 2 bytes, so 3 samples give 6, rounded up to 8.
    const StrideCase cases[] = {
        {{5, 2, 3, DepthU8}, 16},  {{1, 1, 1, DepthU8}, 4}, {{3, 1, 1, 5}, 24},
        {{7, 1, 1, DepthI32}, 28}, {{4, 3, 1, DepthU8}, 4}, {{3, 2, 1, 2}, 8},
        {{1, 2, 4, 5}, 32},        {{9, 1, 1, 1}, 12},
    };
    for (const StrideCase& c : cases) {
        const Shape& s = c.shape;
        Raster* raster = nullptr;
        ASSERT_EQ(velumo::CreateRaster(s.width, s.height, s.channels, s.depth, &raster), StatusOk);
        // Has to be fatal, because the checks below dereference the pointer.
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->width, s.width);
        EXPECT_EQ(raster->height, s.height);
        EXPECT_EQ(raster->channels, s.channels);
        EXPECT_EQ(raster->depth, s.depth);
        EXPECT_EQ(raster->stride, c.stride)
            << s.width << " x " << s.channels << ", depth " << s.depth;
        EXPECT_EQ(raster->reserved, 0);
        std::span<const uint8_t> buffer = BufferOf(*raster);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(velumo::DestroyRaster(&raster), StatusOk);
    }
}

TEST(CreateRaster, RefusesOutOfRangeShapesWithoutTouchingTheVariable) {
    // The first eight shapes each break one plain bound. The row of 268435453 bytes holds
    // 2147483624 bits, which still fits, but rounding up to a 32-bit word gives 2147483648, one
    // past INT32_MAX. A buffer of 65536 x 65536 would wrap to 0 in 32 bits, and 46341 is the
    // smallest side whose square passes the signed limit.
    const Shape refused[] = {
        {0, 1, 1, DepthU8},
        {1, 0, 1, DepthU8},
        {-3, 2, 1, DepthU8},
        {2, -1, 1, DepthU8},
        {1, 1, 0, DepthU8},
        {1, 1, 5, DepthU8},
        {1, 1, 1, 6},
        {1, 1, 1, -1},
        // Row bits or buffer size past the 32-bit signed range.
        {268435453, 1, 1, DepthU8},
        {1 << 23, 1, 4, 5},
        {INT32_MAX, 1, 1, DepthU8},
        {4, 1 << 29, 1, DepthU8},
        {65536, 65536, 1, DepthU8},
        {46341, 46341, 1, DepthU8},
    };
    Raster untouched{};
    for (const Shape& s : refused) {
        // Set again for each shape to a non-null address, so that a refusal that stores null is
        // noticed too.
        Raster* raster = &untouched;
        EXPECT_EQ(velumo::CreateRaster(s.width, s.height, s.channels, s.depth, &raster),
                  StatusOutOfRange)
            << s.width << " x " << s.height << " x " << s.channels << ", depth " << s.depth;
        EXPECT_EQ(raster, &untouched);
    }
}

TEST(DestroyRaster, ReportsWhatItFound) {
    Raster* none = nullptr;
    EXPECT_EQ(velumo::DestroyRaster(&none), StatusNullArgument);

    Raster* bare = nullptr;
    ASSERT_EQ(velumo::CreateRaster(2, 2, 1, DepthU8, &bare), StatusOk);
    uint8_t* buffer = bare->data;
    // A record that has lost its pixels is reported as StatusOutOfMemory. The address is saved
    // beforehand because the record no longer leads to the buffer, which the test then frees
    // itself.
    bare->data = nullptr;
    EXPECT_EQ(velumo::DestroyRaster(&bare), StatusOutOfMemory);
    velumo::FreeBytes(buffer);

    Raster* whole = nullptr;
    ASSERT_EQ(velumo::CreateRaster(2, 2, 1, DepthU8, &whole), StatusOk);
    EXPECT_EQ(velumo::DestroyRaster(&whole), StatusOk);
}

TEST(CloneRaster, CopiesSamplesAndTailsIntoItsOwnBuffer) {
    const Shape shapes[] = {
        {5, 3, 3, DepthU8}, {7, 2, 1, DepthI32}, {1, 1, 1, DepthU8}, {3, 2, 1, 5}};
    for (const Shape& s : shapes) {
        Raster* original = nullptr;
        ASSERT_EQ(velumo::CreateRaster(s.width, s.height, s.channels, s.depth, &original),
                  StatusOk);
        std::span<uint8_t> bytes(original->data, BufferOf(*original).size());
        // The pattern runs over the tails as well. The largest buffer here has 56 bytes and 7 * i
        // + 1 first wraps to zero at i = 73, so no byte is zero and a tail left zero-filled in the
        // copy would show.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(7 * i + 1);

        Raster* copy = nullptr;
        ASSERT_EQ(velumo::CloneRaster(original, &copy), StatusOk);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->data, original->data);
        EXPECT_EQ(copy->width, s.width);
        EXPECT_EQ(copy->height, s.height);
        EXPECT_EQ(copy->channels, s.channels);
        EXPECT_EQ(copy->depth, s.depth);
        EXPECT_EQ(copy->stride, original->stride);
        EXPECT_EQ(copy->reserved, 0);
        std::span<const uint8_t> copied = BufferOf(*copy);
        EXPECT_TRUE(std::equal(copied.begin(), copied.end(), bytes.begin(), bytes.end()));
        velumo::DestroyRaster(&copy);
        velumo::DestroyRaster(&original);
    }
}

TEST(CloneRaster, RefusesMissingOrOutOfRangeSources) {
    uint8_t pixels[64] = {};
    struct Case {
        Raster source;
        Status expected;
    };
    // The fields are width, height, stride, channels, depth, data and reserved. Only the first row
    // lacks pixels; the others have them, so their refusal must come from the shape or depth.
    const Case cases[] = {
        {{4, 2, 4, 1, DepthU8, nullptr, 0}, StatusNullArgument},
        {{0, 2, 4, 1, DepthU8, pixels, 0}, StatusOutOfRange},
        {{4, 0, 4, 1, DepthU8, pixels, 0}, StatusOutOfRange},
        {{4, 2, 20, 5, DepthU8, pixels, 0}, StatusOutOfRange},
        {{4, 2, 4, 1, 6, pixels, 0}, StatusOutOfRange},
    };
    Raster untouched{};
    Raster* copy = &untouched;
    EXPECT_EQ(velumo::CloneRaster(nullptr, &copy), StatusNullArgument);
    EXPECT_EQ(copy, &untouched);
    for (const Case& c : cases) {
        EXPECT_EQ(velumo::CloneRaster(&c.source, &copy), c.expected)
            << c.source.width << " x " << c.source.height << " x " << c.source.channels;
        EXPECT_EQ(copy, &untouched);
    }
}

}  // namespace
