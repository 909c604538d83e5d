// The face module when memory runs out: every allocation that the search,
// the model's loading and the face-aware mix make is refused in turn, and
// each refusal is StatusOutOfMemory, never a crash, a leak or a half-made
// result; the same detector works again afterwards.
#include "face_pictures.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// While armed on this thread, allocations are counted and the failAt-th
// throws std::bad_alloc.
thread_local bool armed = false;
thread_local int allocations = 0;
thread_local int failAt = 0;

class RefusedAllocation {
public:
    explicit RefusedAllocation(int n) {
        allocations = 0;
        failAt = n;
        armed = true;
    }
    ~RefusedAllocation() { armed = false; }
    RefusedAllocation(const RefusedAllocation&) = delete;
    RefusedAllocation& operator=(const RefusedAllocation&) = delete;
};

int AllocationsOf(const std::function<void()>& call) {
    RefusedAllocation counting(0);
    call();
    return allocations;
}

// The failure points: every one of the first and last 10, and about 30
// spread evenly between, so that each stage's allocations are met.
std::vector<int> FailurePoints(int count) {
    const int step = std::max(1, count / 30);
    std::vector<int> points;
    for (int n = 1; n <= count; ++n) {
        if (n <= 10 || n > count - 10 || n % step == 0) points.push_back(n);
    }
    return points;
}

// The portrait's face with a margin, small enough for many searches.
FacePicture PortraitFace() {
    const FacePicture portrait = SamplePortrait(velumo::PixelLayout::Bgr);
    FacePicture face(300, 300, 3);
    for (int32_t y = 0; y < 300; ++y) std::copy_n(portrait.At(200, 60 + y), 900, face.At(0, y));
    return face;
}

// Refuses the allocations of detector.Find in turn; each gives
// StatusOutOfMemory and no boxes, and the detector then finds `expected`.
void ExpectEveryRefusalCalledSo(const std::function<faces::FaceDetector&()>& detectorFor,
                                const FacePicture& picture, const std::vector<faces::FaceBox>& expected) {
    // Boxes that already hold one, as below: the search keeps their memory.
    std::vector<faces::FaceBox> boxes{faces::FaceBox{1, 1, 1, 1}};
    faces::FaceDetector& counted = detectorFor();
    const int count = AllocationsOf([&] { counted.Find(&picture.raster, velumo::PixelLayout::Bgr, 480, boxes); });
    ASSERT_GT(count, 10);
    int checked = 0;
    for (int n : FailurePoints(count)) {
        faces::FaceDetector& detector = detectorFor();
        boxes.assign(1, faces::FaceBox{1, 1, 1, 1});
        Status status;
        {
            RefusedAllocation refused(n);
            status = detector.Find(&picture.raster, velumo::PixelLayout::Bgr, 480, boxes);
        }
        ASSERT_EQ(status, StatusOutOfMemory) << "allocation " << n << " of " << count;
        EXPECT_TRUE(boxes.empty());
        // Searching again after a refusal, at every fifth point and the last.
        if (++checked % 5 != 0 && n != count) continue;
        ASSERT_EQ(detector.Find(&picture.raster, velumo::PixelLayout::Bgr, 480, boxes), StatusOk);
        ASSERT_EQ(boxes, expected) << "after allocation " << n;
    }
}

TEST(FacesUnderExhaustedMemory, EveryRefusedAllocationOfLoadingTheModelIsOutOfMemory) {
    // A picture with no face, so that loading the model is nearly all the work.
    FacePicture grey(100, 100, 3);
    std::fill(grey.bytes.begin(), grey.bytes.end(), 128);
    std::unique_ptr<faces::FaceDetector> fresh;
    ExpectEveryRefusalCalledSo([&]() -> faces::FaceDetector& { return *(fresh = std::make_unique<faces::FaceDetector>()); },
                               grey, {});
}

TEST(FacesUnderExhaustedMemory, EveryRefusedAllocationOfTheSearchIsOutOfMemory) {
    const FacePicture face = PortraitFace();
    faces::FaceDetector loaded;
    std::vector<faces::FaceBox> expected;
    ASSERT_EQ(loaded.Find(&face.raster, velumo::PixelLayout::Bgr, 480, expected), StatusOk);
    ASSERT_EQ(expected.size(), 1u);
    ExpectEveryRefusalCalledSo([&]() -> faces::FaceDetector& { return loaded; }, face, expected);
}

TEST(FacesUnderExhaustedMemory, EveryRefusedAllocationOfTheMixLeavesTheRetouchAsItWas) {
    const FacePicture input = RandomPicture(120, 90, 3, 4);
    const std::vector<faces::FaceBox> boxes = {{20, 10, 30, 30}, {70, 40, 20, 25}};
    FacePicture retouched(120, 90, 3);
    ASSERT_EQ(velumo::RetouchPixels(&input.raster, &retouched.raster, velumo::PixelLayout::Bgr, 8, 0, 5, 1), StatusOk);
    const int count = AllocationsOf([&] {
        FacePicture result = retouched;
        faces::KeepRetouchInFaces(&input.raster, &result.raster, velumo::PixelLayout::Bgr, boxes);
    });
    ASSERT_GT(count, 1);
    // The first allocation counted is the copy made above.
    for (int n = 2; n <= count; ++n) {
        FacePicture result = retouched;
        Status status;
        {
            RefusedAllocation refused(n - 1);
            status = faces::KeepRetouchInFaces(&input.raster, &result.raster, velumo::PixelLayout::Bgr, boxes);
        }
        ASSERT_EQ(status, StatusOutOfMemory) << "allocation " << n;
        EXPECT_EQ(result.bytes, retouched.bytes) << "allocation " << n;
    }
}

}  // namespace

// Every plain form of new and delete, so that no allocation escapes the
// count and each block is freed by the allocator that gave it.
void* operator new(std::size_t size) {
    if (armed && ++allocations == failAt) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
