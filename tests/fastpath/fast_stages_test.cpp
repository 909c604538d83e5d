// Every fast stage, with every kernel set this machine runs, gives the bytes
// of its plain operation: sizes from one pixel to a megapixel, rows with and
// without extra stride, and every class of window.
#include "fast/fast_stages.h"
#include "fast/pixel_rules.h"
#include "operations.h"
#include "test_rasters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using velumo::Kernels;

class FastStage : public EveryBuiltKernelSet {};

constexpr int32_t kExtraStrides[] = {0, 3};

// The plane contents the window filters meet: photo-like luminance,
// full-range noise, and 0/255 extremes that drive the sums to their limits.
enum class Content { PhotoLuma, Noise, Extremes };

OwnedRaster Plane(PictureSize size, int32_t extra, Content content, uint32_t seed) {
    OwnedRaster plane(size.width, size.height, 1, extra);
    switch (content) {
        case Content::PhotoLuma:
            plane.FillPhotoLike(seed);
            break;
        case Content::Noise:
            plane.FillRandom(seed);
            break;
        case Content::Extremes:
            // Draws only 0 and 1, which the loop scales to 0 and 255. The loop stops at the width,
            // so the bytes of the extra stride are not scaled.
            plane.FillRandom(seed, 0, 1);
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) plane.row(y)[x] *= 255;
            }
            break;
    }
    return plane;
}

// A radius r stands for a square of side 2 * r + 1, so radius 0 is the single pixel and radius 128
// a side of 257.
struct Window {
    int32_t radius;
    int32_t strength;
};

// Radii from none to the widest narrow window, the pipeline's own radius
// for the size, and strengths from none to the largest a narrow window
// allows.
std::vector<Window> SmoothingWindows(PictureSize size) {
    // The radius the pipeline would pick for this size, tried with a weak and a strong setting.
    // The fixed radii do not depend on the size, so small pictures also meet windows far larger
    // than themselves: radius 128 spans 257 samples even on a one-pixel picture.
    const int32_t own = velumo::SmoothingRadius(size.width, size.height);
    return {{0, 15},  {1, 1},     {2, 330},   {5, 0},     {own, 15},
            {own, 510}, {9, 1 << 30}, {64, 90}, {128, 510}, {128, 266350528}};
}

// Every row width up to 70, so that each vector step ends at every tail
// length in every layout, then the stage sizes.
std::vector<PictureSize> PixelSizes() {
    std::vector<PictureSize> sizes;
    for (int32_t width = 1; width <= 70; ++width) sizes.push_back({width, 2});
    for (PictureSize size : StageSizes()) sizes.push_back(size);
    return sizes;
}

// The stages that read or write pixels take each layout's pixels of the
// same colours as B,G,R ones and give the plain operations' bytes.
TEST_P(FastStage, ForwardConversionAndSkinTestMatchThePlainOperations) {
    uint32_t seed = 1;
    for (PictureSize size : PixelSizes()) {
        for (int32_t extra : kExtraStrides) {
            OwnedRaster bgr(size.width, size.height, 3, extra);
            if (seed % 2 == 0) {
                bgr.FillRandom(seed);
            } else {
                bgr.FillPhotoLike(seed);
            }
            ++seed;
            OwnedRaster luma(size.width, size.height, 1, extra), blue(luma), red(luma);
            velumo::BgrToYCbCr(bgr.get(), luma.get(), blue.get(), red.get());
            // The plain mask stage thresholds and blurs; a picture too small
            // for the blur keeps the thresholded mask.
            OwnedRaster mask(luma);
            velumo::BuildSkinMask(bgr.get(), mask.get());
            const int32_t radius = velumo::MaskBlurRadius(size.width, size.height);
            for (velumo::PixelLayout layout : kLayouts) {
                SCOPED_TRACE(Describe(layout) + " " + Describe(size) + " extra stride " +
                             std::to_string(extra));
                const OwnedRaster pixels = InLayout(bgr, layout, seed, extra);
                OwnedRaster fastLuma(luma), fastBlue(luma), fastRed(luma), fastMask(luma),
                    skinOnly(luma);
                velumo::fast::ToYCbCr(kernels(), layout, *pixels, *fastLuma, *fastBlue, *fastRed,
                                      fastMask.get());
                velumo::fast::SkinThreshold(kernels(), layout, *pixels, *skinOnly);
                EXPECT_TRUE(SameSamples(luma, fastLuma)) << "luma";
                EXPECT_TRUE(SameSamples(blue, fastBlue)) << "blue difference";
                EXPECT_TRUE(SameSamples(red, fastRed)) << "red difference";
                EXPECT_TRUE(SameSamples(fastMask, skinOnly)) << "skin test alone";
                for (const OwnedRaster* plane : {&fastLuma, &fastBlue, &fastRed, &fastMask, &skinOnly}) {
                    EXPECT_TRUE(TailsIntact(*plane));
                }
                if (radius >= 1) {
                    std::vector<uint32_t> scratch(velumo::fast::BlurScratchEntries(size.width, radius));
                    OwnedRaster blurred(luma);
                    velumo::fast::Blur(kernels(), *fastMask, *blurred, radius, scratch.data(),
                                       /*skinMask=*/true);
                    EXPECT_TRUE(SameSamples(mask, blurred)) << "blurred skin mask";
                } else {
                    EXPECT_TRUE(SameSamples(mask, fastMask)) << "skin mask";
                }
            }
        }
    }
}

