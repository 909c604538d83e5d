// Velumo end to end and stage by stage on photo-like pictures, beside the
// floor of one pass over the picture (memcpy) and a peer edge-preserving
// filter, so that every figure can be read as a ratio within one run.
// Every benchmark reports ns_per_px, per pixel of the picture.
#include "affinity.h"
#include "operations.h"
#include "photo_like.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{800, 533}, {1920, 1080}, {4000, 3000}, {6000, 4000}};
constexpr Size kStageSize{1920, 1080};

// The slider positions the demo starts with.
constexpr int32_t kSmoothLevel = 8;
constexpr int32_t kWhitenMethod = WhitenLogCurve;
constexpr int32_t kWhitenLevel = 5;

std::string Name(const std::string& what, Size size) {
    return what + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

void ReportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["ns_per_px"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every input a stage meets in the pipeline, computed once per size.
struct Workspace {
    explicit Workspace(Size size)
        : source(PhotoLike(size.width, size.height, 20240601u)),
          destination(size.width, size.height, 3),
          luma(size.width, size.height, 1),
          blueDiff(size.width, size.height, 1),
          redDiff(size.width, size.height, 1),
          smoothed(size.width, size.height, 1),
          mask(size.width, size.height, 1),
          blurred(size.width, size.height, 1) {
        using namespace velumo;
        BgrToYCbCr(source.raster(), luma.raster(), blueDiff.raster(), redDiff.raster());
        LocalStatisticsSmooth(luma.raster(), smoothed.raster(), radius(), strength());
        DiagonalSharpen(smoothed.raster(), smoothed.raster());
        YCbCrToBgr(smoothed.raster(), blueDiff.raster(), redDiff.raster(),
                   destination.raster());
        BuildToneCurve(kWhitenMethod, kWhitenLevel, toneTable);
        BuildSkinMask(source.raster(), mask.raster());
    }

    int32_t radius() const {
        return velumo::SmoothingRadius(source.record.width, source.record.height);
    }
    int32_t strength() const { return velumo::SmoothingStrength(kSmoothLevel); }
    int32_t maskRadius() const {
        return velumo::MaskBlurRadius(source.record.width, source.record.height);
    }

    Picture source, destination, luma, blueDiff, redDiff, smoothed, mask, blurred;
    uint8_t toneTable[256] = {};
};

Workspace& WorkspaceFor(Size size) {
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Workspace>> cache;
    auto& slot = cache[{size.width, size.height}];
    if (!slot) slot = std::make_unique<Workspace>(size);
    return *slot;
}

using Retouch = Status (*)(const Raster*, Raster*, int32_t, int32_t, int32_t);

void RegisterRetouch(const std::string& what, Retouch retouch, Size size) {
    benchmark::RegisterBenchmark(Name(what, size).c_str(), [=](benchmark::State& state) {
        PinToOneCore();
        Workspace& work = WorkspaceFor(size);
        Picture destination(work.destination);
        for (auto _ : state) {
            retouch(work.source.raster(), destination.raster(), kSmoothLevel, kWhitenMethod,
                    kWhitenLevel);
            benchmark::DoNotOptimize(destination.buffer.data());
            benchmark::ClobberMemory();
        }
        ReportPerPixel(state, work.source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

using StageRun = void (*)(Workspace&);

struct Stage {
    const char* name;
    StageRun run;
};

// Each stage with the inputs the pipeline hands it. Stages that work in
// place run on their own copy, so the shared inputs stay as computed.
const Stage kReferenceStages[] = {
    {"ToYCbCr", [](Workspace& w) {
         velumo::BgrToYCbCr(w.source.raster(), w.luma.raster(), w.blueDiff.raster(),
                            w.redDiff.raster());
     }},
    {"ToBgr", [](Workspace& w) {
         velumo::YCbCrToBgr(w.smoothed.raster(), w.blueDiff.raster(), w.redDiff.raster(),
                            w.destination.raster());
     }},
    {"Smooth", [](Workspace& w) {
         velumo::LocalStatisticsSmooth(w.luma.raster(), w.blurred.raster(), w.radius(),
                                       w.strength());
     }},
    {"Sharpen", [](Workspace& w) {
         velumo::DiagonalSharpen(w.smoothed.raster(), w.blurred.raster());
     }},
    {"Curves", [](Workspace& w) {
         velumo::ApplyCurves(w.destination.raster(), w.destination.raster(), w.toneTable,
                             w.toneTable, w.toneTable);
     }},
    {"SkinMask", [](Workspace& w) { velumo::BuildSkinMask(w.source.raster(), w.blurred.raster()); }},
    {"BoxBlur", [](Workspace& w) {
         velumo::BoxBlur(w.mask.raster(), w.blurred.raster(), w.maskRadius(), 0);
     }},
    {"Blend", [](Workspace& w) {
         velumo::BlendByMask(w.source.raster(), w.destination.raster(), w.mask.raster());
     }},
};

void RegisterStage(const std::string& path, const Stage& stage, Size size) {
    benchmark::RegisterBenchmark(Name(path + "." + stage.name, size).c_str(),
                                 [=](benchmark::State& state) {
                                     PinToOneCore();
                                     Workspace& work = WorkspaceFor(size);
                                     for (auto _ : state) {
                                         stage.run(work);
                                         benchmark::ClobberMemory();
                                     }
                                     ReportPerPixel(state, work.source.pixels());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void RegisterMemcpy(Size size) {
    benchmark::RegisterBenchmark(Name("Memcpy", size).c_str(), [=](benchmark::State& state) {
        PinToOneCore();
        Workspace& work = WorkspaceFor(size);
        Picture copy(work.destination);
        for (auto _ : state) {
            std::memcpy(copy.buffer.data(), work.source.buffer.data(), work.source.bytes());
            benchmark::ClobberMemory();
        }
        ReportPerPixel(state, work.source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

cv::Mat MatOf(Picture& picture) {
    Raster& r = picture.record;
    return cv::Mat(r.height, r.width, CV_8UC3, r.data, static_cast<std::size_t>(r.stride));
}

// The peer: BGR, d = 9, sigmaColor = sigmaSpace = 75. threads 1 runs on the
// pinned core; threads -1 restores the library's default over all cores.
void RegisterBilateral(const std::string& what, int threads, Size size) {
    benchmark::RegisterBenchmark(Name(what, size).c_str(), [=](benchmark::State& state) {
        if (threads == 1) {
            PinToOneCore();
        } else {
            UseAllAllowedCores();
        }
        cv::setNumThreads(threads);
        Workspace& work = WorkspaceFor(size);
        Picture output(work.destination);
        const cv::Mat in = MatOf(work.source);
        cv::Mat out = MatOf(output);
        for (auto _ : state) {
            cv::bilateralFilter(in, out, 9, 75, 75);
            benchmark::ClobberMemory();
        }
        ReportPerPixel(state, work.source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The peer's worker threads are started here, before any pinning, so that
// they inherit every allowed core rather than the pinned one.
void StartPeerThreads() {
    Picture tiny = PhotoLike(64, 64, 1u);
    Picture out(tiny);
    cv::Mat outMat = MatOf(out);
    cv::setNumThreads(-1);
    cv::bilateralFilter(MatOf(tiny), outMat, 9, 75, 75);
}

void RegisterAll() {
    for (Size size : kSizes) {
        RegisterMemcpy(size);
        RegisterBilateral("Bilateral.1thread", 1, size);
        RegisterBilateral("Bilateral.allthreads", -1, size);
        RegisterRetouch("Velumo", &Velumo, size);
    }
    for (const Stage& stage : kReferenceStages) RegisterStage("Reference", stage, kStageSize);
}

}  // namespace

int main(int argc, char** argv) {
    RememberAllowedCores();
    StartPeerThreads();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
