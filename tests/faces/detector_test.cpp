// Finding faces: the sample portrait's one face in every layout, size and
// stride, nothing where there is no face, the decimated grey copy, and the
// checks.
#include "face_pictures.h"
#include "faces/detector.h"
#include "faces/grey_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using faces::FaceBox;
using velumo::PixelLayout;

std::vector<FaceBox> Find(const FacePicture& picture, PixelLayout layout, int32_t longSide = faces::kStillLongSide) {
    std::vector<FaceBox> boxes;
    EXPECT_EQ(faces::FindFaces(&picture.raster, layout, longSide, boxes), StatusOk);
    return boxes;
}

// The share of the smaller box that the two have in common.
double Overlap(const FaceBox& a, const FaceBox& b) {
    const int64_t w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int64_t h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const double smaller = std::min(double(a.width) * a.height, double(b.width) * b.height);
    return w <= 0 || h <= 0 ? 0 : double(w * h) / smaller;
}

// Each pixel repeated factor times across and down.
FacePicture Enlarged(const FacePicture& picture, int32_t factor) {
    const Raster& r = picture.raster;
    FacePicture large(r.width * factor, r.height * factor, r.channels);
    for (int32_t y = 0; y < large.raster.height; ++y) {
        for (int32_t x = 0; x < large.raster.width; ++x) {
            std::copy_n(picture.At(x / factor, y / factor), r.channels, large.At(x, y));
        }
    }
    return large;
}

TEST(FindFaces, PortraitsOneFaceInEveryLayoutAndStride) {
    const std::vector<FaceBox> bgr = Find(SamplePortrait(PixelLayout::Bgr), PixelLayout::Bgr);
    ASSERT_EQ(bgr.size(), 1u);
    EXPECT_GT(Overlap(bgr[0], kPortraitFace), 0.8) << faces::BoxText(bgr[0]);
    for (PixelLayout layout : {PixelLayout::Rgb, PixelLayout::Bgrx, PixelLayout::Rgbx}) {
        EXPECT_EQ(Find(SamplePortrait(layout), layout), bgr) << int(layout);
    }
    const FacePicture portrait = SamplePortrait(PixelLayout::Bgr);
    FacePicture padded(portrait.raster.width, portrait.raster.height, 3, 12);
    for (int32_t y = 0; y < portrait.raster.height; ++y) {
        std::copy_n(portrait.At(0, y), portrait.raster.width * 3, padded.At(0, y));
    }
    EXPECT_EQ(Find(padded, PixelLayout::Bgr), bgr);
}

TEST(FindFaces, BoxesAreInThePicturesOwnPixelsAtEveryScale) {
    const FacePicture portrait = SamplePortrait(PixelLayout::Bgr);
    struct Case {
        int32_t factor;
        int32_t longSide;
    };
    for (const Case c : {Case{1, 640}, Case{1, 400}, Case{3, 960}, Case{4, 960}}) {
        const FacePicture picture = c.factor == 1 ? portrait : Enlarged(portrait, c.factor);
        const std::vector<FaceBox> boxes = Find(picture, PixelLayout::Bgr, c.longSide);
        ASSERT_EQ(boxes.size(), 1u) << c.factor << " " << c.longSide;
        const FaceBox expected{kPortraitFace.x * c.factor, kPortraitFace.y * c.factor, kPortraitFace.width * c.factor,
                               kPortraitFace.height * c.factor};
        EXPECT_GT(Overlap(boxes[0], expected), 0.7) << faces::BoxText(boxes[0]) << " at " << c.factor;
    }
}

TEST(FindFaces, NoFaceWhereThereIsNone) {
    struct Case {
        const char* name;
        FacePicture picture;
    };
    FacePicture grey(640, 480, 3);
    std::fill(grey.bytes.begin(), grey.bytes.end(), 128);
    FacePicture gradient(500, 700, 3);
    for (int32_t y = 0; y < 700; ++y) {
        for (int32_t x = 0; x < 500; ++x) {
            uint8_t* p = gradient.At(x, y);
            p[0] = uint8_t(x / 2), p[1] = uint8_t(y / 3), p[2] = uint8_t((x + y) / 5);
        }
    }
    const FacePicture portrait = SamplePortrait(PixelLayout::Bgr);
    // The portrait's face cut down below the detector's window.
    FacePicture small(79, 533, 3);
    for (int32_t y = 0; y < 533; ++y) std::copy_n(portrait.At(300, y), 79 * 3, small.At(0, y));
    const std::vector<Case> cases = {{"grey", grey},         {"gradient", gradient}, {"one pixel", FacePicture(1, 1, 3)},
                                     {"narrow strip", small}, {"empty", FacePicture(0, 0, 3)}};
    for (const Case& c : cases) EXPECT_EQ(Find(c.picture, PixelLayout::Bgr), std::vector<FaceBox>()) << c.name;
}

TEST(FindFaces, ChecksTheirArguments) {
    const FacePicture picture = RandomPicture(100, 100, 3, 3);
    Raster noPixels = picture.raster;
    noPixels.data = nullptr;
    std::vector<FaceBox> boxes{FaceBox{1, 2, 3, 4}};
    struct Case {
        const Raster* picture;
        PixelLayout layout;
        int32_t longSide;
        Status expected;
    };
    for (const Case c : {Case{nullptr, PixelLayout::Bgr, 960, StatusNullArgument},
                         Case{&noPixels, PixelLayout::Bgr, 960, StatusNullArgument},
                         Case{&picture.raster, static_cast<PixelLayout>(-1), 960, StatusOutOfRange},
                         Case{&picture.raster, PixelLayout::Rgbx, 960, StatusUnsupported},
                         Case{&picture.raster, PixelLayout::Bgr, faces::kMinLongSide - 1, StatusOutOfRange},
                         Case{&picture.raster, PixelLayout::Bgr, faces::kMaxLongSide + 1, StatusOutOfRange}}) {
        EXPECT_EQ(faces::FindFaces(c.picture, c.layout, c.longSide, boxes), c.expected);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST(GreyCopy, AveragesWholeBlocksAtTheMappedPlaces) {
    // 10 x 4 pixels to a long side of 4: k = 2, blocks start at 0, 2, 5, 7.
    const FacePicture picture = RandomPicture(10, 4, 3, 17);
    const faces::GreyCopy copy = faces::DecimatedGrey(picture.raster, PixelLayout::Bgr, 4);
    ASSERT_EQ(copy.width, 4);
    ASSERT_EQ(copy.height, 1);
    const int32_t starts[] = {0, 2, 5, 7};
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = starts[i]; x < starts[i] + 2; ++x) {
                const uint8_t* p = picture.At(x, y);
                sum += 29u * p[0] + 150u * p[1] + 77u * p[2];
            }
        }
        EXPECT_EQ(copy.pixels[std::size_t(i)], (sum + 512) / 1024) << i;
    }
    // A box of the copy, back in the picture's pixels and cut to it.
    EXPECT_EQ(faces::BoxInPicture(copy, 1, 0, 2, 0, 10, 4), (FaceBox{2, 0, 5, 2}));
    EXPECT_EQ(faces::BoxInPicture(copy, -2, -1, 5, 3, 10, 4), (FaceBox{0, 0, 10, 4}));
    // A picture within the long side is copied at its own size.
    EXPECT_EQ(faces::DecimatedGrey(picture.raster, PixelLayout::Bgr, 960).width, 10);
}

}  // namespace
