// The face-aware retouch against its plain form: the default retouch and
// the input mixed sample by sample through the per-pixel weight, in every
// layout, at many sizes and strides; and its checks.
#include "face_pictures.h"
#include "faces/face_retouch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using faces::FaceBox;
using velumo::PixelLayout;

constexpr PixelLayout kLayouts[] = {PixelLayout::Bgr, PixelLayout::Rgb, PixelLayout::Bgrx, PixelLayout::Rgbx};

FacePicture DefaultRetouch(const FacePicture& input, PixelLayout layout) {
    FacePicture out(input.raster.width, input.raster.height, input.raster.channels);
    EXPECT_EQ(velumo::RetouchPixels(&input.raster, &out.raster, layout, 8, 0, 5, 1), StatusOk);
    return out;
}

// Every sample as the plain rule gives it, and the row tails untouched.
void ExpectPlainResult(const FacePicture& input, const FacePicture& retouched, const FacePicture& result,
                       std::span<const FaceBox> boxes, const std::vector<uint8_t>& tailsBefore) {
    const Raster& r = input.raster;
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            const uint8_t weight = ReferenceWeight(boxes, x, y);
            for (int32_t c = 0; c < r.channels; ++c) {
                const uint8_t expected =
                    c == 3 ? input.At(x, y)[3] : ReferenceMix(input.At(x, y)[c], retouched.At(x, y)[c], weight);
                ASSERT_EQ(result.At(x, y)[c], expected) << x << "," << y << " channel " << c << " weight " << int(weight);
            }
        }
        const std::size_t tail = std::size_t(y) * result.raster.stride + std::size_t(r.width) * r.channels;
        for (std::size_t i = tail; i < std::size_t(y + 1) * result.raster.stride && i < result.bytes.size(); ++i) {
            ASSERT_EQ(result.bytes[i], tailsBefore[i]) << "row tail of row " << y;
        }
    }
}

std::vector<FaceBox> BoxesIn(int32_t width, int32_t height, int count, std::mt19937& random) {
    std::vector<FaceBox> boxes;
    for (int i = 0; i < count; ++i) {
        const int32_t w = 1 + int32_t(random() % uint32_t(width)), h = 1 + int32_t(random() % uint32_t(height));
        boxes.push_back(FaceBox{int32_t(random() % uint32_t(width)) - w / 2, int32_t(random() % uint32_t(height)) - h / 2, w, h});
    }
    return boxes;
}

TEST(FaceRetouch, MatchesThePlainMixInEveryLayoutSizeAndStride) {
    std::mt19937 random(2025);
    for (int round = 0; round < 24; ++round) {
        const PixelLayout layout = kLayouts[round % 4];
        const int32_t channels = velumo::ChannelsOf(layout);
        const int32_t width = 1 + int32_t(random() % 140), height = 1 + int32_t(random() % 120);
        const FacePicture input = RandomPicture(width, height, channels, 7 * round, int32_t(round % 3) * 4);
        const std::vector<FaceBox> boxes = BoxesIn(width, height, round % 4, random);
        FacePicture result = RandomPicture(width, height, channels, 11 * round + 1, int32_t(round % 2) * 8);
        const std::vector<uint8_t> before = result.bytes;
        ASSERT_EQ(faces::RetouchFaces(&input.raster, &result.raster, layout, 8, 0, 5, 1, boxes), StatusOk);
        ExpectPlainResult(input, DefaultRetouch(input, layout), result, boxes, before);
    }
}

TEST(FaceRetouch, PortraitKeepsTheDefaultRetouchInTheFaceAndTheInputAway) {
    for (PixelLayout layout : kLayouts) {
        const FacePicture input = SamplePortrait(layout);
        const FacePicture retouched = DefaultRetouch(input, layout);
        FacePicture result(input.raster.width, input.raster.height, input.raster.channels);
        const std::vector<uint8_t> before = result.bytes;
        ASSERT_EQ(faces::RetouchFaces(&input.raster, &result.raster, layout, 8, 0, 5, 0, std::span(&kPortraitFace, 1)),
                  StatusOk);
        ExpectPlainResult(input, retouched, result, std::span(&kPortraitFace, 1), before);
        // Both sides of the rule are met, and the picture is neither.
        EXPECT_NE(result.bytes, input.bytes);
        EXPECT_NE(result.bytes, retouched.bytes);
    }
}

