// The entry point: argument checks and their order, the status of a pipeline
// that could not run, the derived filter parameters, and uniform pictures
// whose result follows from the tone curve alone.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

namespace {

using reference::Image;

TEST(PipelineParameters, SmoothingRadiusGrowsWithTheShorterSide) {
    struct Case {
        int32_t width, height, radius;
    };
    // The values follow the shorter side divided by 50, truncated, with 5 as the least: 299 gives
    // 5, 300 gives 6, 480 gives 9. Swapping 299 and 400 shows that orientation does not matter.
    const Case cases[] = {{1, 1, 5},     {299, 400, 5}, {400, 299, 5},  {300, 300, 6},
                          {349, 350, 6}, {640, 480, 9}, {800, 600, 12}, {5000, 1000, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(velumo::SmoothingRadius(c.width, c.height), c.radius)
            << c.width << " x " << c.height;
}

TEST(PipelineParameters, SmoothingStrengthByLevel) {
    // The table equals 10 + 5 x level x level: level 3 gives 10 + 45 = 55 and level 10 gives 510.
    const int32_t strengths[] = {15, 30, 55, 90, 135, 190, 255, 330, 415, 510};
    for (int32_t level = 1; level <= 10; ++level)
        EXPECT_EQ(velumo::SmoothingStrength(level), strengths[level - 1]) << "level " << level;
}

// Source and destination rows of different lengths, as a caller may have.
struct VelumoCall {
    CallerRaster source{PhotoLikeImage(8, 6, 1), 2};
    CallerRaster destination{RandomImage(8, 6, 3, 2), 5};
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();
    int32_t smoothLevel = 5;
    int32_t whitenMethod = WhitenLogCurve;
    int32_t whitenLevel = 5;

    Status Run() {
        return Velumo(sourceRecord, destinationRecord, smoothLevel, whitenMethod, whitenLevel);
    }
    // Changing a field in both records keeps them equal, so the comparison between them passes and
    // a later check has to give the answer.
    void SetBoth(int32_t Raster::*field, int32_t value) {
        source.record().*field = value;
        destination.record().*field = value;
    }
};

// Null pointers come first, then mismatches, then channels, then the levels and the method; cases
// with two defects settle the order. Strides are not compared, since rows of 26 and 29 bytes are a
// normal call.
TEST(Velumo, ChecksArgumentsInOrder) {
    ExpectRefusals<VelumoCall>({
        {"no source", [](VelumoCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](VelumoCall& c) { c.destinationRecord = nullptr; },
         StatusNullArgument},
        {"no source pixels, and narrower",
         [](VelumoCall& c) {
             c.source.record().data = nullptr;
             c.destination.record().width = 7;
         },
         StatusNullArgument},
        {"no destination pixels", [](VelumoCall& c) { c.destination.record().data = nullptr; },
         StatusNullArgument},
        {"narrower", [](VelumoCall& c) { c.destination.record().width = 7; }, StatusMismatch},
        {"shorter", [](VelumoCall& c) { c.source.record().height = 5; }, StatusMismatch},
        {"three channels and four",
         [](VelumoCall& c) {
             // Six pixels of four channels need 24 bytes, which fits the rows of both rasters.
             c.SetBoth(&Raster::width, 6);
             c.destination.record().channels = 4;
         },
         StatusMismatch},
        {"depth, and level 0",
         [](VelumoCall& c) {
             c.destination.record().depth = 1;
             c.smoothLevel = 0;
         },
         StatusMismatch},
        {"four channels in both",
         [](VelumoCall& c) {
             c.SetBoth(&Raster::width, 6);
             c.SetBoth(&Raster::channels, 4);
         },
         StatusUnsupported},
        {"one channel in both, and level 11",
         [](VelumoCall& c) {
             c.SetBoth(&Raster::channels, 1);
             c.smoothLevel = 11;
         },
         StatusUnsupported},
        {"smooth level 0", [](VelumoCall& c) { c.smoothLevel = 0; }, StatusOutOfRange},
        {"smooth level 11", [](VelumoCall& c) { c.smoothLevel = 11; }, StatusOutOfRange},
        {"method 2", [](VelumoCall& c) { c.whitenMethod = 2; }, StatusOutOfRange},
        {"method -1", [](VelumoCall& c) { c.whitenMethod = -1; }, StatusOutOfRange},
        {"whiten level 0", [](VelumoCall& c) { c.whitenLevel = 0; }, StatusOutOfRange},
        {"whiten level 11", [](VelumoCall& c) { c.whitenLevel = 11; }, StatusOutOfRange},
    });
}

// Records that pass the checks but describe no picture the pipeline can
// process: the stage that stops reports, and the destination stays as it was.
TEST(Velumo, ReportsTheStageThatEndedThePipeline) {
    // Depths 1 to 5 must be told apart from 6 and -1: the former are unsupported, the latter out
    // of range. Levels and method keep valid defaults, so StatusOutOfRange cannot come from them.
    ExpectRefusals<VelumoCall>({
        {"width 0 in both", [](VelumoCall& c) { c.SetBoth(&Raster::width, 0); }, StatusOutOfRange},
        {"height 0 in both", [](VelumoCall& c) { c.SetBoth(&Raster::height, 0); },
         StatusOutOfRange},
        {"width -2 in both", [](VelumoCall& c) { c.SetBoth(&Raster::width, -2); },
         StatusOutOfRange},
        {"depth 6 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 6); }, StatusOutOfRange},
        {"depth -1 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, -1); },
         StatusOutOfRange},
        {"depth 1 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 1); }, StatusUnsupported},
        {"depth 2 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 2); }, StatusUnsupported},
        {"depth 3 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 3); }, StatusUnsupported},
        {"depth 4 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 4); }, StatusUnsupported},
        {"depth 5 in both", [](VelumoCall& c) { c.SetBoth(&Raster::depth, 5); }, StatusUnsupported},
    });
}

Image Retouched(const Image& picture, int32_t smoothLevel, int32_t whitenMethod,
                int32_t whitenLevel) {
    CallerRaster source(picture, 1);
    CallerRaster destination(picture.width, picture.height, 3, 6);
    // Non-fatal checks are needed because fatal ones only compile in a function that returns void;
    // the picture is returned even after a failure.
    EXPECT_EQ(Velumo(source.get(), destination.get(), smoothLevel, whitenMethod, whitenLevel),
              StatusOk);
    EXPECT_TRUE(source.Samples() == picture) << "source written";
    EXPECT_TRUE(destination.TailsIntact()) << "row tail written";
    return destination.Samples();
}

// Grey skin test: levels above 50 are all skin (mask 255), the others keep
// the base mask of 25 and so 230/255 of the original.
uint8_t RetouchedGrey(uint8_t grey, int32_t method, int32_t level) {
    const int toned = reference::ToneCurve(method, level)[grey];
    // All three channels are equal, so the highest limit, 50 on channel 2, decides. Outside skin
    // the blend is floored: a grey of 20 with a toned value of 30 would give (4600 + 750) / 255 =
    // 20.98, so 20.
    return static_cast<uint8_t>(grey > 50 ? toned : (230 * grey + 25 * toned) / 255);
}

// A uniform picture has nothing to smooth, and its mask is uniform too, so blurring it changes
// nothing; what remains is the tone curve and the blend. At 60 pixels the blur radius is 1, so the
// mask takes part.
TEST(Velumo, UniformGreyFollowsTheToneCurve) {
    struct Levels {
        int32_t smooth, method, whiten;
    };
    const Levels levels[] = {{1, WhitenLogCurve, 1},
                             {8, WhitenLogCurve, 5},
                             {10, WhitenColourBalance, 10},
                             {3, WhitenColourBalance, 2}};
    // 20 and 21 straddle the limit on channel 0, and 50 and 51 the one on channel 2; 21 must still
    // count as not skin, because the other channels fail.
    for (uint8_t grey : {0, 1, 20, 21, 49, 50, 51, 52, 100, 128, 200, 254, 255}) {
        for (const Levels& l : levels) {
            const Image expected(60, 50, 3, RetouchedGrey(grey, l.method, l.whiten));
            EXPECT_TRUE(SameSamples(
                expected, Retouched(Image(60, 50, 3, grey), l.smooth, l.method, l.whiten)))
                << "grey " << int{grey} << ", method " << l.method << ", level " << l.whiten;
        }
    }
    // A literal result, independent of the reference curve: 128 is skin, so the mask is 255 and
    // the toned value 161 arrives whole. A larger side of 50 is the smallest that still gets a
    // mask blur.
    EXPECT_TRUE(
        SameSamples(Image(50, 50, 3, 161), Retouched(Image(50, 50, 3, 128), 4, WhitenLogCurve, 1)));
}

TEST(Velumo, WhiteDropsOnlyAtStrongestColourBalance) {
    for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
        for (int32_t level = 1; level <= 10; ++level) {
            // 255 is skin, so the blend passes the curve's own result on; the 254 comes from the
            // curve and not from a rounding loss in the blend.
            const uint8_t white = method == WhitenColourBalance && level == 10 ? 254 : 255;
            EXPECT_TRUE(SameSamples(Image(50, 52, 3, white),
                                    Retouched(Image(50, 52, 3, 255), 6, method, level)))
                << "method " << method << ", level " << level;
        }
    }
}

// Below 50 pixels on the larger side the mask cannot be blurred: no
// confinement, and still a successful call.
TEST(Velumo, SmallPicturesCarryTheWholeEffect) {
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{1, 1}, Case{49, 49}, Case{3, 40}}) {
        // Grey 30 is the telling value: it is not skin, so with the mask it would keep 230/255 of
        // the original, but here it must equal the full curve. 128 is skin and would come out the
        // same either way.
        for (uint8_t grey : {30, 128}) {
            const Image expected(c.width, c.height, 3,
                                 reference::ToneCurve(WhitenLogCurve, 6)[grey]);
            EXPECT_TRUE(SameSamples(
                expected, Retouched(Image(c.width, c.height, 3, grey), 7, WhitenLogCurve, 6)))
                << c.width << " x " << c.height << ", grey " << int{grey};
        }
    }
}

}  // namespace
