// BGR <-> full-range YCbCr: known colours, greys, the whole colour cube, and
// rasters that each have a stride of their own.
#include "caller_raster.h"
#include "operations.h"
#include "reference_model.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

using reference::Image;
using reference::Triple;

// A BGR picture and its Y, Cb and Cr planes, every one with a row tail of
// its own length.
struct ConvertedPicture {
    CallerRaster bgr;
    std::array<CallerRaster, 3> planes;

    // The three planes take the picture's width and height with one channel each. Tails of 5, 3, 6
    // and 1 bytes mean that a conversion using one raster's stride for another lands on wrong
    // bytes.
    explicit ConvertedPicture(const Image& picture)
        : bgr(picture, 5),
          planes{CallerRaster(picture.width, picture.height, 1, 3),
                 CallerRaster(picture.width, picture.height, 1, 6),
                 CallerRaster(picture.width, picture.height, 1, 1)} {}

    Status Forward() {
        return velumo::BgrToYCbCr(bgr.get(), planes[0].get(), planes[1].get(), planes[2].get());
    }
    // Overwrites the picture that Forward read, so a test that still needs the input must keep its
    // own copy.
    Status Back() {
        return velumo::YCbCrToBgr(planes[0].get(), planes[1].get(), planes[2].get(), bgr.get());
    }
    std::array<Image, 3> PlaneSamples() const {
        return {planes[0].Samples(), planes[1].Samples(), planes[2].Samples()};
    }
    bool TailsIntact() const {
        return bgr.TailsIntact() &&
               std::all_of(planes.begin(), planes.end(),
                           [](const CallerRaster& p) { return p.TailsIntact(); });
    }
};

Triple PlanesAt(const std::array<Image, 3>& planes, int x, int y) {
    return {planes[0].at(x, y), planes[1].at(x, y), planes[2].at(x, y)};
}

Triple PixelAt(const Image& picture, int x, int y) {
    return {picture.at(x, y, 0), picture.at(x, y, 1), picture.at(x, y, 2)};
}

// Puts each colour on a row of its own in a picture one pixel wide, so row y belongs to colours[y]
// and each pixel is followed by a row tail.
Image ColumnOf(const std::vector<Triple>& colours) {
    Image picture(1, static_cast<int>(colours.size()), 3);
    for (int y = 0; y < picture.height; ++y)
        for (int k = 0; k < 3; ++k) picture.at(0, y, k) = colours[y][k];
    return picture;
}

