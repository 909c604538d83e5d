// Sizes at and beyond the edges of what the library can hold: strides and
// buffers past the 32-bit range, pictures one pixel wide or high, mask
// windows wider than 4095 samples, the largest radii the filters take, and
// records with empty or negative sizes. Each gives the right bytes or its
// status, and the undefined-behaviour sanitizer stays quiet.
#include "allocation_script.h"
#include "caller_raster.h"
#include "leak_check.h"
#include "operations.h"
#include "retouch.h"
#include "retouch_stages.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace velumo;
using reference::Image;

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Sizes that pass the range checks are refused by this cap instead of
// taking their memory.
constexpr std::size_t kMemoryCap = std::size_t{64} << 20;

struct SizeCase {
    int32_t width, height, channels, depth;
    Status expected;
};

TEST(HostileSizes, CreateRasterRefusesStridesAndBuffersBeyond32Bits) {
    const SizeCase cases[] = {
        {268435452, 1, 1, DepthU8, StatusOutOfMemory},    // row bits exactly 2^31 - 1
        {268435453, 1, 1, DepthU8, StatusOutOfRange},
        {89478484, 1, 3, DepthU8, StatusOutOfMemory},
        {89478485, 1, 3, DepthU8, StatusOutOfRange},
        {67108863, 1, 1, DepthI32, StatusOutOfMemory},
        {67108864, 1, 1, DepthI32, StatusOutOfRange},
        {8388607, 1, 4, 5, StatusOutOfMemory},
        {8388608, 1, 4, 5, StatusOutOfRange},
        {1, 536870911, 1, DepthU8, StatusOutOfMemory},    // buffer 2^31 - 4 bytes
        {1, 536870912, 1, DepthU8, StatusOutOfRange},
        {46340, 46340, 1, DepthU8, StatusOutOfMemory},
        {46341, 46340, 1, DepthU8, StatusOutOfRange},
        {kInt32Max, kInt32Max, 4, 5, StatusOutOfRange},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.channels
                                        << ", depth " << c.depth);
        Raster untouched{};
        Raster* raster = &untouched;
        AllocationScript script(0, kMemoryCap);
        EXPECT_EQ(CreateRaster(c.width, c.height, c.channels, c.depth, &raster), c.expected);
        EXPECT_EQ(raster, c.expected == StatusOutOfRange ? &untouched : nullptr);
    }
    EXPECT_TRUE(NothingLeaked());
}

using Retouch = std::function<Status(const Raster*, Raster*, int32_t, int32_t, int32_t)>;

struct Pipeline {
    const char* name;
    Retouch retouch;
};

const Pipeline kPipelines[] = {{"entry point", Velumo}, {"plain pipeline", RetouchPlain}};

// Records that claim a size over a buffer of a few bytes: the call must end
// when its planes are made, before it reads a pixel.
void ExpectRefusedBeforeAnyPixel(const Retouch& retouch, const SizeCase& c) {
    CallerRaster source(RandomImage(1, 1, 3, 1), 1);
    CallerRaster destination(1, 1, 3, 1);
    const std::vector<uint8_t> before = destination.Bytes();
    for (Raster* record : {source.get(), destination.get()}) {
        record->width = c.width;
        record->height = c.height;
    }
    AllocationScript script(0, kMemoryCap);
    EXPECT_EQ(retouch(source.get(), destination.get(), 5, 0, 5), c.expected);
    EXPECT_EQ(destination.Bytes(), before);
}

TEST(HostileSizes, PicturesWhosePlanesLeaveThe32BitRangeAreRefused) {
    const SizeCase cases[] = {
        {kInt32Max, 1, 3, DepthU8, StatusOutOfRange},
        {268435453, 1, 3, DepthU8, StatusOutOfRange},    // the row's bits leave the range
        {1, kInt32Max, 3, DepthU8, StatusOutOfRange},
        {46341, 46341, 3, DepthU8, StatusOutOfRange},
        {65536, 65536, 3, DepthU8, StatusOutOfRange},
        {1 << 30, 4, 3, DepthU8, StatusOutOfRange},
    };
    for (const Pipeline& pipeline : kPipelines) {
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << pipeline.name << ", " << c.width << " x " << c.height);
            ExpectRefusedBeforeAnyPixel(pipeline.retouch, c);
        }
    }
    EXPECT_TRUE(NothingLeaked());
}

// The plain pipeline takes five whole planes, so a picture that fits the
// 32-bit range but not the memory ends when they cannot be had. (The fast
// pipeline may need only rings of rows for the same picture.)
TEST(HostileSizes, PlainPipelineRefusesPicturesItsPlanesCannotHold) {
    const SizeCase cases[] = {
        {40000, 40000, 3, DepthU8, StatusOutOfMemory},
        {100000, 20000, 3, DepthU8, StatusOutOfMemory},
        {46340, 46340, 3, DepthU8, StatusOutOfMemory},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ExpectRefusedBeforeAnyPixel(RetouchPlain, c);
    }
    EXPECT_TRUE(NothingLeaked());
}