// A picture of the layout whose colours are `bgr`'s, and another of other
// colours and other fourth bytes for a stage to overwrite.
struct LayoutPair {
    LayoutPair(const OwnedRaster& bgr, velumo::PixelLayout layout, uint32_t seed, int32_t extra)
        : original(InLayout(bgr, layout, seed, extra)), overwritten(Other(bgr, layout, seed, extra)) {}
    static OwnedRaster Other(const OwnedRaster& bgr, velumo::PixelLayout layout, uint32_t seed,
                             int32_t extra) {
        OwnedRaster other(bgr.get()->width, bgr.get()->height, 3);
        other.FillRandom(seed + 1);
        return InLayout(other, layout, seed + 2, extra);
    }
    OwnedRaster original, overwritten;
};

TEST_P(FastStage, InverseConversionAndCurveMatchThePlainOperations) {
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>((i * 7 + 13) % 256);
    uint32_t seed = 100;
    for (PictureSize size : PixelSizes()) {
        for (int32_t extra : kExtraStrides) {
            // Random planes reach every saturation of the inverse.
            OwnedRaster luma = Plane(size, extra, Content::Noise, seed++);
            OwnedRaster blue = Plane(size, extra, Content::Noise, seed++);
            OwnedRaster red = Plane(size, extra, Content::Noise, seed++);
            OwnedRaster bgr(size.width, size.height, 3, extra);
            velumo::YCbCrToBgr(luma.get(), blue.get(), red.get(), bgr.get());
            OwnedRaster curved(bgr);
            velumo::ApplyCurves(curved.get(), curved.get(), curve, curve, curve);
            for (velumo::PixelLayout layout : kLayouts) {
                SCOPED_TRACE(Describe(layout) + " " + Describe(size) + " extra stride " +
                             std::to_string(extra));
                const LayoutPair pixels(bgr, layout, seed, extra);
                OwnedRaster merged(pixels.overwritten), mergedAndCurved(pixels.overwritten);
                velumo::fast::ToPixels(kernels(), layout, *luma, *blue, *red, pixels.original.get(),
                                       *merged);
                EXPECT_TRUE(SameSamples(bgr, ColoursOf(merged, layout))) << "merged picture";
                EXPECT_TRUE(SameFourthBytes(pixels.original, merged)) << "merged picture";
                EXPECT_TRUE(TailsIntact(merged));

                velumo::fast::ToPixels(kernels(), layout, *luma, *blue, *red, pixels.original.get(),
                                       *mergedAndCurved, curve);
                EXPECT_TRUE(SameSamples(curved, ColoursOf(mergedAndCurved, layout)))
                    << "merged and curved in one pass";
                EXPECT_TRUE(SameFourthBytes(pixels.original, mergedAndCurved));
                OwnedRaster curvedAlone(pixels.overwritten);
                velumo::fast::ApplyCurve(kernels(), layout, *curvedAlone, curve);
                OwnedRaster expected = ColoursOf(pixels.overwritten, layout);
                velumo::ApplyCurves(expected.get(), expected.get(), curve, curve, curve);
                EXPECT_TRUE(SameSamples(expected, ColoursOf(curvedAlone, layout))) << "curved alone";
                EXPECT_TRUE(SameFourthBytes(pixels.overwritten, curvedAlone)) << "curved alone";
                EXPECT_TRUE(TailsIntact(curvedAlone));
            }
        }
    }
}

