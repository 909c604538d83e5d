// Skin confinement: the colour test, the mask blur and the blend back to the
// original.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using reference::Image;

// The first colour sits one above the limits of 20, 40 and 50 on channels 0, 1 and 2. The next
// three each lower one channel onto its limit, so a comparison that accepted equality, or skipped
// a channel, would turn one of them into 255.
TEST(BuildSkinMask, StrictThresholdsOnEveryChannel) {
    const std::vector<reference::Triple> colours = {
        {21, 41, 51}, {20, 41, 51}, {21, 40, 51}, {21, 41, 50}, {255, 255, 255}, {0, 0, 0},
    };
    Image picture(static_cast<int>(colours.size()), 1, 3);
    for (int x = 0; x < picture.width; ++x)
        for (int k = 0; k < 3; ++k) picture.at(x, 0, k) = colours[x][k];
    CallerRaster source(picture, 2);
    CallerRaster mask(picture.width, 1, 1, 3);

    // Too small to blur: the raw mask stays, its row tail set to the base value.
    EXPECT_EQ(velumo::BuildSkinMask(source.get(), mask.get()), StatusOutOfRange);
    // Six mask samples, then the three tail bytes requested for the mask. A raw mask holds 25
    // outside skin rather than 0, so a later blend still takes a small share of the processed
    // picture there.
    const std::vector<uint8_t> maskThenTail = {255, 25, 25, 25, 255, 25, /* tail */ 25, 25, 25};
    EXPECT_EQ(mask.Bytes(), maskThenTail);
}

// The blur radius is the larger side over 50; each raster keeps its own stride.
TEST(BuildSkinMask, BlursWithRadiusFromTheLargerSide) {
    struct Case {
        int width, height, radius;
    };
    // The division truncates: 149 / 50 is 2 and 150 / 50 is 3. Sides of 49 and 50 straddle the
    // point where the radius leaves 0, and 7 x 100 shows that the height counts as well as the
    // width.
    const Case cases[] = {{49, 30, 0}, {3, 49, 0},  {50, 2, 1},
                          {7, 100, 2}, {149, 5, 2}, {150, 9, 3}};
    for (const Case& c : cases) {
        const Image picture = PhotoLikeImage(c.width, c.height, static_cast<uint32_t>(c.width));
        CallerRaster source(picture, 5);
        CallerRaster mask(c.width, c.height, 1, 1);
        const Image raw = reference::SkinMask(picture);
        const Status status = velumo::BuildSkinMask(source.get(), mask.get());
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(velumo::MaskBlurRadius(c.width, c.height), c.radius);
        if (c.radius == 0) {
            // The status says that the blur could not run, yet the thresholds have already been
            // written to the mask, so StatusOutOfRange here does not mean an untouched
            // destination.
            EXPECT_EQ(status, StatusOutOfRange);
            EXPECT_TRUE(SameSamples(raw, mask.Samples()));
        } else {
            EXPECT_EQ(status, StatusOk);
            EXPECT_TRUE(SameSamples(reference::BoxBlur(raw, c.radius, false), mask.Samples()));
        }
        EXPECT_TRUE(source.Samples() == picture);
    }
}

// A call that is valid until a case alters it: 50 is the smallest larger side with a nonzero
// radius, so the blur has no reason to refuse. The rasters are declared before the record pointers
// because members are initialised in declaration order and the pointers come from get().
struct SkinMaskCall {
    CallerRaster source{PhotoLikeImage(50, 3, 1), 1};
    CallerRaster destination{50, 3, 1, 2};
    Raster* sourceRecord = source.get();
    Raster* maskRecord = destination.get();

    Status Run() { return velumo::BuildSkinMask(sourceRecord, maskRecord); }
};

