// The face-aware retouch on one core: finding the faces (and the
// decimation to the grey copy alone) beside the default retouch of the same
// picture in the same run, the region weight and the mix alone (as a video
// host pays them on every frame), and the whole face-aware retouch with
// given boxes, so that detection reads as a share of the retouch's own time.
// Every benchmark reports ns_per_px, per pixel of the picture.
#include "affinity.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "faces/face_tracker.h"
#include "faces/grey_copy.h"
#include "photo_like.h"
#include "velumo_core.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{1920, 1080}, {6000, 4000}};

void ReportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["ns_per_px"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One face box a fifth of the picture's height, as in a half-length portrait.
std::vector<faces::FaceBox> PortraitBox(Size size) {
    const int32_t side = size.height / 5;
    return {faces::FaceBox{size.width / 2 - side / 2, size.height / 4, side, side}};
}

template <typename Work>
void Register(const std::string& what, Size size, Work work) {
    const std::string name = what + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        PinToOneCore();
        Picture source = PhotoLike(size.width, size.height, 20250104u);
        Picture result(size.width, size.height, 3);
        for (auto _ : state) work(state, source.raster(), result.raster());
        ReportPerPixel(state, source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterAll() {
    for (const Size size : kSizes) {
        Register("Retouch", size, [](benchmark::State& state, Raster* in, Raster* out) {
            if (velumo::RetouchPixels(in, out, velumo::PixelLayout::Bgr, 8, 0, 5, 1) != StatusOk) {
                state.SkipWithError("retouch failed");
            }
        });
        Register("FindFaces960", size, [](benchmark::State& state, Raster* in, Raster*) {
            std::vector<faces::FaceBox> boxes;
            if (faces::FindFaces(in, velumo::PixelLayout::Bgr, faces::kStillLongSide, boxes) != StatusOk) {
                state.SkipWithError("search failed");
            }
        });
        Register("DecimateTo960", size, [](benchmark::State&, Raster* in, Raster*) {
            benchmark::DoNotOptimize(faces::DecimatedGrey(*in, velumo::PixelLayout::Bgr, faces::kStillLongSide));
        });
        // The region weight and the mix over a picture already retouched,
        // at full strength and for a face fading out.
        for (const int32_t strength : {255, 128}) {
            const std::string name = strength == 255 ? "RegionAndMix" : "FadingRegionAndMix";
            Register(name, size, [size, strength](benchmark::State& state, Raster* in, Raster* out) {
                const faces::TrackedFace face{PortraitBox(size)[0], strength};
                if (faces::KeepRetouchInTrackedFaces(in, out, velumo::PixelLayout::Bgr, std::span(&face, 1)) !=
                    StatusOk) {
                    state.SkipWithError("mix failed");
                }
            });
        }
        Register("FaceAwareRetouchGivenBoxes", size, [size](benchmark::State& state, Raster* in, Raster* out) {
            if (faces::RetouchFaces(in, out, velumo::PixelLayout::Bgr, 8, 0, 5, 1, PortraitBox(size)) != StatusOk) {
                state.SkipWithError("face-aware retouch failed");
            }
        });
    }
}

// Before Google Benchmark's main runs them.
const bool kRegistered = (RememberAllowedCores(), RegisterAll(), true);

}  // namespace

BENCHMARK_MAIN();
