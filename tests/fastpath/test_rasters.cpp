#include "test_rasters.h"

#include <algorithm>
#include <cmath>
#include <random>

OwnedRaster::OwnedRaster(int32_t width, int32_t height, int32_t channels, int32_t extra) {
    // Rounds the row up to 4 bytes before adding extra: 67 pixels of 3 channels take 201 bytes,
    // rounded to 204, and extra 5 makes a stride of 209 with a tail of 8.
    const int32_t stride = (width * channels + 3) / 4 * 4 + extra;
    bytes_.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), kTail);
    record_ = Raster{width, height, stride, channels, DepthU8, bytes_.data(), 0};
}

OwnedRaster::OwnedRaster(const OwnedRaster& other) : bytes_(other.bytes_), record_(other.record_) {
    // The copied record still points into the other raster's buffer. Without this line a copy,
    // such as one made when a vector of rasters grows, would dangle once the original is gone.
    record_.data = bytes_.data();
}

void OwnedRaster::FillRandom(uint32_t seed, int low, int high) {
    std::mt19937 generator(seed);
    // Both ends are inclusive, and they must lie within 0 to 255 or the cast below wraps.
    std::uniform_int_distribution<int> sample(low, high);
    for (int32_t y = 0; y < record_.height; ++y) {
        uint8_t* samples = row(y);
        for (int32_t i = 0; i < record_.width * record_.channels; ++i) {
            samples[i] = static_cast<uint8_t>(sample(generator));
        }
    }
}

void OwnedRaster::FillPhotoLike(uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 5.0);
    const int32_t channels = record_.channels;
    for (int32_t y = 0; y < record_.height; ++y) {
        uint8_t* samples = row(y);
        for (int32_t x = 0; x < record_.width; ++x) {
            // Pixel centres relative to the middle of the picture, between -0.5 and 0.5 whatever
            // its size, so the face is an ellipse reaching 0.3 of the width and height from the
            // centre.
            const double u = (x + 0.5) / record_.width - 0.5;
            const double v = (y + 0.5) / record_.height - 0.5;
            const bool face = u * u + v * v < 0.09;
            const bool feature = face && std::abs(v + 0.05) < 0.02 && std::abs(std::abs(u) - 0.1) < 0.04;
            // Two columns in 37 turn black or white in blocks of 5 rows, drawn over everything
            // else and without noise.
            const bool edge = x % 37 < 2;
            const double base[3] = {feature ? 30.0 : face ? 120.0 : 60 + 150 * (u + 0.5),
                                    feature ? 25.0 : face ? 150.0 : 200 - 120 * (v + 0.5),
                                    feature ? 20.0 : face ? 205.0 : 90.0};
            for (int32_t k = 0; k < channels; ++k) {
                const double value = edge ? 255.0 * ((y / 5) % 2) : base[k % 3] + noise(generator);
                samples[x * channels + k] =
                    static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
            }
        }
    }
}

namespace {

// Byte offsets of blue, green and red in a pixel of the layout.
struct ColourBytes {
    int32_t blue, green, red;
};

ColourBytes ColourBytesOf(velumo::PixelLayout layout) {
    using velumo::PixelLayout;
    const bool blueFirst = layout == PixelLayout::Bgr || layout == PixelLayout::Bgrx;
    return blueFirst ? ColourBytes{0, 1, 2} : ColourBytes{2, 1, 0};
}

}  // namespace

OwnedRaster InLayout(const OwnedRaster& bgr, velumo::PixelLayout layout, uint32_t fourthSeed,
                     int32_t extra) {
    const Raster& from = *bgr;
    const int32_t channels = velumo::ChannelsOf(layout);
    OwnedRaster picture(from.width, from.height, channels, extra);
    const ColourBytes at = ColourBytesOf(layout);
    std::mt19937 generator(fourthSeed);
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* source = from.data + static_cast<std::ptrdiff_t>(y) * from.stride;
        uint8_t* pixel = picture.row(y);
        for (int32_t x = 0; x < from.width; ++x, source += 3, pixel += channels) {
            pixel[at.blue] = source[0];
            pixel[at.green] = source[1];
            pixel[at.red] = source[2];
            if (channels == 4) pixel[3] = static_cast<uint8_t>(generator());
        }
    }
    return picture;
}

OwnedRaster ColoursOf(const OwnedRaster& picture, velumo::PixelLayout layout) {
    const Raster& from = *picture;
    OwnedRaster bgr(from.width, from.height, 3);
    const ColourBytes at = ColourBytesOf(layout);
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* pixel = from.data + static_cast<std::ptrdiff_t>(y) * from.stride;
        uint8_t* colours = bgr.row(y);
        for (int32_t x = 0; x < from.width; ++x, pixel += from.channels, colours += 3) {
            colours[0] = pixel[at.blue];
            colours[1] = pixel[at.green];
            colours[2] = pixel[at.red];
        }
    }
    return bgr;
}

