// The core's own entry in every pixel layout: the colours get the bytes of
// a B,G,R call on the same colours, each fourth byte is copied, the checks
// are the entry point's, and records that alias give the bytes that
// separate buffers give. ctest runs it on every kernel set of the build.
#include "fast/kernels.h"
#include "operations.h"
#include "repacked.h"
#include "retouch.h"
#include "test_rasters.h"
#include "velumo_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using velumo::PixelLayout;
using velumo::RetouchPixels;

struct Levels {
    int32_t smooth, method, whiten;
};

const Levels kLevels[] = {{8, WhitenLogCurve, 5}, {1, WhitenColourBalance, 10}, {10, WhitenLogCurve, 1}};

// Odd widths from 1 to 69 at a height that gets the skin mask, rows and
// columns of one pixel, small pictures without a mask, and one picture of
// video size whose width is no multiple of any vector step.
std::vector<PictureSize> LayoutSizes() {
    std::vector<PictureSize> sizes;
    for (int32_t width = 1; width < 70; width += 2) sizes.push_back({width, 52});
    for (PictureSize size : {PictureSize{1, 1}, {64, 1}, {1, 64}, {49, 20}, {3, 200}, {200, 3}}) {
        sizes.push_back(size);
    }
    sizes.push_back(SanitizedBuild() ? PictureSize{161, 97} : PictureSize{641, 359});
    return sizes;
}

OwnedRaster SkinLike(PictureSize size, uint32_t seed) {
    OwnedRaster bgr(size.width, size.height, 3);
    bgr.FillPhotoLike(seed);
    return bgr;
}

Status Retouch(const Raster* source, Raster* destination, PixelLayout layout, Levels levels,
               int32_t threads = 1) {
    return RetouchPixels(source, destination, layout, levels.smooth, levels.method, levels.whiten,
                         threads);
}

TEST(PixelLayouts, ColoursAreThoseOfABgrCallAndTheFourthByteIsKept) {
    uint32_t seed = 1;
    for (PictureSize size : LayoutSizes()) {
        const OwnedRaster bgr = SkinLike(size, seed++);
        for (Levels levels : kLevels) {
            OwnedRaster expected(size.width, size.height, 3);
            ASSERT_EQ(Velumo(bgr.get(), expected.get(), levels.smooth, levels.method, levels.whiten),
                      StatusOk);
            for (PixelLayout layout : kLayouts) {
                SCOPED_TRACE(Describe(layout) + " " + Describe(size) + " levels " +
                             std::to_string(levels.smooth) + "/" + std::to_string(levels.method) +
                             "/" + std::to_string(levels.whiten));
                const OwnedRaster source = InLayout(bgr, layout, seed, 5);
                // Another picture first, with other fourth bytes.
                OwnedRaster destination = InLayout(SkinLike(size, seed + 100), layout, seed + 1, 3);
                ASSERT_EQ(Retouch(source.get(), destination.get(), layout, levels), StatusOk);
                EXPECT_TRUE(SameSamples(expected, ColoursOf(destination, layout)));
                EXPECT_TRUE(SameFourthBytes(source, destination));
                EXPECT_TRUE(TailsIntact(destination));
            }
        }
    }
}

// Every kernel set of the build reads and writes each layout directly and
// gives the bytes of the plain pipeline on repacked B,G,R pixels.
class LayoutKernels : public EveryBuiltKernelSet {};

