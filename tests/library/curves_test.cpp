// Whitening curves and their application through lookup tables.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace {

using reference::Image;
using reference::ToneTable;

// The table starts at zero, so an entry that the builder did not write would read as 0 and not as
// an indeterminate value.
ToneTable Curve(int32_t method, int32_t level) {
    ToneTable table{};
    velumo::BuildToneCurve(method, level, table.data());
    return table;
}

TEST(ToneCurve, TellingEntries) {
    struct Case {
        int32_t method, level;
        // Input byte to expected output byte, listing just the entries worth checking by hand.
        std::map<int, int> entries;
    };
    // The inputs are both ends, points near the quarters, the pair around the middle, and 254 next
    // to white. At level 10 the colour balance sends 254 and 255 alike to 254, whereas the log
    // curve keeps 255.
    const Case cases[] = {
        {WhitenLogCurve,
         1,
         {{0, 0}, {64, 94}, {127, 160}, {128, 161}, {192, 213}, {254, 254}, {255, 255}}},
        {WhitenLogCurve,
         10,
         {{0, 0}, {64, 135}, {127, 191}, {128, 192}, {192, 228}, {254, 254}, {255, 255}}},
        {WhitenColourBalance,
         1,
         {{0, 0}, {64, 69}, {127, 133}, {128, 134}, {192, 196}, {254, 254}, {255, 255}}},
        {WhitenColourBalance,
         10,
         {{0, 0}, {64, 114}, {127, 193}, {128, 194}, {192, 241}, {254, 254}, {255, 254}}},
    };
    for (const Case& c : cases) {
        const ToneTable table = Curve(c.method, c.level);
        for (auto [input, output] : c.entries)
            EXPECT_EQ(table[input], output)
                << "method " << c.method << ", level " << c.level << ", entry " << input;
    }
}

TEST(ToneCurve, MidtoneLiftByLevel) {
    // Indexed by level - 1. The log curve gains less with each stretch of levels, 8 from level 1
    // to 2 but 1 from 9 to 10, while the colour balance climbs by 6 or 7 throughout.
    const std::array<int, 10> logCurve = {160, 168, 173, 177, 181, 184, 186, 188, 190, 191};
    const std::array<int, 10> colourBalance = {133, 140, 147, 153, 160, 167, 173, 180, 187, 193};
    for (int32_t level = 1; level <= 10; ++level) {
        EXPECT_EQ(Curve(WhitenLogCurve, level)[127], logCurve[level - 1]) << "level " << level;
        EXPECT_EQ(Curve(WhitenColourBalance, level)[127], colourBalance[level - 1])
            << "level " << level;
    }
}

// Every entry of every curve, against the formulas evaluated in the same
// order in double precision; and the shape every curve must have.
TEST(ToneCurve, EveryEntryOfEveryCurve) {
    for (int32_t method : {WhitenLogCurve, WhitenColourBalance}) {
        for (int32_t level = 1; level <= 10; ++level) {
            // Adds the method and level to failures inside this scope, whose own messages name at
            // most the entry.
            SCOPED_TRACE(testing::Message() << "method " << method << ", level " << level);
            const ToneTable table = Curve(method, level);
            EXPECT_EQ(table, reference::ToneCurve(method, level));
            EXPECT_EQ(table[0], 0);
            // Of the twenty curves, only the strongest colour balance does not keep white at 255.
            EXPECT_EQ(table[255], method == WhitenColourBalance && level == 10 ? 254 : 255);
            // Starts at 1 because each entry is compared with the one before it; entry 0 is pinned
            // above.
            for (int i = 1; i < 256; ++i) {
                // A curve may flatten but not fall, or a lighter input would come out darker than
                // a darker one.
                ASSERT_GE(table[i], table[i - 1]) << "entry " << i;
                // Only the log curve is held to never darkening a byte. The colour balance could
                // not pass at level 10, where 255 becomes 254.
                if (method == WhitenLogCurve) {
                    ASSERT_GE(table[i], i) << "entry " << i;
                }
            }
        }
    }
}

// Three different curves, so a byte taken through the wrong one shows.
struct DistinctCurves {
    ToneTable blue{}, green{}, red{};
    DistinctCurves() {
        for (int i = 0; i < 256; ++i) {
            blue[i] = static_cast<uint8_t>(255 - i);
            // The cast keeps the product modulo 256, so 40 becomes 280 - 256 = 24. An input of 100
            // gives 155 through blue, 188 through green and 50 through red, which tells the three
            // apart.
            green[i] = static_cast<uint8_t>(i * 7);
            red[i] = static_cast<uint8_t>(i / 2);
        }
    }
    Status Apply(const Raster* source, Raster* destination) const {
        return velumo::ApplyCurves(source, destination, blue.data(), green.data(), red.data());
    }
};

