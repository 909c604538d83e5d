// The whole retouching against the brute-force model, byte for byte: sizes
// from one pixel to a few hundred a side, rows of different lengths in
// source and destination, and every combination of levels and methods.
#include "caller_raster.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

namespace {

using reference::Image;

struct Levels {
    int32_t smooth, method, whiten;
};

// The destination starts out as noise so that every sample must be written;
// its tails and the whole source must come through untouched.
void ExpectRetouchedAsModel(const Image& picture, Levels levels, int sourceTail,
                            int destinationTail) {
    CallerRaster source(picture, sourceTail);
    CallerRaster destination(RandomImage(picture.width, picture.height, 3, 99), destinationTail);
    ASSERT_EQ(Velumo(source.get(), destination.get(), levels.smooth, levels.method, levels.whiten),
              StatusOk);
    EXPECT_TRUE(
        SameSamples(reference::Retouch(picture, levels.smooth, levels.method, levels.whiten),
                    destination.Samples()));
    EXPECT_TRUE(source.Samples() == picture) << "source written";
    EXPECT_TRUE(destination.TailsIntact()) << "row tail written";
}

TEST(VelumoAgainstModel, PicturesOfManySizes) {
    struct Case {
        Image picture;
        Levels levels;
        int sourceTail, destinationTail;
    };
    const Case cases[] = {
        {RandomImage(1, 1, 3, 1), {8, WhitenLogCurve, 5}, 0, 1},
        {RandomImage(5, 1, 3, 2), {1, WhitenColourBalance, 10}, 1, 0},
        {RandomImage(1, 6, 3, 3), {10, WhitenLogCurve, 1}, 3, 2},
        {PhotoLikeImage(7, 9, 4), {4, WhitenColourBalance, 3}, 0, 0},
        {PhotoLikeImage(13, 49, 5), {6, WhitenLogCurve, 7}, 2, 9},
        {PhotoLikeImage(49, 50, 6), {9, WhitenColourBalance, 6}, 1, 3},
        {RandomImage(64, 64, 3, 7), {7, WhitenLogCurve, 4}, 4, 0},
        {PhotoLikeImage(51, 33, 8), {2, WhitenLogCurve, 9}, 3, 1},
        {PhotoLikeImage(97, 61, 9), {5, WhitenColourBalance, 8}, 0, 6},
        {PhotoLikeImage(101, 150, 10), {8, WhitenColourBalance, 2}, 5, 2},
        {PhotoLikeImage(299, 160, 11), {10, WhitenLogCurve, 10}, 1, 1},
        {PhotoLikeImage(300, 301, 12), {8, WhitenLogCurve, 5}, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.picture.width << " x " << c.picture.height << ", levels "
                     << c.levels.smooth << " " << c.levels.method << " " << c.levels.whiten);
        ExpectRetouchedAsModel(c.picture, c.levels, c.sourceTail, c.destinationTail);
    }
}

TEST(VelumoAgainstModel, EveryCombinationOfLevels) {
    const Image picture = PhotoLikeImage(56, 51, 21);
    for (int32_t smooth = 1; smooth <= 10; ++smooth) {
        for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
            for (int32_t whiten = 1; whiten <= 10; ++whiten) {
                SCOPED_TRACE(testing::Message()
                             << "levels " << smooth << " " << method << " " << whiten);
                ExpectRetouchedAsModel(picture, {smooth, method, whiten}, 3, 1);
            }
        }
    }
}

}  // namespace