TEST(FaceRetouch, NoBoxesGiveTheInputsPixels) {
    const FacePicture input = RandomPicture(64, 48, 3, 5);
    FacePicture result(64, 48, 3);
    ASSERT_EQ(faces::RetouchFaces(&input.raster, &result.raster, PixelLayout::Bgr, 8, 0, 5, 1, {}), StatusOk);
    for (int32_t y = 0; y < 48; ++y) {
        ASSERT_TRUE(std::equal(input.At(0, y), input.At(0, y) + 64 * 3, result.At(0, y))) << y;
    }
}

TEST(FaceRetouch, InPlaceGivesTheBytesOfSeparateBuffers) {
    const std::vector<FaceBox> boxes = {{20, 10, 30, 30}};
    const FacePicture input = RandomPicture(90, 70, 4, 9);
    FacePicture separate(90, 70, 4);
    ASSERT_EQ(faces::RetouchFaces(&input.raster, &separate.raster, PixelLayout::Bgrx, 5, 1, 3, 1, boxes), StatusOk);
    FacePicture inPlace = input;
    ASSERT_EQ(faces::RetouchFaces(&inPlace.raster, &inPlace.raster, PixelLayout::Bgrx, 5, 1, 3, 1, boxes), StatusOk);
    for (int32_t y = 0; y < 70; ++y) ASSERT_TRUE(std::equal(separate.At(0, y), separate.At(0, y) + 360, inPlace.At(0, y))) << y;
}

TEST(FaceRetouch, ChecksComeFirstAndWriteNothing) {
    FacePicture input = RandomPicture(40, 30, 3, 1);
    const std::vector<FaceBox> good = {{5, 5, 10, 10}};
    const std::vector<FaceBox> outside = {{50, 5, 10, 10}};
    const std::vector<FaceBox> tooMany(faces::kMaxFaces + 1, FaceBox{5, 5, 10, 10});
    FacePicture narrower(39, 30, 3);
    FacePicture fourChannels(40, 30, 4);
    Raster noPixels = input.raster;
    noPixels.data = nullptr;
    struct Case {
        const char* name;
        const Raster* source;
        std::span<const FaceBox> boxes;
        int32_t smooth;
        PixelLayout layout;
        Status expected;
    };
    FacePicture out(40, 30, 3);
    const std::vector<Case> cases = {
        {"null source", nullptr, good, 8, PixelLayout::Bgr, StatusNullArgument},
        {"null pixels", &noPixels, good, 8, PixelLayout::Bgr, StatusNullArgument},
        {"box outside", &input.raster, outside, 8, PixelLayout::Bgr, StatusOutOfRange},
        {"too many boxes", &input.raster, tooMany, 8, PixelLayout::Bgr, StatusOutOfRange},
        {"level", &input.raster, good, 11, PixelLayout::Bgr, StatusOutOfRange},
        {"sizes", &narrower.raster, good, 8, PixelLayout::Bgr, StatusMismatch},
        {"layout", &input.raster, good, 8, PixelLayout::Bgrx, StatusUnsupported},
        {"layout code", &input.raster, good, 8, static_cast<PixelLayout>(7), StatusOutOfRange},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = out.bytes;
        EXPECT_EQ(faces::RetouchFaces(c.source, &out.raster, c.layout, c.smooth, 0, 5, 1, c.boxes), c.expected) << c.name;
        EXPECT_EQ(out.bytes, before) << c.name;
    }
    EXPECT_EQ(faces::KeepRetouchInFaces(&input.raster, &fourChannels.raster, PixelLayout::Bgr, good), StatusMismatch);
    EXPECT_EQ(faces::KeepRetouchInFaces(&input.raster, &out.raster, PixelLayout::Rgbx, good), StatusUnsupported);
    EXPECT_EQ(faces::KeepRetouchInFaces(&input.raster, nullptr, PixelLayout::Bgr, good), StatusNullArgument);
}

}  // namespace
