// The entry point, which runs the fast pipeline, against the plain pipeline:
// the same status and the same destination bytes for every level
// combination, every size class, the pictures the fast pipeline hands on,
// and every refusal.
#include "fast/fast_stages.h"
#include "fast/kernels.h"
#include "operations.h"
#include "retouch.h"
#include "test_rasters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using velumo::Kernels;

// The fields follow the order of the last three arguments of Velumo, RetouchPlain and RetouchFast.
// All are int32_t, so if the fields were reordered, brace lists such as {8, WhitenLogCurve, 5}
// would still compile but with their meanings swapped.
struct Levels {
    int32_t smooth, method, whiten;
};

std::string Describe(Levels levels) {
    return "levels " + std::to_string(levels.smooth) + "/" + std::to_string(levels.method) + "/" +
           std::to_string(levels.whiten);
}

// Crosses both whitening methods with levels 1 to 10 of each strength, 10 * 2 * 10 = 200 entries.
// Whiten level 0 and smooth level 11 lie just outside these ranges, and the refusal test below
// expects them to be turned down.
std::vector<Levels> EveryLevelCombination() {
    std::vector<Levels> all;
    for (int32_t smooth = 1; smooth <= 10; ++smooth) {
        for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
            for (int32_t whiten = 1; whiten <= 10; ++whiten) all.push_back({smooth, method, whiten});
        }
    }
    return all;
}

// The plain pipeline's result for a fresh destination with its own stride.
struct PlainRun {
    // Three channels and an extra stride of 7, which the tests repeat for the destination they
    // compare with this one. The sources use extras of 0 to 3, so a row step taken from the wrong
    // raster shows up as wrong samples.
    PlainRun(const OwnedRaster& source, Levels levels)
        : destination(source.get()->width, source.get()->height, 3, 7) {
        status = velumo::RetouchPlain(source.get(), destination.get(), levels.smooth,
                                      levels.method, levels.whiten);
    }
    OwnedRaster destination;
    Status status;
};

// The function pointer lets one comparison serve separate buffers and the in-place call; the plain
// run uses separate buffers either way. The checks are EXPECTs, so a wrong status does not keep
// the samples and row tails from being compared.
void ExpectSameAsPlain(const OwnedRaster& source, Levels levels,
                       Status (*retouch)(const OwnedRaster&, OwnedRaster&, Levels)) {
    const PlainRun plain(source, levels);
    OwnedRaster destination(source.get()->width, source.get()->height, 3, 7);
    EXPECT_EQ(retouch(source, destination, levels), plain.status) << Describe(levels);
    EXPECT_TRUE(SameSamples(plain.destination, destination)) << Describe(levels);
    EXPECT_TRUE(TailsIntact(destination)) << Describe(levels);
}

Status ThroughEntryPoint(const OwnedRaster& source, OwnedRaster& destination, Levels levels) {
    return Velumo(source.get(), destination.get(), levels.smooth, levels.method, levels.whiten);
}

OwnedRaster PhotoLike(PictureSize size, int32_t extra, uint32_t seed) {
    OwnedRaster picture(size.width, size.height, 3, extra);
    picture.FillPhotoLike(seed);
    return picture;
}

// 67 x 53 is blended through the mask; 31 x 29 is too small for the mask
// blur and keeps the effect everywhere.
TEST(FastRetouch, EveryLevelCombinationMatchesThePlainPipeline) {
    for (PictureSize size : {PictureSize{67, 53}, PictureSize{31, 29}}) {
        SCOPED_TRACE(Describe(size));
        const OwnedRaster source = PhotoLike(size, 1, 7);
        for (Levels levels : EveryLevelCombination()) {
            ExpectSameAsPlain(source, levels, ThroughEntryPoint);
        }
    }
}

TEST(FastRetouch, EveryKernelSetMatchesThePlainPipeline) {
    const OwnedRaster source = PhotoLike({97, 61}, 2, 11);
    // RetouchFast is called directly because Velumo takes no kernel argument and the active set is
    // chosen once per process, so the entry point alone could exercise only one set in a run.
    for (const Kernels* kernels : RunnableKernels()) {
        SCOPED_TRACE(kernels->name);
        for (Levels levels : EveryLevelCombination()) {
            const PlainRun plain(source, levels);
            OwnedRaster destination(97, 61, 3, 7);
            EXPECT_EQ(velumo::RetouchFast(*kernels, velumo::WorkingPages::Huge, source.get(),
                                          destination.get(), levels.smooth, levels.method,
                                          levels.whiten),
                      plain.status);
            EXPECT_TRUE(SameSamples(plain.destination, destination)) << Describe(levels);
        }
    }
}