// Every 24-bit triple once, as a pixel and as (Y, Cb, Cr) samples: the
// fixed-point conversions have no case that random pictures could miss.
TEST_P(FastStage, ConversionsMatchThePlainOperationsOnEveryTriple) {
    constexpr int32_t kSide = 4096;
    OwnedRaster bgr(kSide, kSide, 3), luma(kSide, kSide, 1), blue(luma), red(luma);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const uint32_t triple = static_cast<uint32_t>(y) * kSide + static_cast<uint32_t>(x);
            for (int32_t k = 0; k < 3; ++k) {
                const auto sample = static_cast<uint8_t>(triple >> (8 * k));
                bgr.row(y)[3 * x + k] = sample;
                (k == 0 ? luma : k == 1 ? blue : red).row(y)[x] = sample;
            }
        }
    }
    OwnedRaster plainLuma(luma), plainBlue(luma), plainRed(luma), plainMask(luma);
    velumo::BgrToYCbCr(bgr.get(), plainLuma.get(), plainBlue.get(), plainRed.get());
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            plainMask.row(y)[x] =
                velumo::rules::SkinSample(bgr.row(y) + 3 * x, velumo::OrderOf(velumo::PixelLayout::Bgr));
        }
    }
    OwnedRaster plainBgr(bgr);
    velumo::YCbCrToBgr(luma.get(), blue.get(), red.get(), plainBgr.get());
    // The sanitizers look for stray accesses rather than for rounding: one
    // layout of each pixel size there.
    const std::vector<velumo::PixelLayout> layouts =
        SanitizedBuild() ? std::vector<velumo::PixelLayout>{velumo::PixelLayout::Bgr, velumo::PixelLayout::Rgbx}
                         : std::vector<velumo::PixelLayout>(std::begin(kLayouts), std::end(kLayouts));
    for (velumo::PixelLayout layout : layouts) {
        SCOPED_TRACE(Describe(layout));
        const OwnedRaster pixels = InLayout(bgr, layout, 7);
        OwnedRaster fastLuma(luma), fastBlue(luma), fastRed(luma), fastMask(luma);
        velumo::fast::ToYCbCr(kernels(), layout, *pixels, *fastLuma, *fastBlue, *fastRed,
                              fastMask.get());
        EXPECT_TRUE(SameSamples(plainLuma, fastLuma)) << "luma";
        EXPECT_TRUE(SameSamples(plainBlue, fastBlue)) << "blue difference";
        EXPECT_TRUE(SameSamples(plainRed, fastRed)) << "red difference";
        EXPECT_TRUE(SameSamples(plainMask, fastMask)) << "skin test";
        OwnedRaster merged(pixels);
        velumo::fast::ToPixels(kernels(), layout, *luma, *blue, *red, pixels.get(), *merged);
        EXPECT_TRUE(SameSamples(plainBgr, ColoursOf(merged, layout))) << "merged pixels";
    }
}

TEST_P(FastStage, SmoothingMatchesThePlainFilterForEveryNarrowWindow) {
    uint32_t seed = 200;
    for (PictureSize size : StageSizes()) {
        for (Content content : {Content::PhotoLuma, Content::Noise, Content::Extremes}) {
            // Three contents per size against a stride that alternates with the seed: photo-like
            // planes get 0 for the first size and 5 for the second, so over the sizes each content
            // meets both strides. The value is taken before seed++ in the next statement.
            const int32_t extra = seed % 2 == 0 ? 0 : 5;
            const OwnedRaster source = Plane(size, extra, content, seed++);
            for (Window window : SmoothingWindows(size)) {
                SCOPED_TRACE(Describe(size) + " content " + std::to_string(static_cast<int>(content)) +
                             " radius " + std::to_string(window.radius) + " strength " +
                             std::to_string(window.strength));
                // Smooth is only meant for narrow windows, so a window outside the range stops the
                // test here instead of giving a misleading difference in samples.
                ASSERT_TRUE(velumo::fast::NarrowSmoothing(window.radius, window.strength));
                OwnedRaster expected(source), actual(source);
                ASSERT_EQ(velumo::LocalStatisticsSmooth(source.get(), expected.get(),
                                                        window.radius, window.strength),
                          StatusOk);
                std::vector<uint32_t> scratch(
                    velumo::fast::SmoothScratchEntries(size.width, window.radius));
                velumo::fast::Smooth(kernels(), *source, *actual, window.radius, window.strength,
                                     scratch.data());
                EXPECT_TRUE(SameSamples(expected, actual));
                EXPECT_TRUE(TailsIntact(actual));
            }
        }
    }
}

