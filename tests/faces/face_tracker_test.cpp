// Faces through a video: a pan across the sample portrait gives boxes that
// move smoothly; detections are glided to, lost faces held, then faded;
// the faded weight's mix against the plain per-pixel rule; the settings'
// and strengths' checks.
#include "face_pictures.h"
#include "faces/background_search.h"
#include "faces/face_retouch.h"
#include "faces/face_tracker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using faces::FaceBox;
using faces::FaceTracker;
using faces::TrackedFace;
using faces::TrackerSettings;
using velumo::PixelLayout;

constexpr PixelLayout kLayouts[] = {PixelLayout::Bgr, PixelLayout::Rgb, PixelLayout::Bgrx, PixelLayout::Rgbx};

// The frame of a camera that looks at the picture from (left, top).
Raster CropOf(FacePicture& picture, int32_t left, int32_t top, int32_t width, int32_t height) {
    Raster crop = picture.raster;
    crop.data = picture.bytes.data() + std::size_t(top) * crop.stride + std::size_t(left) * crop.channels;
    crop.width = width;
    crop.height = height;
    return crop;
}

TEST(FaceTracker, PanAcrossThePortraitMovesTheBoxSmoothly) {
    FacePicture portrait = SamplePortrait(PixelLayout::Bgr);
    // The face moves 3 pixels left and 1 up on every frame.
    constexpr int32_t kSpeedX = 3, kSpeedY = 1, kFrames = 60;
    FaceTracker tracker;
    faces::FaceDetector detector;
    std::vector<FaceBox> boxes;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        const Raster crop = CropOf(portrait, kSpeedX * frame, kSpeedY * frame, 560, 400);
        ASSERT_EQ(faces::TrackFrame(tracker, detector, &crop, PixelLayout::Bgr), StatusOk);
        ASSERT_EQ(tracker.Faces().size(), 1u) << "frame " << frame;
        ASSERT_EQ(tracker.Faces()[0].strength, 255);
        boxes.push_back(tracker.Faces()[0].box);
    }
    for (int32_t frame = 1; frame < kFrames; ++frame) {
        const FaceBox& before = boxes[std::size_t(frame) - 1];
        const FaceBox& now = boxes[std::size_t(frame)];
        EXPECT_LE(std::abs(now.x - before.x), kSpeedX + 2) << "frame " << frame;
        EXPECT_LE(std::abs(now.y - before.y), kSpeedY + 2) << "frame " << frame;
        EXPECT_LE(std::abs(now.width - before.width), 2) << "frame " << frame;
        EXPECT_LE(std::abs(now.height - before.height), 2) << "frame " << frame;
        // The box follows the face, two detections' intervals behind at
        // most, give or take the detector's own steps.
        const int32_t lag = 2 * tracker.Settings().interval * kSpeedX + 12;
        EXPECT_NEAR(now.x, boxes[0].x - kSpeedX * frame, lag) << "frame " << frame;
        EXPECT_NEAR(now.y, boxes[0].y - kSpeedY * frame, lag) << "frame " << frame;
    }
}

TEST(FaceTracker, GlidesToEachDetectionInEqualSteps) {
    struct Case {
        int32_t interval, jump;
        std::vector<int32_t> xs;  // the box's x on each frame
    };
    // Each detection jumps by `jump`; the box spreads every jump over two
    // intervals and settles at jump / interval per frame.
    const std::vector<Case> cases = {
        {5, 10, {100, 100, 100, 100, 100, 101, 102, 103, 104, 105, 107, 108, 110, 111, 113, 115, 117, 119, 121, 123}},
        {4, 7, {100, 100, 100, 100, 101, 102, 103, 104, 105, 106, 107, 108, 110, 112}},
        {1, 9, {100, 105, 112, 120, 128}},
        {3, -5, {100, 100, 100, 99, 98, 97, 96, 95, 94, 92}},
    };
    for (const Case& c : cases) {
        FaceTracker tracker(TrackerSettings{c.interval, faces::kVideoLongSide, 15, 15});
        int32_t detected = 0;
        for (std::size_t frame = 0; frame < c.xs.size(); ++frame) {
            const std::vector<FaceBox> found = {FaceBox{100 + c.jump * detected, 50, 80, 90}};
            if (tracker.DetectionDue()) {
                tracker.Step(&found);
                ++detected;
            } else {
                tracker.Step(nullptr);
            }
            ASSERT_EQ(tracker.Faces().size(), 1u);
            EXPECT_EQ(tracker.Faces()[0].box, (FaceBox{c.xs[frame], 50, 80, 90}))
                << "interval " << c.interval << " frame " << frame;
        }
    }
}

