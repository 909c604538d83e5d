// Every fast stage with every instruction set this CPU runs, against the
// plain operation it replaces, in every pixel layout (the colours against
// a B,G,R picture's, the fourth bytes copied or kept), on planes of fuzzed
// widths (so that every
// vector width and remainder is met), radii and strengths up to the widest
// windows the fast stages take: the same bytes, row tails included, and
// nothing written outside the caller's rasters.
#include "fast/fast_stages.h"
#include "fast/kernels.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "guarded_raster.h"
#include "operations.h"
#include "reference_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

using namespace velumo;

namespace {

// Each run picks one comparison, one set of kernels and one size; the comparison then draws its
// own parameters and pixels, runs the fast stage and its plain counterpart on equal inputs, and
// aborts on a difference. Plane owns a one-channel raster, while PicturePair holds two
// three-channel rasters with identical bytes, one for each version. Destinations also start out
// equal on both sides, so a byte that neither version writes still matches, and a stray write by
// one of them can be seen.
constexpr int32_t kMaxWidth = 300;
constexpr int32_t kMaxHeight = 24;

// A working plane as the pipeline makes it, filled by the fuzzer.
class Plane {
public:
    Plane(int32_t width, int32_t height, FuzzInput& input) {
        Require(CreateRaster(width, height, 1, DepthU8, &raster_) == StatusOk, "plane created");
        // Bytes() reads the stride of raster_, so the raster has to exist before this draw. The
        // fill covers whole strides, which gives the row tails known contents as well.
        const std::vector<uint8_t> bytes = input.DrawBytes(Bytes());
        std::memcpy(raster_->data, bytes.data(), bytes.size());
    }
    // A copy gets a raster of its own, so the fast and plain versions can write separately.
    // Assignment is deleted because a memberwise one would leave two planes destroying the same
    // raster.
    Plane(const Plane& other) {
        Require(CloneRaster(other.raster_, &raster_) == StatusOk, "plane copied");
    }
    Plane& operator=(const Plane&) = delete;
    ~Plane() { DestroyRaster(&raster_); }

    // Constness covers only the pointer: a const Plane still hands out a writable raster, which
    // lets the comparisons declare their destinations const.
    Raster& operator*() const { return *raster_; }
    Raster* get() const { return raster_; }
    // Both planes must have the same size, because the length is taken from this one alone. Row
    // tails take part in the comparison.
    bool operator==(const Plane& other) const {
        return std::memcmp(raster_->data, other.raster_->data, Bytes()) == 0;
    }

private:
    std::size_t Bytes() const { return static_cast<std::size_t>(raster_->stride) * raster_->height; }
    Raster* raster_ = nullptr;
};

// Where blue and red lie in a pixel of each layout.
struct ColourBytes {
    int32_t blue, red;
};

ColourBytes ColourBytesOf(PixelLayout layout) {
    const bool blueFirst = layout == PixelLayout::Bgr || layout == PixelLayout::Bgrx;
    return blueFirst ? ColourBytes{0, 2} : ColourBytes{2, 0};
}

// A caller's picture of the plane's size in a fuzzed layout, and a B,G,R
// picture of the same colours for the plain operation to read or write.
struct PicturePair {
    PicturePair(int32_t width, int32_t height, PixelLayout layout, FuzzInput& input)
        : layout(layout),
          fast(PictureLayout(width, height, ChannelsOf(layout), input), input),
          plain(PictureLayout(width, height, 3, input), input) {
        const reference::Image colours = Colours();
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(plain.Row(y), colours.samples.data() + static_cast<std::size_t>(y) * 3 * width,
                        static_cast<std::size_t>(3 * width));
        }
    }
    static Layout PictureLayout(int32_t width, int32_t height, int32_t channels, FuzzInput& input) {
        Layout layout;
        layout.width = width;
        layout.height = height;
        layout.channels = channels;
        layout.tailBytes = input.DrawInRange(0, 7);
        return layout;
    }
    // The fast picture's colours as B,G,R samples.
    reference::Image Colours() const {
        const reference::Image samples = fast.Samples();
        const ColourBytes at = ColourBytesOf(layout);
        reference::Image colours(samples.width, samples.height, 3);
        for (int y = 0; y < samples.height; ++y) {
            for (int x = 0; x < samples.width; ++x) {
                colours.at(x, y, 0) = samples.at(x, y, at.blue);
                colours.at(x, y, 1) = samples.at(x, y, 1);
                colours.at(x, y, 2) = samples.at(x, y, at.red);
            }
        }
        return colours;
    }
    // The fourth byte of every pixel, none for 3-byte layouts.
    std::vector<uint8_t> FourthBytes() const {
        const reference::Image samples = fast.Samples();
        std::vector<uint8_t> fourth;
        for (int y = 0; samples.channels == 4 && y < samples.height; ++y) {
            for (int x = 0; x < samples.width; ++x) fourth.push_back(samples.at(x, y, 3));
        }
        return fourth;
    }
    void RequireSame(const char* stage) const {
        RequireIntact(fast, stage);
        Require(Colours() == plain.Samples(), stage);
    }

