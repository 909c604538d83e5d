// Rasters that the fast-path tests own, the kernel sets this machine runs,
// and the sizes to test at.
#pragma once

#include "fast/kernels.h"
#include "velumo.h"
#include "velumo_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Row tails start with this byte; a stage that writes past a row's samples
// changes it.
inline constexpr uint8_t kTail = 0x5C;

// A DepthU8 raster over a buffer of its own, `extra` bytes past the samples
// of every row (beyond the 4-byte rounding that created rasters have).
class OwnedRaster {
public:
    OwnedRaster(int32_t width, int32_t height, int32_t channels, int32_t extra = 0);
    OwnedRaster(const OwnedRaster& other);
    OwnedRaster& operator=(const OwnedRaster&) = delete;

    Raster* get() { return &record_; }
    const Raster* get() const { return &record_; }
    Raster& operator*() { return record_; }
    const Raster& operator*() const { return record_; }
    uint8_t* row(int32_t y) { return record_.data + static_cast<std::ptrdiff_t>(y) * record_.stride; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void FillRandom(uint32_t seed, int low = 0, int high = 255);
    // Gradients, skin-coloured and dark areas, hard edges and noise.
    void FillPhotoLike(uint32_t seed);

private:
    std::vector<uint8_t> bytes_;
    Raster record_{};
};

// The picture's colours in `layout`'s byte order, each fourth byte drawn at
// random from `fourthSeed`; and back to B,G,R. The tests' own reading of
// the layouts, apart from the library's.
OwnedRaster InLayout(const OwnedRaster& bgr, velumo::PixelLayout layout, uint32_t fourthSeed,
                     int32_t extra = 0);
OwnedRaster ColoursOf(const OwnedRaster& picture, velumo::PixelLayout layout);
// Every fourth byte of `actual` equals the one of `expected`.
testing::AssertionResult SameFourthBytes(const OwnedRaster& expected, const OwnedRaster& actual);

inline constexpr velumo::PixelLayout kLayouts[] = {velumo::PixelLayout::Bgr, velumo::PixelLayout::Rgb,
                                                   velumo::PixelLayout::Bgrx, velumo::PixelLayout::Rgbx};
std::string Describe(velumo::PixelLayout layout);

// Equal samples; otherwise names the first differing one.
testing::AssertionResult SameSamples(const OwnedRaster& expected, const OwnedRaster& actual);

// Every row tail still holds kTail.
testing::AssertionResult TailsIntact(const OwnedRaster& raster);

// Every kernel set this build and this CPU can run.
std::vector<const velumo::Kernels*> RunnableKernels();

// A test of one kernel set that this build contains, over every such set.
// Where this processor does not run the set, the test is skipped with one
// line saying what it lacks.
class EveryBuiltKernelSet : public testing::TestWithParam<velumo::InstructionSet> {
protected:
    void SetUp() override;
    const velumo::Kernels& kernels() const { return *velumo::KernelsFor(GetParam()); }
};
std::vector<velumo::InstructionSet> BuiltKernelSets();

namespace velumo {
// Names the set in the tests' listings.
inline void PrintTo(InstructionSet set, std::ostream* out) { *out << BuiltKernelsFor(set)->name; }
}  // namespace velumo
std::string KernelSetName(const testing::TestParamInfo<velumo::InstructionSet>& info);

struct PictureSize {
    int32_t width, height;
};
std::string Describe(PictureSize size);

// True when built with the address or the thread sanitizer, where tests
// keep to smaller pictures.
bool SanitizedBuild();

// Sizes from a single pixel to about a megapixel (a few hundred thousand
// pixels under the sanitizers), with odd widths and single rows and columns.
std::vector<PictureSize> StageSizes();