TEST(FaceTracker, LostFaceHoldsThenFadesOut) {
    struct Case {
        int32_t interval, hold, fade;
    };
    for (const Case& c : {Case{5, 15, 15}, Case{1, 0, 1}, Case{3, 4, 6}, Case{7, 20, 3}}) {
        FaceTracker tracker(TrackerSettings{c.interval, faces::kVideoLongSide, c.hold, c.fade});
        const FaceBox box{40, 30, 100, 120};
        const std::vector<FaceBox> found = {box}, none;
        tracker.Step(&found);
        // The first detection without the face is the face's first lost frame.
        std::vector<int32_t> strengths;
        for (int32_t frame = 1; !tracker.Faces().empty(); ++frame) {
            ASSERT_LT(frame, 1000) << "the face never fades";
            tracker.Step(tracker.DetectionDue() ? &none : nullptr);
            if (tracker.Faces().empty()) break;
            EXPECT_EQ(tracker.Faces()[0].box, box);
            strengths.push_back(tracker.Faces()[0].strength);
        }
        // interval - 1 frames before the first miss, hold frames at full
        // strength, then the fade's frames with strength above 0.
        ASSERT_EQ(int32_t(strengths.size()), c.interval - 1 + c.hold + c.fade - 1) << c.interval;
        for (std::size_t i = 0; i < strengths.size(); ++i) {
            const int32_t lost = int32_t(i) + 2 - c.interval;
            const int32_t expected = lost <= c.hold ? 255 : 255 * (c.hold + c.fade - lost) / c.fade;
            EXPECT_EQ(strengths[i], expected) << "interval " << c.interval << " frame " << i + 1;
            EXPECT_GT(strengths[i], 0);
        }
    }
}

TEST(FaceTracker, FaceFoundAgainWhileHeldIsTheSameFaceAtFullStrength) {
    FaceTracker tracker(TrackerSettings{1, faces::kVideoLongSide, 0, 4});
    const std::vector<FaceBox> found = {FaceBox{40, 30, 100, 120}}, moved = {FaceBox{50, 35, 102, 118}}, none;
    tracker.Step(&found);
    tracker.Step(&none);
    tracker.Step(&none);
    ASSERT_EQ(tracker.Faces().size(), 1u);
    EXPECT_LT(tracker.Faces()[0].strength, 255);
    tracker.Step(&moved);
    ASSERT_EQ(tracker.Faces().size(), 1u);
    // Half the way to the new box: two frames to go at an interval of 1.
    EXPECT_EQ(tracker.Faces()[0], (TrackedFace{FaceBox{45, 33, 101, 119}, 255}));
    // A second face far away is a face of its own.
    const std::vector<FaceBox> two = {moved[0], FaceBox{400, 35, 100, 120}};
    tracker.Step(&two);
    ASSERT_EQ(tracker.Faces().size(), 2u);
    EXPECT_EQ(tracker.Faces()[0].box, (FaceBox{48, 34, 102, 118}));
    EXPECT_EQ(tracker.Faces()[1], (TrackedFace{two[1], 255}));
    tracker.Reset();
    EXPECT_TRUE(tracker.Faces().empty());
    EXPECT_TRUE(tracker.DetectionDue());
}

TEST(FaceTracker, FacelessFramesGiveNoFaces) {
    FacePicture grey(640, 360, 3);
    std::fill(grey.bytes.begin(), grey.bytes.end(), 120);
    FaceTracker tracker(TrackerSettings{2, faces::kVideoLongSide, 3, 3});
    faces::FaceDetector detector;
    for (int frame = 0; frame < 4; ++frame) {
        int32_t found = 7;
        ASSERT_EQ(faces::TrackFrame(tracker, detector, &grey.raster, PixelLayout::Bgr, &found), StatusOk);
        EXPECT_TRUE(tracker.Faces().empty());
        // Searched on every second frame, finding nothing.
        EXPECT_EQ(found, frame % 2 == 0 ? 0 : -1) << frame;
    }
    // A search the detector refuses leaves the tracker where it was.
    Raster noPixels = grey.raster;
    noPixels.data = nullptr;
    EXPECT_EQ(faces::TrackFrame(tracker, detector, &noPixels, PixelLayout::Bgr), StatusNullArgument);
    EXPECT_TRUE(tracker.DetectionDue());
}