TEST(HostileSizes, PicturesOnePixelWideOrHighFollowTheModel) {
    const std::pair<int, int> shapes[] = {{1, 1},  {1, 2},   {2, 1},   {1, 7},  {7, 1},
                                          {1, 60}, {60, 1},  {1, 333}, {333, 1}};
    for (const Pipeline& pipeline : kPipelines) {
        for (const auto& [width, height] : shapes) {
            SCOPED_TRACE(testing::Message() << pipeline.name << ", " << width << " x " << height);
            const Image picture = PhotoLikeImage(width, height, 11);
            CallerRaster source(picture, 3);
            CallerRaster destination(width, height, 3, 1);
            EXPECT_EQ(pipeline.retouch(source.get(), destination.get(), 7, 1, 3), StatusOk);
            EXPECT_TRUE(SameSamples(reference::Retouch(picture, 7, 1, 3), destination.Samples()));
            EXPECT_TRUE(destination.TailsIntact());
        }
    }
}

// A window of side 4101 or more holds sums of 255s beyond 2^32.
TEST(HostileSizes, BoxBlurOfWindowsWiderThan4095Samples) {
    const Image planes[] = {Image(9000, 1, 1, 255), RandomImage(9000, 1, 1, 4)};
    for (const Image& plane : planes) {
        for (int radius : {2050, 4100}) {
            for (bool mirror : {false, true}) {
                SCOPED_TRACE(testing::Message() << "radius " << radius << ", mirror " << mirror);
                CallerRaster source(plane, 3);
                CallerRaster destination(plane.width, 1, 1, 3);
                EXPECT_EQ(BoxBlur(source.get(), destination.get(), radius, mirror), StatusOk);
                EXPECT_TRUE(SameSamples(BlurSingleRow(plane, radius, mirror), destination.Samples()));
                EXPECT_TRUE(destination.TailsIntact());
            }
        }
    }
}

// A panorama 102500 pixels long has a mask radius of 2050, and windows of
// side 4101 over skin hold sums beyond 2^32. The picture is skin-coloured
// except for its first pixels, so most windows are all skin.
Image SkinPanorama() {
    Image picture = RandomImage(102500, 1, 3, 6, 60, 255);
    for (int x = 0; x < 300; ++x)
        for (int k = 0; k < 3; ++k) picture.at(x, 0, k) = static_cast<uint8_t>(x % 20);
    return picture;
}

TEST(HostileSizes, PanoramaWithAMaskWindowOf4101Samples) {
    const Image picture = SkinPanorama();
    const RetouchStages stages = ExpectedStages(picture, 8, 0, 5);
    const Image mask = BlurSingleRow(reference::SkinMask(picture), 2050, false);
    const Image expected = reference::BlendByMask(picture, stages.whitened, mask);
    for (const Pipeline& pipeline : kPipelines) {
        SCOPED_TRACE(pipeline.name);
        CallerRaster source(picture, 1);
        CallerRaster destination(picture.width, 1, 3, 2);
        EXPECT_EQ(pipeline.retouch(source.get(), destination.get(), 8, 0, 5), StatusOk);
        EXPECT_TRUE(SameSamples(expected, destination.Samples()));
        EXPECT_TRUE(destination.TailsIntact());
    }
}

// Every sample of a plane by a rule over its window, with windows far wider
// than the plane.
Image ExpectedFromSums(const Image& plane, int64_t radius, bool withSquares,
                       const std::function<uint8_t(uint8_t, const WindowSums&)>& rule) {
    Image expected(plane.width, plane.height, 1);
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            const WindowSums window{
                ReplicatedWindowSum(plane, x, y, radius, false),
                withSquares ? ReplicatedWindowSum(plane, x, y, radius, true) : 0};
            expected.at(x, y) = rule(plane.at(x, y), window);
        }
    }
    return expected;
}

TEST(HostileSizes, SmoothingTakesRadiusUpTo32767) {
    const Image plane = RandomImage(3, 2, 1, 12);
    constexpr int32_t kLargest = 32767;
    for (int32_t strength : {0, 15, kInt32Max}) {
        SCOPED_TRACE(testing::Message() << "strength " << strength);
        CallerRaster source(plane, 3);
        CallerRaster destination(plane.width, plane.height, 1, 3);
        EXPECT_EQ(LocalStatisticsSmooth(source.get(), destination.get(), kLargest, strength), StatusOk);
        const Image expected = ExpectedFromSums(plane, kLargest, true, [&](uint8_t p, const WindowSums& w) {
            return SmoothedFromSums(p, w, kLargest, strength);
        });
        EXPECT_TRUE(SameSamples(expected, destination.Samples()));
        EXPECT_TRUE(destination.TailsIntact());

        const std::vector<uint8_t> before = destination.Bytes();
        EXPECT_EQ(LocalStatisticsSmooth(source.get(), destination.get(), kLargest + 1, strength),
                  StatusOutOfRange);
        EXPECT_EQ(destination.Bytes(), before);
    }
}