Image Mapped(const Image& image, const DistinctCurves& curves) {
    Image out = image;
    // Zero mapped channels leaves the copy made above as it was, which is the expected in-place
    // result for two and four channels.
    const int mapped = image.channels == 3 ? 3 : image.channels == 1 ? 1 : 0;
    const ToneTable* tables[] = {&curves.blue, &curves.green, &curves.red};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < mapped; ++k) out.at(x, y, k) = (*tables[k])[image.at(x, y, k)];
    return out;
}

// One channel goes through the blue curve, three through one curve each;
// two and four channels are left as they are.
TEST(ApplyCurves, MapsEachByteThroughItsCurve) {
    const DistinctCurves curves;
    auto apply = [&](const Raster* source, Raster* destination) {
        return curves.Apply(source, destination);
    };
    for (int channels : {1, 2, 3, 4}) {
        const Image image = RandomImage(13, 7, channels, 40 + channels);
        // Unmapped channel counts leave the destination's own bytes alone.
        const Image expectedSeparate =
            channels == 2 || channels == 4 ? Image(13, 7, channels) : Mapped(image, curves);
        EXPECT_TRUE(SameSamples(expectedSeparate, RunSeparate(image, apply))) << channels;
        // In place the destination already holds the picture, so for two and four channels the
        // expectation is the picture itself.
        EXPECT_TRUE(SameSamples(Mapped(image, curves), RunInPlace(image, apply, 2))) << channels;
    }
}

// With the same curve in all three places a swap of curves cannot show; what does show is a pixel
// or channel that ends up in the wrong place.
TEST(ApplyCurves, IdentityCurvesKeepThePicture) {
    ToneTable identity{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    const Image picture = PhotoLikeImage(21, 11, 3);
    EXPECT_TRUE(SameSamples(picture, RunSeparate(picture, [&](const Raster* s, Raster* d) {
                                return velumo::ApplyCurves(s, d, identity.data(), identity.data(),
                                                           identity.data());
                            })));
}

// A valid call with its arguments held as fields, so that a refusal case can spoil one or two of
// them before Run. The pointer fields aim at the rasters and curves declared above them: that
// order matters for initialisation, and a copied object would still point into the one it was
// copied from.
struct CurvesCall {
    CallerRaster source{RandomImage(4, 3, 1, 3), 4};
    CallerRaster destination{4, 3, 1, 4};
    DistinctCurves curves;
    // Kept apart from the raster so that a case can pass a null record while the raster itself
    // stays valid.
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();
    const uint8_t* blue = curves.blue.data();
    const uint8_t* green = curves.green.data();
    const uint8_t* red = curves.red.data();

    Status Run() { return velumo::ApplyCurves(sourceRecord, destinationRecord, blue, green, red); }
};

TEST(ApplyCurves, ChecksArgumentsInOrder) {
    // Nulls are reported first, then differences between the two records, then an unsupported
    // layout. The green curve must be present although one channel uses only the blue one. A
    // destination stride of 5 still holds the 4 samples of a row, yet it is refused because the
    // strides have to agree.
    ExpectRefusals<CurvesCall>({
        {"no source", [](CurvesCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](CurvesCall& c) { c.destinationRecord = nullptr; },
         StatusNullArgument},
        {"no source pixels", [](CurvesCall& c) { c.source.record().data = nullptr; },
         StatusNullArgument},
        {"no destination pixels", [](CurvesCall& c) { c.destination.record().data = nullptr; },
         StatusNullArgument},
        {"no blue curve", [](CurvesCall& c) { c.blue = nullptr; }, StatusNullArgument},
        {"no green curve, unused by one channel", [](CurvesCall& c) { c.green = nullptr; },
         StatusNullArgument},
        {"no red curve, and narrower",
         [](CurvesCall& c) {
             // Two faults at once: the null curve must win over the width mismatch, which fixes
             // the order of the two checks.
             c.red = nullptr;
             c.destination.record().width = 3;
         },
         StatusNullArgument},
        {"narrower", [](CurvesCall& c) { c.destination.record().width = 3; }, StatusMismatch},
        {"shorter", [](CurvesCall& c) { c.source.record().height = 2; }, StatusMismatch},
        {"channels", [](CurvesCall& c) { c.destination.record().channels = 2; }, StatusMismatch},
        {"depth", [](CurvesCall& c) { c.destination.record().depth = 3; }, StatusMismatch},
        {"stride only", [](CurvesCall& c) { c.destination.record().stride = 5; }, StatusMismatch},
        {"depth 1 in both",
         [](CurvesCall& c) {
             // Changed in both records so that they still agree; with only one changed, the answer
             // would be StatusMismatch.
             c.source.record().depth = 1;
             c.destination.record().depth = 1;
         },
         StatusUnsupported},
    });
}

}  // namespace