// The helper thread finds what the detector finds in step, takes one frame
// at a time, and hands its boxes over once.
TEST(BackgroundSearch, FindsTheFacesOfTheFrameItWasHanded) {
    FacePicture portrait = SamplePortrait(PixelLayout::Rgbx);
    std::vector<FaceBox> inStep;
    ASSERT_EQ(faces::FindFaces(&portrait.raster, PixelLayout::Rgbx, faces::kVideoLongSide, inStep), StatusOk);
    ASSERT_EQ(inStep.size(), 1u);

    faces::BackgroundSearch search;
    std::vector<FaceBox> boxes;
    EXPECT_FALSE(search.Collect(boxes));
    ASSERT_TRUE(search.Start(portrait.raster, PixelLayout::Rgbx, faces::kVideoLongSide));
    // The frame was copied: the caller may reuse its buffer at once.
    std::fill(portrait.bytes.begin(), portrait.bytes.end(), 0);
    EXPECT_FALSE(search.Start(portrait.raster, PixelLayout::Rgbx, faces::kVideoLongSide));
    search.Wait();
    EXPECT_FALSE(search.Start(portrait.raster, PixelLayout::Rgbx, faces::kVideoLongSide)) << "boxes not collected";
    ASSERT_TRUE(search.Collect(boxes));
    EXPECT_EQ(boxes, inStep);
    EXPECT_FALSE(search.Collect(boxes));
    // The blank frame holds none.
    ASSERT_TRUE(search.Start(portrait.raster, PixelLayout::Rgbx, faces::kVideoLongSide));
    search.Wait();
    ASSERT_TRUE(search.Collect(boxes));
    EXPECT_TRUE(boxes.empty());
}

// Live tracking never waits: the first frame knows no face; the face
// arrives with the first frame after the search finished.
TEST(BackgroundSearch, LiveTrackingTakesTheBoxesOnALaterFrame) {
    const FacePicture portrait = SamplePortrait(PixelLayout::Bgr);
    std::vector<FaceBox> inStep;
    ASSERT_EQ(faces::FindFaces(&portrait.raster, PixelLayout::Bgr, faces::kVideoLongSide, inStep), StatusOk);
    ASSERT_EQ(inStep.size(), 1u);
    FaceTracker tracker(TrackerSettings{3, faces::kVideoLongSide, 15, 15});
    faces::BackgroundSearch search;
    int32_t found = 0;
    ASSERT_EQ(faces::TrackLiveFrame(tracker, search, portrait.raster, PixelLayout::Bgr, &found), StatusOk);
    EXPECT_EQ(found, -1);
    EXPECT_TRUE(tracker.Faces().empty());
    search.Wait();
    ASSERT_EQ(faces::TrackLiveFrame(tracker, search, portrait.raster, PixelLayout::Bgr, &found), StatusOk);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(tracker.Faces().size(), 1u);
    EXPECT_EQ(tracker.Faces()[0].box, inStep[0]);
}

TEST(FaceTracker, RefusesSettingsOutOfRange) {
    struct Case {
        TrackerSettings settings;
        Status expected;
    };
    const Case cases[] = {
        {{}, StatusOk},
        {{1, faces::kMinLongSide, 0, 1}, StatusOk},
        {{faces::kMaxInterval, faces::kMaxLongSide, faces::kMaxHoldFrames, faces::kMaxHoldFrames}, StatusOk},
        {{0, 640, 15, 15}, StatusOutOfRange},
        {{faces::kMaxInterval + 1, 640, 15, 15}, StatusOutOfRange},
        {{5, faces::kMinLongSide - 1, 15, 15}, StatusOutOfRange},
        {{5, faces::kMaxLongSide + 1, 15, 15}, StatusOutOfRange},
        {{5, 640, -1, 15}, StatusOutOfRange},
        {{5, 640, 15, 0}, StatusOutOfRange},
        {{5, 640, faces::kMaxHoldFrames + 1, 15}, StatusOutOfRange},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(faces::CheckTrackerSettings(c.settings), c.expected) << c.settings.interval;
    }
    // Refused settings are not taken.
    EXPECT_EQ(FaceTracker(TrackerSettings{0, 640, 15, 15}).Settings().interval, TrackerSettings{}.interval);
}

uint8_t ReferenceTrackedWeight(std::span<const TrackedFace> tracked, int32_t x, int32_t y) {
    uint8_t weight = 0;
    for (const TrackedFace& face : tracked) {
        const int32_t scaled = (ReferenceWeight(std::span(&face.box, 1), x, y) * face.strength + 127) / 255;
        weight = std::max(weight, uint8_t(scaled));
    }
    return weight;
}

