// The region weight: the table-driven plane against the per-pixel rule,
// the bounds that the rule promises, and the boxes that are refused.
#include "face_pictures.h"
#include "faces/region.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using faces::FaceBox;

// The plane over the whole picture.
std::vector<uint8_t> WeightPlane(int32_t width, int32_t height, std::span<const FaceBox> boxes, int32_t padding = 0) {
    FacePicture plane(width, height, 1, padding);
    EXPECT_EQ(faces::BuildRegionWeight(boxes, faces::RegionWindow{0, 0, width, height}, &plane.raster), StatusOk);
    return plane.bytes;
}

// Boxes anywhere on or partly off the picture, of any size up to twice it.
std::vector<FaceBox> RandomBoxes(int32_t width, int32_t height, int count, std::mt19937& random) {
    std::vector<FaceBox> boxes;
    while (int(boxes.size()) < count) {
        const int32_t w = 1 + int32_t(random() % uint32_t(2 * width));
        const int32_t h = 1 + int32_t(random() % uint32_t(2 * height));
        const int32_t x = int32_t(random() % uint32_t(width + w - 1)) - w + 1;
        const int32_t y = int32_t(random() % uint32_t(height + h - 1)) - h + 1;
        boxes.push_back(FaceBox{x, y, w, h});
    }
    return boxes;
}

TEST(RegionWeight, PlaneMatchesThePerPixelRuleOnManySizesAndLayouts) {
    std::mt19937 random(25);
    for (int round = 0; round < 60; ++round) {
        const int32_t width = 1 + int32_t(random() % 97), height = 1 + int32_t(random() % 83);
        const int32_t padding = int32_t(random() % 3) * 4;
        const std::vector<FaceBox> boxes = RandomBoxes(width, height, 1 + round % 5, random);
        ASSERT_EQ(faces::BoxesProblem(width, height, boxes), "");
        const std::vector<uint8_t> plane = WeightPlane(width, height, boxes, padding);
        const int32_t stride = (width + 3) / 4 * 4 + padding;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(plane[std::size_t(y) * stride + x], ReferenceWeight(boxes, x, y))
                    << "round " << round << " at " << x << "," << y;
            }
            for (int32_t x = width; x < stride; ++x) ASSERT_EQ(plane[std::size_t(y) * stride + x], 0) << "row tail";
        }
        // The boxes' window holds every weight above 0, and a plane over it
        // alone holds the same weights.
        const faces::RegionWindow window = faces::WindowOf(boxes, width, height);
        FacePicture windowPlane(window.width, window.height, 1);
        ASSERT_EQ(faces::BuildRegionWeight(boxes, window, &windowPlane.raster), StatusOk);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool inWindow = x >= window.x && x < window.x + window.width && y >= window.y &&
                                      y < window.y + window.height;
                const uint8_t expected = ReferenceWeight(boxes, x, y);
                if (inWindow) {
                    ASSERT_EQ(*windowPlane.At(x - window.x, y - window.y), expected) << "round " << round;
                } else {
                    ASSERT_EQ(expected, 0) << "round " << round << " outside the window at " << x << "," << y;
                }
            }
        }
    }
}

// The plane over the whole picture against the per-pixel rule, each box's
// weight scaled by its strength (none: 255).
void ExpectPlaneOfTheRule(int32_t width, int32_t height, std::span<const FaceBox> boxes,
                          std::span<const int32_t> strengths = {}) {
    FacePicture plane(width, height, 1);
    ASSERT_EQ(faces::BuildRegionWeight(boxes, strengths, faces::RegionWindow{0, 0, width, height}, &plane.raster),
              StatusOk);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t expected = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const int32_t strength = strengths.empty() ? 255 : strengths[i];
                const int32_t scaled = (faces::BoxWeightAt(boxes[i], x, y) * strength + 127) / 255;
                expected = std::max(expected, static_cast<uint8_t>(scaled));
            }
            ASSERT_EQ(*plane.At(x, y), expected) << faces::BoxText(boxes[0]) << " at " << x << "," << y;
        }
    }
}

