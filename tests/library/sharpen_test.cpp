// Diagonal sharpening: worked values, one-row and one-column rasters, channel
// handling, in-place calls and argument checks.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using reference::Image;

Status Sharpen(const Raster* source, Raster* destination) {
    return velumo::DiagonalSharpen(source, destination);
}

Image Sharpened(const Image& image) { return RunSeparate(image, Sharpen); }

// The samples replace the constructor's buffer without a size check, so the list must hold width *
// height values.
Image Filled(int width, int height, const std::vector<uint8_t>& samples) {
    Image image(width, height, 1);
    image.samples = samples;
    return image;
}

TEST(DiagonalSharpen, WorkedExamples) {
    struct Case {
        const char* what;
        Image input, expected;
    };
    // Each result is (8 * c - sum of the four diagonals) / 4, clamped to a byte. A lone 90 gives
    // 720 / 4 = 180, and a lone 255 would give 510. In the row 10, 50, 20 the replicated rows
    // above and below make each side neighbour count twice: the middle is (400 - 60) / 4 = 85, the
    // right end (160 - 140) / 4 = 5, and the left end (80 - 120) / 4 = -10, clamped to 0.
    const Case cases[] = {
        {"90 in the centre", Filled(3, 3, {0, 0, 0, 0, 90, 0, 0, 0, 0}),
         Filled(3, 3, {0, 0, 0, 0, 180, 0, 0, 0, 0})},
        {"255 in the centre clamps", Filled(3, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}),
         Filled(3, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0})},
        {"one pixel", Filled(1, 1, {93}), Filled(1, 1, {93})},
        {"one row: twice each side, edges replicated", Filled(3, 1, {10, 50, 20}),
         Filled(3, 1, {0, 85, 5})},
        {"one column: twice above and below", Filled(1, 3, {10, 50, 20}), Filled(1, 3, {0, 85, 5})},
        {"uniform", Image(5, 4, 1, 140), Image(5, 4, 1, 140)},
        {"uniform, three channels", Image(4, 3, 3, 61), Image(4, 3, 3, 61)},
    };
    for (const Case& c : cases) EXPECT_TRUE(SameSamples(c.expected, Sharpened(c.input))) << c.what;
}

// Three channels are sharpened independently; a fourth is copied as it is.
TEST(DiagonalSharpen, MatchesDirectNeighbourComputation) {
    const Image cases[] = {
        RandomImage(1, 1, 3, 1),   RandomImage(9, 1, 1, 2),   RandomImage(1, 8, 4, 3),
        RandomImage(17, 12, 1, 4), RandomImage(16, 11, 3, 5), RandomImage(15, 10, 4, 6),
        PhotoLikeImage(30, 20, 7),
    };
    for (const Image& image : cases)
        EXPECT_TRUE(SameSamples(reference::DiagonalSharpen(image), Sharpened(image)))
            << image.width << " x " << image.height << " x " << image.channels;
}

// Every row needs the unsharpened samples of the row above, which an in-place run has already
// replaced. A filter that read back its own output would differ from the run on separate rasters.
TEST(DiagonalSharpen, InPlaceEqualsSeparateRasters) {
    for (int channels : {1, 3, 4}) {
        const Image image = RandomImage(14, 9, channels, 20 + channels);
        EXPECT_TRUE(SameSamples(Sharpened(image), RunInPlace(image, Sharpen, 5)))
            << channels << " channels";
    }
}

// A call that is valid as built, with equal shapes on both sides; each refusal case then spoils
// part of it. The two pointers are kept apart from the rasters so that a case can pass null. They
// must be declared after the rasters, since members are initialised in declaration order.
struct SharpenCall {
    CallerRaster source{RandomImage(5, 4, 1, 3), 3};
    CallerRaster destination{5, 4, 1, 3};
    Raster* sourceRecord = source.get();
    Raster* destinationRecord = destination.get();

    Status Run() { return velumo::DiagonalSharpen(sourceRecord, destinationRecord); }
};

TEST(DiagonalSharpen, ChecksArgumentsInOrder) {
    // Cases with two defects fix the order of the checks: missing pixels win over a differing
    // height, so the third case expects StatusNullArgument and not StatusMismatch.
    ExpectRefusals<SharpenCall>({
        {"no source", [](SharpenCall& c) { c.sourceRecord = nullptr; }, StatusNullArgument},
        {"no destination", [](SharpenCall& c) { c.destinationRecord = nullptr; },
         StatusNullArgument},
        {"no source pixels, and shorter",
         [](SharpenCall& c) {
             c.source.record().data = nullptr;
             c.destination.record().height = 3;
         },
         StatusNullArgument},
        {"no destination pixels", [](SharpenCall& c) { c.destination.record().data = nullptr; },
         StatusNullArgument},
        {"narrower", [](SharpenCall& c) { c.source.record().width = 4; }, StatusMismatch},
        {"shorter", [](SharpenCall& c) { c.destination.record().height = 3; }, StatusMismatch},
        {"channels", [](SharpenCall& c) { c.destination.record().channels = 3; }, StatusMismatch},
        {"stride", [](SharpenCall& c) { c.destination.record().stride = 7; }, StatusMismatch},
        {"depth, and stride",
         [](SharpenCall& c) {
             // Differs from the source in depth and stride at once, and a mismatch is expected,
             // not StatusUnsupported.
             c.destination.record().depth = 4;
             c.destination.record().stride = 7;
         },
         StatusMismatch},
        {"depth 2 in both",
         [](SharpenCall& c) {
             // Both sides change together, so the shapes still agree and only the check for a
             // supported depth can refuse the call.
             c.source.record().depth = 2;
             c.destination.record().depth = 2;
         },
         StatusUnsupported},
    });
}

}  // namespace