FacePicture DefaultRetouch(const FacePicture& input, PixelLayout layout) {
    FacePicture out(input.raster.width, input.raster.height, input.raster.channels);
    EXPECT_EQ(velumo::RetouchPixels(&input.raster, &out.raster, layout, 8, 0, 5, 1), StatusOk);
    return out;
}

TEST(TrackedRetouch, MatchesThePlainMixOfTheScaledWeight) {
    std::mt19937 random(77);
    for (int round = 0; round < 24; ++round) {
        const PixelLayout layout = kLayouts[round % 4];
        const int32_t channels = velumo::ChannelsOf(layout);
        const int32_t width = 8 + int32_t(random() % 150), height = 8 + int32_t(random() % 120);
        const FacePicture input = RandomPicture(width, height, channels, 5 * round, int32_t(round % 3) * 4);
        std::vector<TrackedFace> tracked;
        for (int i = 0; i < round % 4; ++i) {
            const int32_t w = 2 + int32_t(random() % uint32_t(width / 2)), h = 2 + int32_t(random() % uint32_t(height / 2));
            const int32_t strength = round % 5 == 0 ? 255 : int32_t(random() % 256);
            tracked.push_back(TrackedFace{FaceBox{int32_t(random() % uint32_t(width)) - w / 2,
                                                  int32_t(random() % uint32_t(height)) - h / 2, w, h},
                                          strength});
        }
        const FacePicture retouched = DefaultRetouch(input, layout);
        FacePicture result = retouched;
        ASSERT_EQ(faces::KeepRetouchInTrackedFaces(&input.raster, &result.raster, layout, tracked), StatusOk);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t weight = ReferenceTrackedWeight(tracked, x, y);
                ASSERT_EQ(faces::TrackedWeightAt(tracked, x, y), weight);
                for (int32_t c = 0; c < channels; ++c) {
                    const uint8_t expected =
                        c == 3 ? input.At(x, y)[3] : ReferenceMix(input.At(x, y)[c], retouched.At(x, y)[c], weight);
                    ASSERT_EQ(result.At(x, y)[c], expected) << "round " << round << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(TrackedRetouch, FullStrengthIsTheFaceAwareRetouchAndBadInputIsRefused) {
    const FacePicture input = SamplePortrait(PixelLayout::Bgr);
    const FacePicture retouched = DefaultRetouch(input, PixelLayout::Bgr);
    FacePicture viaBoxes = retouched, viaTracked = retouched;
    ASSERT_EQ(faces::KeepRetouchInFaces(&input.raster, &viaBoxes.raster, PixelLayout::Bgr, std::span(&kPortraitFace, 1)),
              StatusOk);
    const TrackedFace full{kPortraitFace, 255};
    ASSERT_EQ(faces::KeepRetouchInTrackedFaces(&input.raster, &viaTracked.raster, PixelLayout::Bgr, std::span(&full, 1)),
              StatusOk);
    EXPECT_EQ(viaTracked.bytes, viaBoxes.bytes);

    struct Case {
        const char* name;
        TrackedFace face;
        Status expected;
    };
    const Case cases[] = {
        {"strength above 255", {kPortraitFace, 256}, StatusOutOfRange},
        {"negative strength", {kPortraitFace, -1}, StatusOutOfRange},
        {"fading box outside", {FaceBox{900, 10, 50, 50}, 100}, StatusOutOfRange},
        {"fading box without area", {FaceBox{10, 10, 0, 50}, 100}, StatusOutOfRange},
    };
    for (const Case& c : cases) {
        FacePicture untouched = retouched;
        EXPECT_EQ(faces::KeepRetouchInTrackedFaces(&input.raster, &untouched.raster, PixelLayout::Bgr,
                                                   std::span(&c.face, 1)),
                  c.expected)
            << c.name;
        EXPECT_EQ(untouched.bytes, retouched.bytes) << c.name;
    }
    const TrackedFace fading{kPortraitFace, 100};
    FacePicture other(10, 10, 3);
    EXPECT_EQ(faces::KeepRetouchInTrackedFaces(&input.raster, &other.raster, PixelLayout::Bgr, std::span(&fading, 1)),
              StatusMismatch);
    EXPECT_EQ(faces::KeepRetouchInTrackedFaces(nullptr, &other.raster, PixelLayout::Bgr, std::span(&fading, 1)),
              StatusNullArgument);
}

}  // namespace