// Large boxes, whose rows reach far to either side, and boxes cut by each
// edge of the picture, so that a row's span of weights starts or ends at
// the picture's edge or holds no centre column.
TEST(RegionWeight, PlaneMatchesTheRuleForLargeBoxesAndBoxesCutByTheEdges) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<FaceBox> boxes;
    };
    const std::vector<Case> cases = {
        {"large, in the middle", 1400, 1700, {{500, 400, 400, 300}}},
        {"wider than tall", 1300, 600, {{300, 100, 700, 120}}},
        {"taller than wide", 400, 1500, {{150, 100, 60, 420}}},
        {"centre left of the picture", 500, 400, {{-150, 50, 200, 160}}},
        {"centre right of the picture", 500, 400, {{420, 50, 200, 160}}},
        {"cut at the top", 500, 400, {{100, -120, 200, 160}}},
        {"neck past the bottom", 500, 300, {{150, 150, 200, 160}}},
        {"reach wider than the picture", 300, 500, {{-200, 50, 700, 200}}},
        {"overlapping, of other sizes", 900, 900, {{100, 100, 300, 300}, {250, 200, 120, 90}, {600, 50, 41, 39}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(faces::BoxesProblem(c.width, c.height, c.boxes), "");
        ExpectPlaneOfTheRule(c.width, c.height, c.boxes);
    }
}

// Faded faces: each box's weight scaled by its own strength, the largest
// taken where they overlap.
TEST(RegionWeight, ScaledPlaneMatchesTheScaledRule) {
    const std::vector<FaceBox> boxes = {{40, 30, 90, 80}, {100, 60, 70, 70}};
    const std::vector<std::vector<int32_t>> strengths = {{0, 0}, {1, 254}, {128, 255}, {255, 17}, {255, 255}};
    for (const std::vector<int32_t>& pair : strengths) {
        SCOPED_TRACE(std::to_string(pair[0]) + "," + std::to_string(pair[1]));
        ExpectPlaneOfTheRule(260, 330, boxes, pair);
    }
}

TEST(RegionWeight, FullInTheMiddleHalfAndNoneOutsideTheBoundsForEveryBoxShape) {
    // Sizes odd and even, small and large, tall and wide.
    const std::vector<FaceBox> shapes = {{0, 0, 1, 1},   {0, 0, 2, 3},    {0, 0, 7, 5},     {0, 0, 80, 80},
                                         {0, 0, 151, 150}, {0, 0, 64, 200}, {0, 0, 300, 41}, {0, 0, 999, 1001}};
    for (FaceBox box : shapes) {
        box.x = box.width;
        box.y = box.height;
        const int32_t width = 4 * box.width, height = 5 * box.height;
        const std::vector<uint8_t> plane = WeightPlane(width, height, std::span(&box, 1));
        const int32_t stride = (width + 3) / 4 * 4;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t weight = plane[std::size_t(y) * stride + x];
                if (OutsideBounds(box, x, y)) {
                    ASSERT_EQ(weight, 0) << faces::BoxText(box) << " at " << x << "," << y;
                }
                if (InMiddleHalf(box, x, y)) {
                    ASSERT_EQ(weight, 255) << faces::BoxText(box) << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(RegionWeight, FallsOffSoftlyFromFaceAndNeck) {
    const FaceBox box{100, 100, 100, 100};
    auto at = [&](int32_t x, int32_t y) { return faces::BoxWeightAt(box, x, y); };
    // Across the face's edge and down the neck, the weight falls step by
    // step rather than jumping from 255 to 0.
    int steps = 0;
    for (int32_t x = 150; x < 250; ++x) {
        EXPECT_LE(at(x + 1, 150), at(x, 150)) << x;
        steps += at(x, 150) != 0 && at(x, 150) != 255;
        EXPECT_LE(std::abs(at(x + 1, 150) - at(x, 150)), 16) << x;
    }
    EXPECT_GT(steps, 20);
    for (int32_t y = 150; y < 350; ++y) {
        EXPECT_LE(at(150, y + 1), at(150, y)) << y;
        EXPECT_LE(std::abs(at(150, y + 1) - at(150, y)), 16) << y;
    }
    // The neck: full well below the chin on the centre line, none beside it.
    EXPECT_EQ(at(150, 270), 255);
    EXPECT_EQ(at(80, 270), 0);
}

TEST(RegionWeight, OverlappingBoxesTakeTheLargerWeight) {
    const std::vector<FaceBox> boxes = {{10, 10, 40, 40}, {30, 20, 40, 40}, {30, 20, 40, 40}};
    const std::vector<uint8_t> plane = WeightPlane(120, 160, boxes);
    for (int32_t y = 0; y < 160; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
            const uint8_t larger = std::max(faces::BoxWeightAt(boxes[0], x, y), faces::BoxWeightAt(boxes[1], x, y));
            ASSERT_EQ(plane[std::size_t(y) * 120 + x], larger) << x << "," << y;
        }
    }
}

TEST(RegionWeight, NoBoxesGiveAZeroPlane) {
    const std::vector<uint8_t> plane = WeightPlane(33, 17, {});
    EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), std::ptrdiff_t(plane.size()));
}

TEST(FaceBoxes, RefusedWithAReasonOrTaken) {
    struct Case {
        std::vector<FaceBox> boxes;
        const char* problem;  // a part of the message, or "" when taken
    };
    const std::vector<Case> cases = {
        {{{0, 0, 10, 10}}, ""},
        {{{-5, -5, 10, 10}}, ""},                 // partly outside: cut at the edges
        {{{-100, -100, 500, 500}}, ""},           // larger than the picture
        {{{0, 0, 10, 10}, {2, 2, 10, 10}}, ""},   // overlapping
        {{{0, 0, 0, 10}}, "has no area"},
        {{{0, 0, 10, -1}}, "has no area"},
        {{{0, 0, faces::kMaxFaceSide + 1, 10}}, "larger than 32768"},
        {{{100, 0, 10, 10}}, "lies outside the 100x50 picture"},
        {{{-10, 0, 10, 10}}, "lies outside"},
        {{{0, 50, 10, 10}}, "lies outside"},
        {{{INT32_MAX, INT32_MAX, 10, 10}}, "lies outside"},
        {{{INT32_MIN, 0, faces::kMaxFaceSide, 10}}, "lies outside"},
        {std::vector<FaceBox>(faces::kMaxFaces, FaceBox{0, 0, 10, 10}), ""},
        {std::vector<FaceBox>(1000, FaceBox{0, 0, 10, 10}), "1000 face boxes, more than 256"},
    };
    for (const Case& c : cases) {
        const std::string problem = faces::BoxesProblem(100, 50, c.boxes);
        if (*c.problem == 0) {
            EXPECT_EQ(problem, "") << faces::BoxText(c.boxes[0]);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

}  // namespace