// Cases with two defects fix the order of the checks: the expected status belongs to the check
// that must come first. Null pointers come before size mismatches, and mismatches before
// unsupported channels.
TEST(BuildSkinMask, ChecksArgumentsInOrder) {
    ExpectRefusals<SkinMaskCall>({
        {"no source", [](SkinMaskCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no mask", [](SkinMaskCall& c) { c.maskRecord = nullptr; }, StatusNullArgument},
        {"no source pixels", [](SkinMaskCall& c) { c.source.record().data = nullptr; },
         StatusNullArgument},
        {"no mask pixels, and narrower",
         [](SkinMaskCall& c) {
             c.destination.record().data = nullptr;
             c.destination.record().width = 49;
         },
         StatusNullArgument},
        {"narrower mask", [](SkinMaskCall& c) { c.destination.record().width = 49; },
         StatusMismatch},
        {"shorter mask, and three channels",
         [](SkinMaskCall& c) {
             c.destination.record().height = 2;
             c.destination.record().channels = 3;
         },
         StatusMismatch},
        {"one-channel source", [](SkinMaskCall& c) { c.source.record().channels = 1; },
         StatusUnsupported},
        {"three-channel mask",
         [](SkinMaskCall& c) {
             // Width 16 is set on both records so that the sizes agree, and 16 samples of three
             // channels take 48 bytes, which fits the mask's row of 50 + 2. The blur radius would
             // be 0 at this size, so the channel check also has to come before the blur.
             c.destination.record().width = c.source.record().width = 16;
             c.destination.record().channels = 3;
         },
         StatusUnsupported},
        {"source depth", [](SkinMaskCall& c) { c.source.record().depth = 1; }, StatusUnsupported},
        {"mask depth", [](SkinMaskCall& c) { c.destination.record().depth = 2; },
         StatusUnsupported},
    });
}

Image Blurred(const Image& plane, int32_t radius, int32_t mirror) {
    return RunSeparate(plane, [&](const Raster* source, Raster* destination) {
        return velumo::BoxBlur(source, destination, radius, mirror);
    });
}

// Mode 0 repeats border samples, so the corner window holds 255 four times and 25 five times: 1145
// / 9 = 127.2, giving 127. Beside the corner it is 685 / 9 = 76.1, giving 76. The centre sees 255
// once: 455 / 9 = 50.6 becomes 51, where truncation would give 50.
TEST(BoxBlur, RoundsTheWindowMeanToNearest) {
    Image plane(3, 3, 1, 25);
    plane.at(0, 0) = 255;
    Image expected(3, 3, 1, 25);
    expected.samples = {127, 76, 25, 76, 51, 25, 25, 25, 25};
    EXPECT_TRUE(SameSamples(expected, Blurred(plane, 1, 0)));
}

TEST(BoxBlur, MatchesDirectWindowComputationInBothEdgeModes) {
    struct Case {
        Image plane;
        int32_t radius;
    };
    // The single pixel, row and column make the window larger than the plane on at least one axis.
    // Radius 13 on 5 x 6 samples reaches past the border by more than the plane's own size, so an
    // edge rule that folds a coordinate only once would still land outside.
    const Case cases[] = {
        {RandomImage(1, 1, 1, 1), 2},
        {RandomImage(9, 1, 1, 2), 3},
        {RandomImage(1, 7, 1, 3), 1},
        {RandomImage(12, 9, 1, 4), 1},
        {RandomImage(12, 9, 1, 4), 4},
        {RandomImage(5, 6, 1, 5), 13},
        {reference::SkinMask(PhotoLikeImage(33, 21, 6)), 2},
    };
    for (const Case& c : cases) {
        // Any nonzero value has to select mirroring: -4 must give the same result as 1, since the
        // reference looks only at mirror != 0.
        for (int32_t mirror : {0, 1, -4}) {
            EXPECT_TRUE(SameSamples(reference::BoxBlur(c.plane, c.radius, mirror != 0),
                                    Blurred(c.plane, c.radius, mirror)))
                << c.plane.width << " x " << c.plane.height << ", radius " << c.radius
                << ", mirror " << mirror;
        }
    }
}

// Rows as long as the library makes them: the in-place blur reads a clone.
TEST(BoxBlur, InPlaceEqualsSeparateRasters) {
    for (int width : {12, 13}) {
        const Image plane = RandomImage(width, 10, 1, static_cast<uint32_t>(width));
        // Rounds the row up to a multiple of four bytes: width 13 needs (4 - 1) % 4 = 3, a row of
        // 16, and the outer remainder turns 4 into 0 for width 12. The blur requires equal
        // strides, so the row length matters once a clone stands in for the source.
        const int ruleTail = (4 - width % 4) % 4;
        for (int32_t mirror : {0, 1}) {
            auto blur = [&](const Raster* source, Raster* destination) {
                return velumo::BoxBlur(source, destination, 2, mirror);
            };
            EXPECT_TRUE(
                SameSamples(RunSeparate(plane, blur, ruleTail), RunInPlace(plane, blur, ruleTail)))
                << "width " << width << ", mirror " << mirror;
        }
    }
}

// A window of 4201 x 4201 samples of 255 sums past 2^32.
TEST(BoxBlur, WindowsBeyondThirtyTwoBitSums) {
    // The sum is 17648401 x 255 = 4500342255. Kept in 32 bits it would wrap to 205374959 and
    // average to about 12 instead of 255. Repeated border samples fill the window, so a 2 x 2
    // plane is enough.
    const Image plane(2, 2, 1, 255);
    EXPECT_TRUE(SameSamples(plane, Blurred(plane, 2100, 0)));
}

struct BlurCall {
    CallerRaster source{RandomImage(5, 4, 1, 3), 3};
    CallerRaster destination{5, 4, 1, 3};
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();
    int32_t radius = 1;

    Status Run() { return velumo::BoxBlur(sourceRecord, destinationRecord, radius, 0); }
};

// Null pointers are checked first, then differences between the two records, stride included, then
// the radius, and the supported depth last.
TEST(BoxBlur, ChecksArgumentsInOrder) {
    ExpectRefusals<BlurCall>({
        {"no source", [](BlurCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](BlurCall& c) { c.destinationRecord = nullptr; }, StatusNullArgument},
        {"no source pixels", [](BlurCall& c) { c.source.record().data = nullptr; },
         StatusNullArgument},
        {"no destination pixels, and radius 0",
         [](BlurCall& c) {
             c.destination.record().data = nullptr;
             c.radius = 0;
         },
         StatusNullArgument},
        {"narrower", [](BlurCall& c) { c.destination.record().width = 4; }, StatusMismatch},
        {"shorter", [](BlurCall& c) { c.source.record().height = 3; }, StatusMismatch},
        {"channels", [](BlurCall& c) { c.destination.record().channels = 3; }, StatusMismatch},
        {"depth", [](BlurCall& c) { c.destination.record().depth = 1; }, StatusMismatch},
        {"stride, and radius 0",
         [](BlurCall& c) {
             c.destination.record().stride = 6;
             c.radius = 0;
         },
         StatusMismatch},
        {"radius 0", [](BlurCall& c) { c.radius = 0; }, StatusOutOfRange},
        {"radius 0 before depth 1",
         [](BlurCall& c) {
             c.radius = -3;
             c.source.record().depth = 1;
             c.destination.record().depth = 1;
         },
         StatusOutOfRange},
        {"depth 1 in both",
         [](BlurCall& c) {
             c.source.record().depth = 1;
             c.destination.record().depth = 1;
         },
         StatusUnsupported},
    });
}

// Every source, destination and mask value on one channel.
TEST(BlendByMask, FloorsTheWeightedMeanForEveryValue) {
    // Source values run along x and processed values along y, so one picture holds every pair, and
    // the loop over weight adds every mask value.
    Image original(256, 256, 1), processed(256, 256, 1);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            original.at(x, y) = static_cast<uint8_t>(x);
            processed.at(x, y) = static_cast<uint8_t>(y);
        }
    }
    CallerRaster source(original, 1);
    for (int weight = 0; weight < 256; ++weight) {
        // The destination is both the processed input and the output, so it is rebuilt for each
        // weight; otherwise the second round would blend an already blended picture.
        CallerRaster destination(processed, 2);
        CallerRaster mask(Image(256, 256, 1, static_cast<uint8_t>(weight)), 3);
        ASSERT_EQ(velumo::BlendByMask(source.get(), destination.get(), mask.get()), StatusOk);
        const Image blended = destination.Samples();
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(blended.at(x, y), (x * (255 - weight) + y * weight) / 255)
                    << "source " << x << ", processed " << y << ", mask " << weight;
        ASSERT_TRUE(destination.TailsIntact());
    }
}