    PixelLayout layout;
    GuardedRaster fast;
    GuardedRaster plain;
};

std::array<uint8_t, 256> DrawCurve(FuzzInput& input) {
    const std::vector<uint8_t> bytes = input.DrawBytes(256);
    std::array<uint8_t, 256> curve;
    std::copy(bytes.begin(), bytes.end(), curve.begin());
    return curve;
}

void CompareSmoothing(const Kernels& kernels, int32_t width, int32_t height, PixelLayout,
                      FuzzInput& input) {
    const int32_t radius = input.DrawParameter(0, 12, {128, 127, 64, 100});
    const int32_t side = 2 * radius + 1;
    const int32_t strongest = static_cast<int32_t>(std::min<int64_t>(
        ((int64_t{1} << 44) - 1) / (int64_t{side} * side), std::numeric_limits<int32_t>::max()));
    const int32_t strength = input.DrawParameter(0, 600, {strongest, strongest / 2, 1});
    if (!fast::NarrowSmoothing(radius, strength)) return;
    const Plane source(width, height, input);
    const Plane fastPlane(width, height, input);
    const Plane plainPlane(fastPlane);
    std::vector<uint32_t> scratch(fast::SmoothScratchEntries(width, radius));
    fast::Smooth(kernels, *source, *fastPlane, radius, strength, scratch.data());
    RequireStatus(LocalStatisticsSmooth(source.get(), plainPlane.get(), radius, strength), StatusOk,
                  "LocalStatisticsSmooth");
    Require(fastPlane == plainPlane, "fast smoothing differs from the plain one");
}

void CompareBlur(const Kernels& kernels, int32_t width, int32_t height, PixelLayout,
                 FuzzInput& input) {
    const int32_t radius = input.DrawParameter(1, 40, {1444, 1443, 1000, 300});
    if (!fast::NarrowBlur(radius)) return;
    const Plane source(width, height, input);
    // A skin mask (25 and 255 alone) goes the way of the pipeline's mask,
    // by counts where the kernels have them.
    const bool skinMask = input.DrawInRange(0, 1) == 1;
    if (skinMask) {
        const Raster& plane = *source;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride;
            for (int32_t x = 0; x < width; ++x) row[x] = row[x] >= 128 ? 255 : 25;
        }
    }
    const Plane fastPlane(width, height, input);
    const Plane plainPlane(fastPlane);
    std::vector<uint32_t> scratch(fast::BlurScratchEntries(width, radius));
    fast::Blur(kernels, *source, *fastPlane, radius, scratch.data(), skinMask);
    RequireStatus(BoxBlur(source.get(), plainPlane.get(), radius, 0), StatusOk, "BoxBlur");
    Require(fastPlane == plainPlane, "fast blur differs from the plain one");
}

void CompareSharpening(const Kernels& kernels, int32_t width, int32_t height, PixelLayout,
                       FuzzInput& input) {
    const Plane source(width, height, input);
    const Plane fastPlane(width, height, input);
    const Plane plainPlane(fastPlane);
    fast::Sharpen(kernels, *source, *fastPlane);
    RequireStatus(DiagonalSharpen(source.get(), plainPlane.get()), StatusOk, "DiagonalSharpen");
    Require(fastPlane == plainPlane, "fast sharpening differs from the plain one");
}

// The forward conversion, with the unblurred skin mask written alongside,
// and the skin test alone.
void CompareSplit(const Kernels& kernels, int32_t width, int32_t height, PixelLayout layout,
                  FuzzInput& input) {
    PicturePair picture(width, height, layout, input);
    const std::vector<uint8_t> before = picture.fast.Bytes();
    std::array<Plane, 4> fastPlanes{Plane(width, height, input), Plane(width, height, input),
                                    Plane(width, height, input), Plane(width, height, input)};
    std::array<Plane, 4> plainPlanes = fastPlanes;
    const Plane skinOnly(fastPlanes[3]);
    fast::ToYCbCr(kernels, layout, *picture.fast.get(), *fastPlanes[0], *fastPlanes[1],
                  *fastPlanes[2], fastPlanes[3].get());
    fast::SkinThreshold(kernels, layout, *picture.fast.get(), *skinOnly);
    BgrToYCbCr(picture.plain.get(), plainPlanes[0].get(), plainPlanes[1].get(), plainPlanes[2].get());
    const reference::Image mask = reference::SkinMask(picture.plain.Samples());
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(RowOf(*plainPlanes[3], y), mask.samples.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width));
    }
    RequireUnchanged(picture.fast, before, "fast split: picture");
    for (std::size_t k = 0; k < 4; ++k) {
        Require(fastPlanes[k] == plainPlanes[k], "fast split differs from the plain one");
    }
    Require(skinOnly == plainPlanes[3], "fast skin test differs from the plain one");
}