TEST(FastRetouch, SizesFromOnePixelToAMegapixelMatchThePlainPipeline) {
    uint32_t seed = 20;
    for (PictureSize size : StageSizes()) {
        SCOPED_TRACE(Describe(size));
        // The extra stride cycles with the seed: 20 gives 0, 21 gives 1, 23 gives 3 and 24 gives 0
        // again. The two runs below use this same source, one for each whitening method.
        const OwnedRaster source = PhotoLike(size, seed % 4, seed);
        ++seed;
        ExpectSameAsPlain(source, {8, WhitenLogCurve, 5}, ThroughEntryPoint);
        ExpectSameAsPlain(source, {3, WhitenColourBalance, 10}, ThroughEntryPoint);
    }
}

// A picture 144500 pixels long has a mask blur window too wide for the fast
// blur (2 * 2890 + 1 samples): the plain blur fills the mask and the stream
// blends with its rows. Too slow under the sanitizers, and the same code.
TEST(FastRetouch, WideMaskBlurMatchesThePlainPipeline) {
    if (SanitizedBuild()) GTEST_SKIP() << "a 144500-pixel picture is too slow here";
    for (PictureSize size : {PictureSize{144500, 1}, PictureSize{1, 144500}}) {
        SCOPED_TRACE(Describe(size));
        // Proves that the size really leaves the narrow range. If the limit were raised, the
        // comparison below would still pass but would no longer reach the plain blur inside the
        // fast pipeline.
        ASSERT_FALSE(velumo::fast::NarrowBlur(velumo::MaskBlurRadius(size.width, size.height)));
        ExpectSameAsPlain(PhotoLike(size, 1, 9), {6, WhitenColourBalance, 4}, ThroughEntryPoint);
    }
}

// The source's samples put into the destination, which is then retouched in
// place.
Status InPlaceThroughEntryPoint(const OwnedRaster& source, OwnedRaster& destination,
                                Levels levels) {
    const Raster& picture = *source;
    for (int32_t y = 0; y < picture.height; ++y) {
        // Rows are copied one at a time because the strides differ: at 83 pixels a row holds 249
        // sample bytes, with 2 extra in the source and 7 in the destination. Copying only width *
        // 3 bytes leaves the destination's tails alone, so the caller's tail check still means
        // something.
        std::memcpy(destination.row(y), picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride,
                    static_cast<std::size_t>(picture.width) * 3);
    }
    return Velumo(destination.get(), destination.get(), levels.smooth, levels.method,
                  levels.whiten);
}

// One buffer as source and destination gives what two separate buffers give.
TEST(FastRetouch, OneBufferAsSourceAndDestinationMatchesThePlainPipeline) {
    ExpectSameAsPlain(PhotoLike({83, 71}, 2, 13), {8, WhitenLogCurve, 5}, InPlaceThroughEntryPoint);
}

// Large enough for a working block in huge pages.
TEST(FastRetouch, HugeAndPlainWorkingPagesGiveThePlainResult) {
    const OwnedRaster source = PhotoLike({1280, 720}, 0, 3);
    const Levels levels{8, WhitenLogCurve, 5};
    const PlainRun plain(source, levels);
    for (velumo::WorkingPages pages : {velumo::WorkingPages::Huge, velumo::WorkingPages::Plain}) {
        OwnedRaster destination(1280, 720, 3, 7);
        // The status is held against StatusOk and not against the plain run's, so two runs that
        // failed alike could not pass as a match.
        EXPECT_EQ(velumo::RetouchFast(velumo::ActiveKernels(), pages, source.get(),
                                      destination.get(), levels.smooth, levels.method,
                                      levels.whiten),
                  StatusOk);
        EXPECT_TRUE(SameSamples(plain.destination, destination));
    }
}