TEST(ColourConversion, KnownColoursBothWays) {
    struct Case {
        Triple bgr, yCbCr, back;
    };
    // With the usual full-range weights, {120, 150, 200} gives Y = 13.68 + 88.05 + 59.8 = 161.53,
    // stored as 162. The way back starts from such rounded bytes, hence 121 and 151 in place of
    // 120 and 150. Pure blue would reach a Cb of 255.5 and is held at 255, so it returns as 254.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {0, 128, 128}, {0, 0, 0}},
        {{255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
        {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {{120, 150, 200}, {162, 105, 155}, {121, 151, 200}},
        {{255, 0, 0}, {29, 255, 107}, {254, 0, 0}},
        {{0, 0, 255}, {76, 85, 255}, {0, 0, 254}},
        {{0, 255, 0}, {150, 44, 21}, {1, 255, 0}},
    };
    std::vector<Triple> colours;
    for (const Case& c : cases) colours.push_back(c.bgr);
    ConvertedPicture picture(ColumnOf(colours));

    ASSERT_EQ(picture.Forward(), StatusOk);
    // Copied before Back runs, so the comparison below sees what Forward alone wrote.
    const std::array<Image, 3> planes = picture.PlaneSamples();
    ASSERT_EQ(picture.Back(), StatusOk);
    Image back = picture.bgr.Samples();
    for (int y = 0; y < static_cast<int>(cases.size()); ++y) {
        EXPECT_EQ(PlanesAt(planes, 0, y), cases[y].yCbCr) << "row " << y;
        EXPECT_EQ(PixelAt(back, 0, y), cases[y].back) << "row " << y;
    }
    // Asked once after both directions, so a stray write into a tail by either of them shows here.
    EXPECT_TRUE(picture.TailsIntact());
}

TEST(ColourConversion, GreysKeepTheirLevel) {
    Image greys(16, 16, 3);
    // Grey i sits at column i % 16 of row i / 16; grey 200, for example, is at column 8 of row 12.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) greys.at(i % 16, i / 16, k) = static_cast<uint8_t>(i);
    ConvertedPicture picture(greys);

    ASSERT_EQ(picture.Forward(), StatusOk);
    const std::array<Image, 3> planes = picture.PlaneSamples();
    ASSERT_EQ(picture.Back(), StatusOk);
    for (int i = 0; i < 256; ++i) {
        const uint8_t g = static_cast<uint8_t>(i);
        // Neutral chroma is 128. The parentheses round the Triple keep the preprocessor from
        // splitting the macro argument at the commas inside the braces.
        EXPECT_EQ(PlanesAt(planes, i % 16, i / 16), (Triple{g, 128, 128})) << "grey " << i;
    }
    // Greys must return exactly, while the colour cube test allows a difference of one.
    EXPECT_TRUE(SameSamples(greys, picture.bgr.Samples()));
    EXPECT_TRUE(picture.TailsIntact());
}

// Steps through the first byte of the colour cube: every colour for the
// forward conversion, a lattice for the inverse; coarser lattices in the
// instrumented build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kForwardStep = 15;
// Both coarse steps divide 255, so the loops still reach 0 and 255. The forward test depends on
// that: luma 255 and Cb 255 need a blue at the very top of the range.
constexpr int kInverseStep = 51;
#else
constexpr int kForwardStep = 1;
// Gives 52 luma slices, 0, 5 and so on to 255, each with the full set of chroma pairs.
constexpr int kInverseStep = 5;
#endif

// All 65536 pairs of second and third byte behind a fixed first byte.
Image CubeSlice(int first) {
    Image slice(256, 256, 3);
    for (int second = 0; second < 256; ++second) {
        for (int third = 0; third < 256; ++third) {
            // Channel 0 holds the fixed byte: blue when the slice is a BGR picture, luma when it
            // stands for Y, Cb, Cr triples.
            slice.at(third, second, 0) = static_cast<uint8_t>(first);
            slice.at(third, second, 1) = static_cast<uint8_t>(second);
            slice.at(third, second, 2) = static_cast<uint8_t>(third);
        }
    }
    return slice;
}

// Channel k of the result comes from plane k, which lets MapsByFormula compare the planes with a
// formula that returns Y, Cb and Cr together.
Image Interleaved(const std::array<Image, 3>& planes) {
    Image triples(planes[0].width, planes[0].height, 3);
    for (int y = 0; y < triples.height; ++y)
        for (int x = 0; x < triples.width; ++x)
            for (int k = 0; k < 3; ++k) triples.at(x, y, k) = planes[k].at(x, y);
    return triples;
}

// Stops at the first wrong pixel and reports it, so a broken conversion yields one message and not
// up to 65536 per slice. The int{} casts make the bytes print as numbers, not characters.
testing::AssertionResult MapsByFormula(const Image& inputs, const Image& outputs,
                                       Triple (*formula)(Triple)) {
    for (int y = 0; y < inputs.height; ++y) {
        for (int x = 0; x < inputs.width; ++x) {
            const Triple input = PixelAt(inputs, x, y);
            const Triple expected = formula(input), actual = PixelAt(outputs, x, y);
            if (expected == actual) continue;
            return testing::AssertionFailure()
                   << "input " << int{input[0]} << " " << int{input[1]} << " " << int{input[2]}
                   << ": expected " << int{expected[0]} << " " << int{expected[1]} << " "
                   << int{expected[2]} << ", got " << int{actual[0]} << " " << int{actual[1]} << " "
                   << int{actual[2]};
        }
    }
    return testing::AssertionSuccess();
}

// Largest change of any byte between a picture and its round trip.
int LargestChange(const Image& before, const Image& after) {
    int largest = 0;
    // Bytes are promoted to int before the subtraction, so a drop gives a negative difference and
    // not a wrapped one. Both pictures must be of one size, since only the first bounds the loop.
    for (std::size_t i = 0; i < before.samples.size(); ++i)
        largest = std::max(largest, std::abs(after.samples[i] - before.samples[i]));
    return largest;
}

void MarkSeen(const Image& plane, std::array<bool, 256>& seen) {
    for (uint8_t value : plane.samples) seen[value] = true;
}

// Fails on a gap at or above low and equally on a value below it.
bool SeenExactlyFrom(const std::array<bool, 256>& seen, int low) {
    for (int v = 0; v < 256; ++v)
        if (seen[v] != (v >= low)) return false;
    return true;
}

TEST(ColourConversion, ForwardOverTheColourCube) {
    // Declared outside the loop because the marks add up over the slices; a single blue value does
    // not reach the whole range of Cb.
    std::array<bool, 256> lumaSeen{}, blueSeen{}, redSeen{};
    for (int blue = 0; blue < 256; blue += kForwardStep) {
        const Image slice = CubeSlice(blue);
        ConvertedPicture picture(slice);
        ASSERT_EQ(picture.Forward(), StatusOk);
        const std::array<Image, 3> planes = picture.PlaneSamples();
        ASSERT_TRUE(MapsByFormula(slice, Interleaved(planes), reference::BgrToYCbCr));
        ASSERT_EQ(picture.Back(), StatusOk);
        ASSERT_LE(LargestChange(slice, picture.bgr.Samples()), 1) << "blue " << blue;
        MarkSeen(planes[0], lumaSeen);
        MarkSeen(planes[1], blueSeen);
        MarkSeen(planes[2], redSeen);
    }
    EXPECT_TRUE(SeenExactlyFrom(lumaSeen, 0));
    // Yellow has the lowest Cb: 128 - 127.5 = 0.5, which rounds to 1, so 0 must not turn up. Cyan
    // does the same for Cr.
    EXPECT_TRUE(SeenExactlyFrom(blueSeen, 1));
    EXPECT_TRUE(SeenExactlyFrom(redSeen, 1));
}

// Every chroma pair for luminances across the range, including the many
// whose inverse sums leave 0..255 and must be limited.
TEST(ColourConversion, InverseOverEveryPlaneTriple) {
    for (int luma = 0; luma < 256; luma += kInverseStep) {
        const Image triples = CubeSlice(luma);
        // The blank picture only sets the sizes; the planes are loaded next and Back fills in the
        // BGR samples.
        ConvertedPicture picture(Image(256, 256, 3));
        for (int k = 0; k < 3; ++k) picture.planes[k].Load(reference::Channel(triples, k));
        ASSERT_EQ(picture.Back(), StatusOk);
        // Y = 255 with Cr = 255 asks for a red of about 433, so limiting loses information. The
        // result is therefore checked against the formula and not by a round trip.
        ASSERT_TRUE(MapsByFormula(triples, picture.bgr.Samples(), reference::YCbCrToBgr));
        ASSERT_TRUE(picture.TailsIntact());
    }
}

}  // namespace