// The one-pass kernels slide the columns that their steps take in while
// those lie inside the row, then finish from the slid columns and the
// padding: every width from below the radius to two steps of 16 past it,
// so that each set's last steps fall at every place, and windows that
// reach past both ends of the row.
TEST_P(FastStage, SmoothingMatchesThePlainFilterAtEveryWidthAroundTheRadius) {
    uint32_t seed = 250;
    for (const Window window : {Window{0, 15}, Window{1, 330}, Window{7, 15}, Window{8, 90},
                                Window{17, 510}, Window{128, 266350528}}) {
        for (int32_t width = std::max(window.radius - 2, 1); width <= window.radius + 34; ++width) {
            SCOPED_TRACE("width " + std::to_string(width) + " radius " + std::to_string(window.radius));
            const OwnedRaster source = Plane({width, 4}, 1, Content::Noise, seed++);
            OwnedRaster expected(source), actual(source);
            ASSERT_EQ(velumo::LocalStatisticsSmooth(source.get(), expected.get(), window.radius,
                                                    window.strength),
                      StatusOk);
            std::vector<uint32_t> scratch(velumo::fast::SmoothScratchEntries(width, window.radius));
            velumo::fast::Smooth(kernels(), *source, *actual, window.radius, window.strength,
                                 scratch.data());
            ASSERT_TRUE(SameSamples(expected, actual));
            EXPECT_TRUE(TailsIntact(actual));
        }
    }
}

// The inverse of an odd number modulo 2^32, by Newton steps.
uint32_t OddInverse(uint32_t odd) {
    uint32_t inverse = odd;
    for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
    return inverse;
}

// Pixels with the window sums and squares they are to get.
struct GivenWindows {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> sums, squares;
};

// A row of a two-pass kernel set: the windows through their running totals,
// so each pixel gets its own. Every pixel is compared.
void ExpectSmoothedThroughTotals(const Kernels& kernels, const GivenWindows& given,
                                 const velumo::SmoothConstants& constants) {
    const int32_t side = constants.side;
    const auto width = static_cast<int32_t>(given.pixels.size());
    std::vector<uint32_t> sums(static_cast<std::size_t>(side), 0), squares(sums);
    for (int32_t x = 0; x < width; ++x) {
        sums.push_back(sums[sums.size() - side] + given.sums[x]);
        squares.push_back(squares[squares.size() - side] + given.squares[x]);
    }
    std::vector<uint8_t> expected(given.pixels.size()), actual(given.pixels.size());
    for (int32_t x = 0; x < width; ++x) {
        expected[x] = velumo::rules::Smoothed(given.pixels[x], given.sums[x], given.squares[x], constants);
    }
    kernels.smoothRow(given.pixels.data(), sums.data(), squares.data(), actual.data(), width, constants);
    EXPECT_EQ(expected, actual) << width << " pixels";
}

// A row of a one-pass kernel set, whose windows come from columns that no
// row enters or leaves: all sums equal, and each square column the one that
// its window drops plus the step to the given window, the first ones such
// that pixel 0 gets its own (the side is odd, so it has an inverse modulo
// 2^32). Pixels whose window reaches past the row's end take the last
// column again and fall outside the given windows; the pixels before them
// are compared.
void ExpectSmoothedThroughColumns(const Kernels& kernels, const GivenWindows& given,
                                  const velumo::SmoothConstants& constants) {
    const int32_t side = constants.side;
    const int32_t radius = side / 2;
    const auto width = static_cast<int32_t>(given.pixels.size());
    const auto padded = static_cast<std::size_t>(velumo::SmoothLead(radius) + width + velumo::SmoothTrail(radius));
    std::vector<uint16_t> sums(padded, static_cast<uint16_t>(given.sums[0] / static_cast<uint32_t>(side)));
    std::vector<uint32_t> squares(padded, 0);
    uint32_t* columns = squares.data() + velumo::SmoothLead(radius);
    std::fill(columns, columns + radius + 1, given.squares[0] * OddInverse(static_cast<uint32_t>(side)));
    for (int32_t x = 1; x + radius < width; ++x) {
        columns[x + radius] = columns[std::max(x - radius - 1, 0)] + given.squares[x] - given.squares[x - 1];
    }
    const std::vector<uint8_t> zeros(given.pixels.size(), 0);
    std::vector<uint8_t> actual(given.pixels.size());
    kernels.slideAndSmoothRow(zeros.data(), zeros.data(), given.pixels.data(),
                              sums.data() + velumo::SmoothLead(radius), columns, actual.data(), width, constants);
    const int32_t compared = std::max(width - radius, 0);
    std::vector<uint8_t> expected(given.pixels.begin(), given.pixels.begin() + compared);
    for (int32_t x = 0; x < compared; ++x) {
        expected[x] = velumo::rules::Smoothed(given.pixels[x], given.sums[x], given.squares[x], constants);
    }
    actual.resize(static_cast<std::size_t>(compared));
    EXPECT_EQ(expected, actual) << width << " pixels";
}