testing::AssertionResult SameFourthBytes(const OwnedRaster& expected, const OwnedRaster& actual) {
    const Raster& e = *expected;
    const Raster& a = *actual;
    for (int32_t y = 0; e.channels == 4 && y < e.height; ++y) {
        for (int32_t x = 0; x < e.width; ++x) {
            const uint8_t want = e.data[static_cast<std::ptrdiff_t>(y) * e.stride + 4 * x + 3];
            const uint8_t got = a.data[static_cast<std::ptrdiff_t>(y) * a.stride + 4 * x + 3];
            if (want != got) {
                return testing::AssertionFailure() << "row " << y << ", pixel " << x
                                                   << ": fourth byte " << int{got} << ", not "
                                                   << int{want};
            }
        }
    }
    return testing::AssertionSuccess();
}

std::string Describe(velumo::PixelLayout layout) {
    static const char* const kNames[] = {"BGR", "RGB", "BGRx", "RGBx"};
    return kNames[static_cast<int>(layout)];
}

testing::AssertionResult SameSamples(const OwnedRaster& expected, const OwnedRaster& actual) {
    const Raster& e = *expected;
    const Raster& a = *actual;
    if (e.width != a.width || e.height != a.height || e.channels != a.channels) {
        return testing::AssertionFailure() << "rasters differ in shape";
    }
    // Each row is found by its own raster's stride. A difference at sample 10 of a 3-channel row
    // is reported as pixel 3, channel 1.
    const int32_t samples = e.width * e.channels;
    for (int32_t y = 0; y < e.height; ++y) {
        const uint8_t* expectedRow = e.data + static_cast<std::ptrdiff_t>(y) * e.stride;
        const uint8_t* actualRow = a.data + static_cast<std::ptrdiff_t>(y) * a.stride;
        for (int32_t i = 0; i < samples; ++i) {
            if (expectedRow[i] != actualRow[i]) {
                return testing::AssertionFailure()
                       << "row " << y << ", pixel " << i / e.channels << ", channel "
                       << i % e.channels << ": expected " << int{expectedRow[i]} << ", got "
                       << int{actualRow[i]};
            }
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult TailsIntact(const OwnedRaster& raster) {
    const Raster& r = *raster;
    for (int32_t y = 0; y < r.height; ++y) {
        const uint8_t* row = r.data + static_cast<std::ptrdiff_t>(y) * r.stride;
        for (int32_t i = r.width * r.channels; i < r.stride; ++i) {
            if (row[i] != kTail) return testing::AssertionFailure() << "row " << y << " tail written";
        }
    }
    return testing::AssertionSuccess();
}

std::vector<const velumo::Kernels*> RunnableKernels() {
    using velumo::InstructionSet;
    std::vector<const velumo::Kernels*> sets;
    for (InstructionSet set : velumo::kInstructionSets) {
        // A set without kernels comes back as null and is left out.
        if (const velumo::Kernels* kernels = velumo::KernelsFor(set)) sets.push_back(kernels);
    }
    return sets;
}

std::vector<velumo::InstructionSet> BuiltKernelSets() {
    std::vector<velumo::InstructionSet> sets;
    for (velumo::InstructionSet set : velumo::kInstructionSets) {
        if (velumo::BuiltKernelsFor(set) != nullptr) sets.push_back(set);
    }
    return sets;
}

std::string KernelSetName(const testing::TestParamInfo<velumo::InstructionSet>& info) {
    return velumo::BuiltKernelsFor(info.param)->name;
}

void EveryBuiltKernelSet::SetUp() {
    if (velumo::KernelsFor(GetParam()) == nullptr) {
        GTEST_SKIP() << "this processor does not run the " << velumo::BuiltKernelsFor(GetParam())->name
                     << " kernels, which need " << velumo::RequirementsOf(GetParam());
    }
}

std::string Describe(PictureSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without that
// operator could not parse it in the condition above.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
}  // namespace

bool SanitizedBuild() { return kSanitized; }

std::vector<PictureSize> StageSizes() {
    std::vector<PictureSize> sizes = {{1, 1},  {2, 1},   {1, 2},    {3, 3},    {7, 5},
                                      {9, 17}, {16, 16}, {17, 9},   {33, 31},  {64, 1},
                                      {1, 64}, {99, 3},  {101, 67}, {257, 129}};
    if (kSanitized) {
        sizes.push_back({383, 211});
    } else {
        sizes.push_back({640, 480});
        sizes.push_back({1283, 811});
    }
    return sizes;
}