// Empty pictures and depth codes other than DepthU8 pass the checks; the
// plain pipeline decides what happens to them.
TEST(FastRetouch, PicturesHandedToThePlainPipelineGiveItsResult) {
    struct Case {
        const char* what;
        void (*spoil)(Raster&);
    };
    const Case cases[] = {
        {"width 0", [](Raster& r) { r.width = 0; }},
        {"height 0", [](Raster& r) { r.height = 0; }},
        {"negative width", [](Raster& r) { r.width = -3; }},
        {"depth 1", [](Raster& r) { r.depth = 1; }},
        {"depth 2", [](Raster& r) { r.depth = 2; }},
        {"depth 3", [](Raster& r) { r.depth = 3; }},
        {"depth 5", [](Raster& r) { r.depth = 5; }},
        {"depth 6", [](Raster& r) { r.depth = 6; }},
        {"depth -1", [](Raster& r) { r.depth = -1; }},
    };
    for (const Case& c : cases) {
        OwnedRaster source = PhotoLike({60, 52}, 0, 5);
        // Copying the plain destination gives both the same starting bytes, so they also compare
        // equal when neither run writes anything.
        OwnedRaster plain(60, 52, 3, 7), fast(plain);
        // All three headers get the same change, because a difference between source and
        // destination, such as in height, would be refused by the checks and never reach the
        // hand-over. Only the header changes; the buffers keep their 60 x 52 allocation.
        c.spoil(*source);
        c.spoil(*plain);
        c.spoil(*fast);
        EXPECT_EQ(Velumo(source.get(), fast.get(), 8, WhitenLogCurve, 5),
                  velumo::RetouchPlain(source.get(), plain.get(), 8, WhitenLogCurve, 5))
            << c.what;
        // Whole buffers are compared here, since a header with width 0 or -3 no longer describes
        // the samples that have to agree.
        EXPECT_EQ(fast.bytes(), plain.bytes()) << c.what;
    }
}

TEST(FastRetouch, RefusalsGiveThePlainStatusAndWriteNothing) {
    struct Case {
        const char* what;
        void (*spoil)(Raster& source, Raster& destination, Levels& levels);
    };
    const Case cases[] = {
        {"null source data", [](Raster& s, Raster&, Levels&) { s.data = nullptr; }},
        {"null destination data", [](Raster&, Raster& d, Levels&) { d.data = nullptr; }},
        {"height mismatch", [](Raster&, Raster& d, Levels&) { d.height -= 1; }},
        {"four channels", [](Raster& s, Raster& d, Levels&) { s.channels = d.channels = 4; }},
        {"smooth level 11", [](Raster&, Raster&, Levels& l) { l.smooth = 11; }},
        {"method 2", [](Raster&, Raster&, Levels& l) { l.method = 2; }},
        {"whiten level 0", [](Raster&, Raster&, Levels& l) { l.whiten = 0; }},
    };
    for (const Case& c : cases) {
        OwnedRaster source = PhotoLike({60, 52}, 0, 6);
        OwnedRaster destination(60, 52, 3, 7);
        const std::vector<uint8_t> before = destination.bytes();
        // These copy only the headers, so their data pointers still lead to the same buffers as
        // the originals. They must be taken before spoil runs: the height case subtracts 1, and
        // spoiling a copy of an already spoiled header would give 50 where the entry point sees
        // 51.
        Raster plainSource = *source;
        Raster plainDestination = *destination;
        Levels levels{8, WhitenLogCurve, 5};
        c.spoil(*source, *destination, levels);
        Levels plainLevels{8, WhitenLogCurve, 5};
        c.spoil(plainSource, plainDestination, plainLevels);
        const Status expected = velumo::RetouchPlain(&plainSource, &plainDestination,
                                                     plainLevels.smooth, plainLevels.method,
                                                     plainLevels.whiten);
        // Makes sure the case is a refusal at all; without it, two successful runs would agree on
        // the status.
        EXPECT_NE(expected, StatusOk) << c.what;
        EXPECT_EQ(Velumo(source.get(), destination.get(), levels.smooth, levels.method,
                         levels.whiten),
                  expected)
            << c.what;
        // Both runs were given this destination's buffer, so one comparison with the snapshot
        // covers writes by either of them.
        EXPECT_EQ(destination.bytes(), before) << c.what;
    }
}

}  // namespace