// Windows whose gain |p - m| t / (t + noise) lies next to an integer, on
// either side and at every distance the float estimates must tell apart:
// for each magnitude and integer below it, the 64 spreads nearest to the
// one that gives the integer exactly.
TEST_P(FastStage, SmoothingGainsNextToIntegersMatchTheScalarRule) {
    constexpr uint32_t kMean = 128;
    for (const Window window : {Window{1, 1}, Window{80, velumo::SmoothingStrength(1)},
                                Window{80, velumo::SmoothingStrength(10)}, Window{128, 510}}) {
        SCOPED_TRACE("radius " + std::to_string(window.radius) + " strength " +
                     std::to_string(window.strength));
        const int32_t side = 2 * window.radius + 1;
        const int32_t count = side * side;
        const double noise = static_cast<double>(count) * window.strength;
        const velumo::SmoothConstants constants{side, count, velumo::RaisedReciprocal(count),
                                                noise, static_cast<float>(noise)};
        const uint32_t sum = kMean * static_cast<uint32_t>(count);
        GivenWindows given;
        for (uint32_t magnitude = 1; magnitude < 128; ++magnitude) {
            for (uint32_t k = 1; k < magnitude; ++k) {
                const double exact = k * noise / (magnitude - k);
                if (exact > double{1u << 30}) continue;
                for (int64_t spread = static_cast<int64_t>(exact) - 32;
                     spread < static_cast<int64_t>(exact) + 32; ++spread) {
                    if (spread < 0) continue;
                    given.pixels.push_back(static_cast<uint8_t>(kMean + (k % 2 == 0 ? magnitude : -magnitude)));
                    given.sums.push_back(sum);
                    given.squares.push_back(static_cast<uint32_t>(spread) + kMean * sum);
                }
            }
        }
        if (kernels().slideAndSmoothRow != nullptr) {
            ExpectSmoothedThroughColumns(kernels(), given, constants);
        } else {
            ExpectSmoothedThroughTotals(kernels(), given, constants);
        }
    }
}

TEST_P(FastStage, SharpeningMatchesThePlainFilter) {
    uint32_t seed = 300;
    for (PictureSize size : StageSizes()) {
        for (Content content : {Content::PhotoLuma, Content::Noise, Content::Extremes}) {
            SCOPED_TRACE(Describe(size) + " content " + std::to_string(static_cast<int>(content)));
            // The seed starts at 300 and advances once per content, so photo-like planes have no
            // extra stride, noise has 1 and extremes have 2, for every size.
            const OwnedRaster source = Plane(size, seed % 3, content, seed);
            ++seed;
            OwnedRaster expected(source), actual(source);
            velumo::DiagonalSharpen(source.get(), expected.get());
            velumo::fast::Sharpen(kernels(), *source, *actual);
            EXPECT_TRUE(SameSamples(expected, actual));
            EXPECT_TRUE(TailsIntact(actual));
        }
    }
}