// The back conversion, through a curve or without one, with the fourth
// bytes from the original.
void CompareMerge(const Kernels& kernels, int32_t width, int32_t height, PixelLayout layout,
                  FuzzInput& input) {
    const Plane luma(width, height, input);
    const Plane blueDiff(width, height, input);
    const Plane redDiff(width, height, input);
    PicturePair original(width, height, layout, input);
    PicturePair picture(width, height, layout, input);
    const bool withCurve = !input.DrawRarely();
    const std::array<uint8_t, 256> curve = DrawCurve(input);
    fast::ToPixels(kernels, layout, *luma, *blueDiff, *redDiff, original.fast.get(),
                   *picture.fast.get(), withCurve ? curve.data() : nullptr);
    Require(picture.FourthBytes() == original.FourthBytes(), "fast merge: fourth bytes");
    YCbCrToBgr(luma.get(), blueDiff.get(), redDiff.get(), picture.plain.get());
    if (withCurve) {
        RequireStatus(ApplyCurves(picture.plain.get(), picture.plain.get(), curve.data(),
                                  curve.data(), curve.data()),
                      StatusOk, "ApplyCurves");
    }
    picture.RequireSame("fast merge differs from the plain one");
}

void CompareCurve(const Kernels& kernels, int32_t width, int32_t height, PixelLayout layout,
                  FuzzInput& input) {
    PicturePair picture(width, height, layout, input);
    const std::vector<uint8_t> fourth = picture.FourthBytes();
    const std::array<uint8_t, 256> curve = DrawCurve(input);
    fast::ApplyCurve(kernels, layout, *picture.fast.get(), curve.data());
    Require(picture.FourthBytes() == fourth, "fast curve: fourth bytes");
    RequireStatus(ApplyCurves(picture.plain.get(), picture.plain.get(), curve.data(), curve.data(),
                              curve.data()),
                  StatusOk, "ApplyCurves");
    picture.RequireSame("fast curve differs from the plain one");
}

void CompareBlend(const Kernels& kernels, int32_t width, int32_t height, PixelLayout layout,
                  FuzzInput& input) {
    PicturePair original(width, height, layout, input);
    PicturePair processed(width, height, layout, input);
    const std::vector<uint8_t> fourth = processed.FourthBytes();
    const Plane mask(width, height, input);
    fast::Blend(kernels, layout, *original.fast.get(), *processed.fast.get(), *mask);
    Require(processed.FourthBytes() == fourth, "fast blend: fourth bytes");
    RequireStatus(BlendByMask(original.plain.get(), processed.plain.get(), mask.get()), StatusOk,
                  "BlendByMask");
    original.RequireSame("fast blend wrote the original");
    processed.RequireSame("fast blend differs from the plain one");
}

std::vector<const Kernels*> AvailableKernels() {
    std::vector<const Kernels*> available;
    for (InstructionSet set : velumo::kInstructionSets) {
        // KernelsFor gives null for a set that cannot be used here, and such sets are left out, so
        // the target can index the list without a null test.
        if (const Kernels* kernels = KernelsFor(set)) available.push_back(kernels);
    }
    return available;
}

// The window filters work on planes and take no layout.
using Comparison = void (*)(const Kernels&, int32_t, int32_t, PixelLayout, FuzzInput&);
constexpr Comparison kComparisons[] = {CompareSmoothing, CompareBlur,  CompareSharpening,
                                       CompareSplit,     CompareMerge, CompareCurve,
                                       CompareBlend};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<const Kernels*> kernels = AvailableKernels();
    FuzzInput input(data, size);
    const Comparison compare =
        kComparisons[input.DrawInRange(0, static_cast<int32_t>(std::size(kComparisons)) - 1)];
    const Kernels& chosen =
        *kernels[static_cast<std::size_t>(input.DrawInRange(0, static_cast<int32_t>(kernels.size()) - 1))];
    const int32_t width = input.DrawInRange(1, kMaxWidth);
    const int32_t height = input.DrawInRange(1, kMaxHeight);
    const auto layout = static_cast<PixelLayout>(input.DrawInRange(0, 3));
    compare(chosen, width, height, layout, input);
    return 0;
}