TEST_P(LayoutKernels, EveryLayoutGivesThePlainPipelineOnRepackedPixels) {
    const velumo::Kernels& kernels = this->kernels();
    uint32_t seed = 40;
    for (PictureSize size : LayoutSizes()) {
        const OwnedRaster bgr = SkinLike(size, seed++);
        for (PixelLayout layout : kLayouts) {
            const OwnedRaster source = InLayout(bgr, layout, seed, 6);
            const OwnedRaster before = InLayout(SkinLike(size, seed + 50), layout, seed + 1, 2);
            for (Levels levels : kLevels) {
                SCOPED_TRACE(Describe(layout) + " " + Describe(size));
                OwnedRaster expected(before), actual(before);
                ASSERT_EQ(velumo::RetouchRepacked(velumo::RetouchPlain, *source, *expected, layout,
                                                  levels.smooth, levels.method, levels.whiten),
                          StatusOk);
                ASSERT_EQ(velumo::RetouchInBands(kernels, velumo::WorkingPages::Plain,
                                                 velumo::CallThreads{nullptr, 1}, layout, 0,
                                                 source.get(), actual.get(), levels.smooth,
                                                 levels.method, levels.whiten),
                          StatusOk);
                EXPECT_TRUE(SameSamples(expected, actual));
                EXPECT_TRUE(TailsIntact(actual));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LayoutKernels, testing::ValuesIn(BuiltKernelSets()), KernelSetName);

// Each case spoils one argument of a valid 4-byte call.
struct Refusal {
    const char* what;
    std::function<void(Raster& source, Raster& destination, PixelLayout& layout, Levels& levels,
                       int32_t& threads)>
        spoil;
    Status expected;
};

TEST(PixelLayouts, RefusalsAreTheEntryPointsAndWriteNothing) {
    const Refusal refusals[] = {
        {"null source data", [](Raster& s, Raster&, PixelLayout&, Levels&, int32_t&) { s.data = nullptr; },
         StatusNullArgument},
        {"null destination data, other width",
         [](Raster&, Raster& d, PixelLayout&, Levels&, int32_t&) { d.data = nullptr; d.width = 3; },
         StatusNullArgument},
        {"other height", [](Raster&, Raster& d, PixelLayout&, Levels&, int32_t&) { d.height = 9; },
         StatusMismatch},
        {"three channels and four",
         [](Raster& s, Raster&, PixelLayout&, Levels&, int32_t&) { s.channels = 3; }, StatusMismatch},
        {"no such layout, levels also wrong",
         [](Raster&, Raster&, PixelLayout& l, Levels& v, int32_t&) {
             l = static_cast<PixelLayout>(4);
             v.smooth = 0;
         },
         StatusOutOfRange},
        {"negative layout", [](Raster&, Raster&, PixelLayout& l, Levels&, int32_t&) { l = static_cast<PixelLayout>(-1); },
         StatusOutOfRange},
        {"4-byte pixels as BGR", [](Raster&, Raster&, PixelLayout& l, Levels&, int32_t&) { l = PixelLayout::Bgr; },
         StatusUnsupported},
        {"4-byte pixels as RGB", [](Raster&, Raster&, PixelLayout& l, Levels&, int32_t&) { l = PixelLayout::Rgb; },
         StatusUnsupported},
        {"3-byte pixels as RGBx, levels also wrong",
         [](Raster& s, Raster& d, PixelLayout&, Levels& v, int32_t&) {
             s.channels = d.channels = 3;
             v.whiten = 11;
         },
         StatusUnsupported},
        {"smoothing 11", [](Raster&, Raster&, PixelLayout&, Levels& v, int32_t&) { v.smooth = 11; },
         StatusOutOfRange},
        {"method 2", [](Raster&, Raster&, PixelLayout&, Levels& v, int32_t&) { v.method = 2; },
         StatusOutOfRange},
        {"whitening 0", [](Raster&, Raster&, PixelLayout&, Levels& v, int32_t&) { v.whiten = 0; },
         StatusOutOfRange},
        {"threads -1", [](Raster&, Raster&, PixelLayout&, Levels&, int32_t& t) { t = -1; },
         StatusOutOfRange},
    };
    const OwnedRaster source = InLayout(SkinLike({60, 50}, 7), PixelLayout::Rgbx, 8);
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        OwnedRaster destination = InLayout(SkinLike({60, 50}, 9), PixelLayout::Rgbx, 10);
        const OwnedRaster before = destination;
        Raster from = *source;
        Raster to = *destination;
        PixelLayout layout = PixelLayout::Rgbx;
        Levels levels{8, WhitenLogCurve, 5};
        int32_t threads = 1;
        refusal.spoil(from, to, layout, levels, threads);
        EXPECT_EQ(Retouch(&from, &to, layout, levels, threads), refusal.expected);
        EXPECT_EQ(destination.bytes(), before.bytes());
    }
}

// A window of `height` rows of `buffer` from row `first`, shifted by
// `shift` bytes.
Raster RowsOf(OwnedRaster& buffer, int32_t first, int32_t height, int32_t shift = 0) {
    Raster rows = *buffer;
    rows.height = height;
    rows.data = buffer.row(first) + shift;
    return rows;
}

OwnedRaster CopyOf(const Raster& rows) {
    OwnedRaster copy(rows.width, rows.height, rows.channels);
    for (int32_t y = 0; y < rows.height; ++y) {
        std::copy_n(rows.data + static_cast<std::ptrdiff_t>(y) * rows.stride,
                    rows.width * rows.channels, copy.row(y));
    }
    return copy;
}

TEST(PixelLayouts, AliasingRecordsGiveTheBytesOfSeparateBuffers) {
    constexpr PictureSize kSize{75, 61};
    struct Alias {
        int32_t rows, bytes;  // where the destination lies from the source
    };
    const Alias aliases[] = {{0, 0}, {1, 0}, {-1, 0}, {30, 0}, {-60, 0}, {0, 4}, {2, -3}};
    for (PixelLayout layout : kLayouts) {
        for (Alias alias : aliases) {
            SCOPED_TRACE(Describe(layout) + " destination " + std::to_string(alias.rows) +
                         " rows and " + std::to_string(alias.bytes) + " bytes away");
            OwnedRaster buffer = InLayout(SkinLike({kSize.width, 3 * kSize.height}, 11), layout, 12, 8);
            const Raster source = RowsOf(buffer, kSize.height, kSize.height);
            Raster destination = RowsOf(buffer, kSize.height + alias.rows, kSize.height, alias.bytes);
            const OwnedRaster apart = CopyOf(source);
            OwnedRaster expected(kSize.width, kSize.height, apart.get()->channels);
            ASSERT_EQ(Retouch(apart.get(), expected.get(), layout, kLevels[0]), StatusOk);
            ASSERT_EQ(Retouch(&source, &destination, layout, kLevels[0]), StatusOk);
            EXPECT_TRUE(SameSamples(expected, CopyOf(destination)));
        }
    }
}

// Every allocation of the call refused: the working block of a separate
// destination, and first the copy of the source for one that aliases it.
// The call says so and writes nothing.
TEST(PixelLayouts, ExhaustedMemoryIsReportedAndWritesNothing) {
    struct RefuseAll {
        RefuseAll() { velumo::SetAllocationHook([](std::size_t) { return false; }); }
        ~RefuseAll() { velumo::SetAllocationHook(nullptr); }
    };
    for (PixelLayout layout : kLayouts) {
        SCOPED_TRACE(Describe(layout));
        OwnedRaster source = InLayout(SkinLike({90, 70}, 13), layout, 14);
        OwnedRaster destination = InLayout(SkinLike({90, 70}, 15), layout, 16);
        const OwnedRaster sourceBefore(source), destinationBefore(destination);
        const RefuseAll refuse;
        EXPECT_EQ(Retouch(source.get(), destination.get(), layout, kLevels[0]), StatusOutOfMemory);
        EXPECT_EQ(Retouch(source.get(), source.get(), layout, kLevels[0]), StatusOutOfMemory);
        EXPECT_EQ(destination.bytes(), destinationBefore.bytes());
        EXPECT_EQ(source.bytes(), sourceBefore.bytes());
    }
}

}  // namespace