TEST_P(FastStage, BoxBlurMatchesThePlainFilterUpToTheWidestNarrowWindow) {
    uint32_t seed = 400;
    // Inverts side = 2 * radius + 1 to get the largest radius whose side stays within the limit.
    const int32_t widest = (velumo::kNarrowBlurSide - 1) / 2;
    for (PictureSize size : StageSizes()) {
        const int32_t own = velumo::MaskBlurRadius(size.width, size.height);
        for (Content content : {Content::Noise, Content::Extremes}) {
            const OwnedRaster source = Plane(size, seed % 2 == 0 ? 0 : 2, content, seed);
            ++seed;
            for (int32_t radius : {1, 2, 3, 7, 40, own, widest}) {
                // The pipeline's own radius is below 1 for small pictures. Such a radius is not a
                // narrow blur, so without this skip the assertion below would end the test at the
                // first small size.
                if (radius < 1) continue;
                SCOPED_TRACE(Describe(size) + " radius " + std::to_string(radius));
                ASSERT_TRUE(velumo::fast::NarrowBlur(radius));
                OwnedRaster expected(source), actual(source);
                ASSERT_EQ(velumo::BoxBlur(source.get(), expected.get(), radius, 0), StatusOk);
                std::vector<uint32_t> scratch(velumo::fast::BlurScratchEntries(size.width, radius));
                velumo::fast::Blur(kernels(), *source, *actual, radius, scratch.data());
                EXPECT_TRUE(SameSamples(expected, actual));
                EXPECT_TRUE(TailsIntact(actual));
            }
        }
    }
}

// Masks of 25 and 255 alone, blurred by counts where the set has count
// kernels and the window fewer than 256 rows (radius up to 127), by sums
// beyond: skin everywhere, nowhere, in noise and in blocks. The tall
// narrow plane fills column counts of 255 in every build.
TEST_P(FastStage, MaskBlurByCountsMatchesThePlainFilter) {
    std::vector<PictureSize> sizes = StageSizes();
    sizes.push_back({35, 300});
    uint32_t seed = 450;
    for (PictureSize size : sizes) {
        for (int32_t fill = 0; fill < 4; ++fill) {
            OwnedRaster mask(size.width, size.height, 1, fill);
            mask.FillRandom(seed++, 0, 1);
            for (int32_t y = 0; y < size.height; ++y) {
                for (int32_t x = 0; x < size.width; ++x) {
                    const bool skin = fill == 0 ? true : fill == 1 ? false : fill == 2 ? mask.row(y)[x] == 1
                                                                                  : (x / 7 + y / 5) % 2 == 0;
                    mask.row(y)[x] = skin ? velumo::rules::kSkin : velumo::rules::kNotSkin;
                }
            }
            for (int32_t radius : {1, 2, 5, 40, 126, 127, 128, 300}) {
                SCOPED_TRACE(Describe(size) + " fill " + std::to_string(fill) + " radius " +
                             std::to_string(radius));
                OwnedRaster expected(mask), actual(mask);
                ASSERT_EQ(velumo::BoxBlur(mask.get(), expected.get(), radius, 0), StatusOk);
                std::vector<uint32_t> scratch(velumo::fast::BlurScratchEntries(size.width, radius));
                velumo::fast::Blur(kernels(), *mask, *actual, radius, scratch.data(), /*skinMask=*/true);
                EXPECT_TRUE(SameSamples(expected, actual));
                EXPECT_TRUE(TailsIntact(actual));
            }
        }
    }
}

// The count kernel's quotient for every skin count K from none to the whole
// window, of every window the counts serve: a row whose windows hold
// 0, 1, ..., count skin samples in turn, its running totals wrapping
// modulo 2^16 as the slide leaves them.
TEST_P(FastStage, CountBlurIsExactForEverySkinCountOfEveryCountedWindow) {
    ASSERT_NE(kernels().countBlurRow, nullptr);
    for (int32_t side = 3; side <= velumo::kCountedBlurSide; side += 2) {
        const int32_t count = side * side;
        const velumo::BlurConstants constants{side, count, static_cast<uint32_t>(count - 1) / 2,
                                              velumo::RaisedReciprocal(count)};
        const int32_t width = count + 1;
        std::vector<uint16_t> prefix(static_cast<std::size_t>(width + side), 0);
        for (int32_t x = 0; x < width; ++x) {
            prefix[static_cast<std::size_t>(x + side)] =
                static_cast<uint16_t>(prefix[static_cast<std::size_t>(x)] + x);
        }
        std::vector<uint8_t> blurred(static_cast<std::size_t>(width));
        kernels().countBlurRow(prefix.data(), blurred.data(), width, constants);
        for (int32_t skin = 0; skin < width; ++skin) {
            const int32_t exact = velumo::rules::kNotSkin +
                                  (static_cast<int32_t>(velumo::rules::kSkinStep) * skin + (count - 1) / 2) / count;
            ASSERT_EQ(blurred[static_cast<std::size_t>(skin)], exact) << skin << " of " << count;
        }
    }
}