TEST(BlendByMask, WorkedValuesOnThreeChannels) {
    const std::vector<uint8_t> weights = {0, 255, 25, 128};
    // The results are 200 x (255 - w) + 100 x w, divided by 255 and floored. Weight 25 gives 48500
    // / 255 = 190.2, so 190; weight 128 gives 38200 / 255 = 149.8, so 149, where rounding would
    // give 150. Weights 0 and 255 return the source and the processed value unchanged.
    const std::vector<uint8_t> expected = {200, 100, 190, 149};
    CallerRaster source(Image(4, 1, 3, 200), 3);
    CallerRaster destination(Image(4, 1, 3, 100), 1);
    Image maskPlane(4, 1, 1);
    maskPlane.samples = weights;
    CallerRaster mask(maskPlane, 2);
    ASSERT_EQ(velumo::BlendByMask(source.get(), destination.get(), mask.get()), StatusOk);
    const Image blended = destination.Samples();
    for (int x = 0; x < 4; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(blended.at(x, 0, k), expected[x]) << "mask " << int{weights[x]};
    EXPECT_TRUE(destination.TailsIntact());
}

TEST(BlendByMask, MatchesWeightedMeanOnPictures) {
    const Image original = PhotoLikeImage(37, 23, 1);
    const Image processed = RandomImage(37, 23, 3, 2);
    const Image maskPlane = RandomImage(37, 23, 1, 3);
    CallerRaster source(original, 3), destination(processed, 7), mask(maskPlane, 1);
    ASSERT_EQ(velumo::BlendByMask(source.get(), destination.get(), mask.get()), StatusOk);
    EXPECT_TRUE(
        SameSamples(reference::BlendByMask(original, processed, maskPlane), destination.Samples()));
    EXPECT_TRUE(destination.TailsIntact());
}

struct BlendCall {
    CallerRaster source{RandomImage(4, 3, 3, 1), 1};
    CallerRaster destination{RandomImage(4, 3, 3, 2), 2};
    CallerRaster mask{RandomImage(4, 3, 1, 3), 3};
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();
    Raster* maskRecord = mask.get();

    Status Run() { return velumo::BlendByMask(sourceRecord, destinationRecord, maskRecord); }
};

// Pointers and pixels of all three rasters are checked before any size is compared. Channels that
// differ between source and destination are a mismatch, but a wrong channel count in the mask is
// an unsupported format.
TEST(BlendByMask, ChecksArgumentsInOrder) {
    ExpectRefusals<BlendCall>({
        {"no source", [](BlendCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](BlendCall& c) { c.destinationRecord = nullptr; }, StatusNullArgument},
        {"no mask", [](BlendCall& c) { c.maskRecord = nullptr; }, StatusNullArgument},
        {"no source pixels", [](BlendCall& c) { c.source.record().data = nullptr; },
         StatusNullArgument},
        {"no destination pixels", [](BlendCall& c) { c.destination.record().data = nullptr; },
         StatusNullArgument},
        {"no mask pixels, and narrower mask",
         [](BlendCall& c) {
             c.mask.record().data = nullptr;
             c.mask.record().width = 3;
         },
         StatusNullArgument},
        {"narrower destination", [](BlendCall& c) { c.destination.record().width = 3; },
         StatusMismatch},
        {"shorter source", [](BlendCall& c) { c.source.record().height = 2; }, StatusMismatch},
        {"one-channel destination", [](BlendCall& c) { c.destination.record().channels = 1; },
         StatusMismatch},
        {"narrower mask, and three channels",
         [](BlendCall& c) {
             c.mask.record().width = 3;
             c.mask.record().channels = 3;
         },
         StatusMismatch},
        {"shorter mask", [](BlendCall& c) { c.mask.record().height = 2; }, StatusMismatch},
        {"three-channel mask",
         [](BlendCall& c) {
             c.mask.record().width = 1;
             c.source.record().width = c.destination.record().width = 1;
             c.mask.record().channels = 3;
         },
         StatusUnsupported},
        {"four channels",
         [](BlendCall& c) {
             // Two pixels of four channels take 8 bytes, inside the 12 sample bytes of a row.
             // Source and destination agree, so only the check for supported formats can refuse
             // them.
             c.source.record().width = c.destination.record().width = c.mask.record().width = 2;
             c.source.record().channels = c.destination.record().channels = 4;
         },
         StatusUnsupported},
        {"source depth", [](BlendCall& c) { c.source.record().depth = 1; }, StatusUnsupported},
        {"destination depth", [](BlendCall& c) { c.destination.record().depth = 3; },
         StatusUnsupported},
        {"mask depth", [](BlendCall& c) { c.mask.record().depth = 5; }, StatusUnsupported},
    });
}

}  // namespace