// The column table holds width + 2 radius entries, and CreateRaster makes
// at most 67108863 of them.
TEST(HostileSizes, BoxBlurTakesTheLargestRadiusTheBorderTablesHold) {
    struct Case {
        int width, height;
        int32_t radius;
        Status expected;
    };
    const Case cases[] = {
        {1, 1, 33554431, StatusOk},
        {3, 2, 33554430, StatusOk},
        {3, 2, 33554431, StatusOutOfRange},
        {1, 1, kInt32Max, StatusOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", radius " << c.radius);
        const Image plane = RandomImage(c.width, c.height, 1, 13);
        CallerRaster source(plane, 2);
        CallerRaster destination(c.width, c.height, 1, 2);
        const std::vector<uint8_t> before = destination.Bytes();
        ASSERT_EQ(BoxBlur(source.get(), destination.get(), c.radius, 0), c.expected);
        if (c.expected != StatusOk) {
            EXPECT_EQ(destination.Bytes(), before);
            continue;
        }
        const Image expected = ExpectedFromSums(plane, c.radius, false, [&](uint8_t, const WindowSums& w) {
            return MeanFromSums(w, c.radius);
        });
        EXPECT_TRUE(SameSamples(expected, destination.Samples()));
        EXPECT_TRUE(destination.TailsIntact());
    }
    EXPECT_TRUE(NothingLeaked());
}

// Records whose sizes are empty or negative, over real buffers of a few
// rows: each operation gives its status and writes nothing.
TEST(HostileSizes, EmptyAndNegativeSizesWriteNothing) {
    struct Case {
        const char* what;
        int32_t width, height, channels;
        std::function<Status(Raster*, Raster*, Raster*)> call;
        Status expected;
    };
    static const reference::ToneTable table = reference::ToneCurve(0, 1);
    const Case cases[] = {
        {"curves over a width of -2^31", kInt32Min, 1, 3,
         [](Raster* s, Raster* d, Raster*) {
             return ApplyCurves(s, d, table.data(), table.data(), table.data());
         },
         StatusOk},
        {"blur of a record without channels", 8, 8, 0,
         [](Raster* s, Raster* d, Raster*) { return BoxBlur(s, d, 2, 0); }, StatusOutOfRange},
        {"skin mask of a negative height", 100, -1, 3,
         [](Raster* s, Raster*, Raster* m) { return BuildSkinMask(s, m); }, StatusOutOfRange},
        {"skin mask of a height of -2^31", 100, kInt32Min, 3,
         [](Raster* s, Raster*, Raster* m) { return BuildSkinMask(s, m); }, StatusOutOfRange},
        {"smoothing of a negative width", -1, 8, 1,
         [](Raster* s, Raster* d, Raster*) { return LocalStatisticsSmooth(s, d, 2, 15); },
         StatusOutOfRange},
        {"sharpening of an empty width", 0, 8, 1,
         [](Raster* s, Raster* d, Raster*) { return DiagonalSharpen(s, d); }, StatusOutOfRange},
        {"blend over a height of -2^31", 8, kInt32Min, 3,
         [](Raster* s, Raster* d, Raster* m) { return BlendByMask(s, d, m); }, StatusOk},
        {"entry point of a negative width", -5, 8, 3,
         [](Raster* s, Raster* d, Raster*) { return Velumo(s, d, 5, 0, 5); }, StatusOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerRaster source(RandomImage(8, 8, 3, 2), 4);
        CallerRaster destination(RandomImage(8, 8, 3, 3), 4);
        CallerRaster mask(RandomImage(8, 8, 1, 4), 4);
        const std::vector<uint8_t> before[] = {source.Bytes(), destination.Bytes(), mask.Bytes()};
        for (CallerRaster* raster : {&source, &destination, &mask}) {
            raster->record().width = c.width;
            raster->record().height = c.height;
        }
        source.record().channels = c.channels;
        destination.record().channels = c.channels;
        EXPECT_EQ(c.call(source.get(), destination.get(), mask.get()), c.expected);
        EXPECT_EQ(source.Bytes(), before[0]);
        EXPECT_EQ(destination.Bytes(), before[1]);
        EXPECT_EQ(mask.Bytes(), before[2]);
    }
}

}  // namespace