TEST_P(FastStage, BlendMatchesThePlainOperationForEveryWeight) {
    uint32_t seed = 500;
    for (PictureSize size : PixelSizes()) {
        OwnedRaster original(size.width, size.height, 3, 1);
        OwnedRaster processed(size.width, size.height, 3, 2);
        OwnedRaster mask = Plane(size, 3, Content::Noise, seed++);
        original.FillRandom(seed++);
        processed.FillRandom(seed++);
        // Weights 255 and 0 both occur, whatever the random draw.
        mask.row(0)[0] = 255;
        mask.row(size.height - 1)[size.width - 1] = 0;
        OwnedRaster expected(processed);
        velumo::BlendByMask(original.get(), expected.get(), mask.get());
        for (velumo::PixelLayout layout : kLayouts) {
            SCOPED_TRACE(Describe(layout) + " " + Describe(size));
            // Other fourth bytes in each: the processed ones stay.
            const OwnedRaster from = InLayout(original, layout, seed, 1);
            const OwnedRaster before = InLayout(processed, layout, seed + 1, 2);
            OwnedRaster actual(before);
            velumo::fast::Blend(kernels(), layout, *from, *actual, *mask);
            EXPECT_TRUE(SameSamples(expected, ColoursOf(actual, layout)));
            EXPECT_TRUE(SameFourthBytes(before, actual));
            EXPECT_TRUE(TailsIntact(actual));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastStage, testing::ValuesIn(BuiltKernelSets()), KernelSetName);

// Windows whose sums would leave 32 bits, or whose gain divisor would leave
// the range where a double quotient is exact, are not taken by the fast
// stages: the pipeline hands them to the plain filters.
TEST(NarrowWindows, EndWhereTheFastArithmeticStopsBeingExact) {
    using velumo::fast::NarrowBlur;
    using velumo::fast::NarrowSmoothing;
    // Radius 128 is the last whose sum of squares fits in 32 bits: 257^2 * 255^2 = 4294836225 is
    // below 2^32 = 4294967296, while 259^2 * 255^2 = 4361942025 is not.
    EXPECT_TRUE(NarrowSmoothing(128, 510));
    EXPECT_FALSE(NarrowSmoothing(129, 15));
    EXPECT_TRUE(NarrowSmoothing(128, 266350528));  // 257^2 * strength just below 2^44
    EXPECT_FALSE(NarrowSmoothing(128, 266350529));
    // A small window admits any strength: 121 * 2147483647 is about 2.6 * 10^11, far below 2^44.
    EXPECT_TRUE(NarrowSmoothing(5, std::numeric_limits<int32_t>::max()));
    EXPECT_TRUE(NarrowBlur(1444));
    EXPECT_FALSE(NarrowBlur(1445));
    // Radius 0 is not a narrow blur, so a caller has to deal with the case of no blur before
    // calling Blur.
    EXPECT_FALSE(NarrowBlur(0));
}

// The float estimate of a window mean must land on the floored quotient for
// every window count the fast filters take, next to every multiple of the
// count, where an estimate that rounds the wrong way shows.
TEST(FlooredQuotient, IsExactNextToEveryMultipleOfEveryNarrowCount) {
    // A window's side is always odd, so the step of 2 visits every count that a radius can give.
    for (uint32_t side = 1; side <= static_cast<uint32_t>(velumo::kNarrowBlurSide); side += 2) {
        const uint32_t count = side * side;
        const float reciprocal = velumo::RaisedReciprocal(static_cast<int32_t>(count));
        for (uint32_t quotient = 0; quotient < 256; ++quotient) {
            // The smallest, the largest and a middle value for each quotient. With count 9 and
            // quotient 2 they are 18, 26 and 22: an estimate that falls short turns 18 into 1, and
            // one that overshoots turns 26 into 3.
            for (uint32_t value : {quotient * count, quotient * count + count - 1,
                                   quotient * count + count / 2}) {
                // An ASSERT, so that a wrong estimate stops at the first value instead of
                // reporting up to hundreds of thousands of them.
                ASSERT_EQ(velumo::rules::FlooredQuotient(value, count, reciprocal), value / count)
                    << value << " / " << count;
            }
        }
    }
}

}  // namespace
