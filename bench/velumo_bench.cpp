// Velumo end to end and stage by stage on photo-like pictures, beside the
// floor of one pass over the picture (memcpy) and a peer edge-preserving
// filter, so that every figure can be read as a ratio within one run.
// Every benchmark reports ns_per_px, per pixel of the picture.
#include "affinity.h"
#include "fast/band_pool.h"
#include "fast/fast_stages.h"
#include "fast/thread_count.h"
#include "fast/kernels.h"
#include "fast/working_block.h"
#include "operations.h"
#include "photo_like.h"
#include "retouch.h"
#include "velumo_core.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Size {
    int32_t width, height;
};
// The widths are multiples of 4, so under the 4-byte row padding neither the three-channel
// pictures nor the one-channel planes carry padding bytes: 800 pixels give rows of exactly 2400
// bytes. A width such as 801 would add padding, and the memcpy benchmarks would then copy more
// than 3 bytes per pixel.
constexpr Size kSizes[] = {{800, 533}, {1920, 1080}, {4000, 3000}, {6000, 4000}};
// Also listed in kSizes, so the stage figures can be set against Memcpy and whole calls at the
// same size, and share their Workspace.
constexpr Size kStageSize{1920, 1080};

// The slider positions the demo starts with.
constexpr int32_t kSmoothLevel = 8;
constexpr int32_t kWhitenMethod = WhitenLogCurve;
constexpr int32_t kWhitenLevel = 5;

// Joins name and size into the string that a benchmark filter matches: "Velumo" at 800 by 533
// becomes "Velumo/800x533".
std::string Name(const std::string& what, Size size) {
    return what + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Call it once, after the timing loop, with the pixels of a single iteration. The library
// multiplies the value by the iteration count and divides by the elapsed seconds; kInvert then
// turns that into time per pixel, and the 1e-9 makes it nanoseconds. For 800x533, 426400 pixels
// become 4.264e-4, so an iteration of 0.4264 ms reports 1 ns_per_px.
void ReportPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["ns_per_px"] = benchmark::Counter(
        static_cast<double>(pixels) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every input a stage meets in the pipeline, computed once per size.
struct Workspace {
    // Runs the plain operations once in pipeline order, so the stage inputs do not depend on which
    // kernel set is active or on which benchmarks were selected. scratch takes the larger of two
    // needs because Smooth and Blur share it, one after the other.
    explicit Workspace(Size size)
        : source(PhotoLike(size.width, size.height, 20240601u)),
          destination(size.width, size.height, 3),
          luma(size.width, size.height, 1),
          blueDiff(size.width, size.height, 1),
          redDiff(size.width, size.height, 1),
          smoothed(size.width, size.height, 1),
          mask(size.width, size.height, 1),
          blurred(size.width, size.height, 1),
          spare(size.width, size.height, 1),
          scratch(std::max(velumo::fast::SmoothScratchEntries(size.width, radius()),
                           velumo::fast::BlurScratchEntries(size.width, maskRadius()))) {
        using namespace velumo;
        // The order is fixed by the data: smoothed needs luma, is sharpened in place, and only
        // then joins the two colour planes to fill destination. The mask comes from the untouched
        // source, not from the smoothed result.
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

    // Members are initialised in the order declared here. source has to stay ahead of scratch,
    // whose size comes from radius() and maskRadius(), and both read the dimensions in
    // source.record.
    Picture source, destination, luma, blueDiff, redDiff, smoothed, mask, blurred, spare;
    std::vector<uint32_t> scratch;
    uint8_t toneTable[256] = {};
};

// Builds a Workspace the first time a size is asked for and keeps it until the process ends.
// Benchmark bodies call this before their loop, so the building is not timed, and the library's
// repeated calls of a body find it ready. The returned reference stays valid as the map grows. No
// lock guards the map, so calls must not overlap.
Workspace& WorkspaceFor(Size size) {
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Workspace>> cache;
    auto& slot = cache[{size.width, size.height}];
    if (!slot) slot = std::make_unique<Workspace>(size);
    return *slot;
}

using Retouch = Status (*)(const Raster*, Raster*, int32_t, int32_t, int32_t);

// The entry point's fast pipeline with the portable kernels, and with a
// plain working block instead of one in huge pages.
Status PortableRetouch(const Raster* source, Raster* destination, int32_t smoothLevel,
                       int32_t whitenMethod, int32_t whitenLevel) {
    return velumo::RetouchFast(velumo::kPortableKernels, velumo::WorkingPages::Huge, source,
                               destination, smoothLevel, whitenMethod, whitenLevel);
}

Status PlainPagesRetouch(const Raster* source, Raster* destination, int32_t smoothLevel,
                         int32_t whitenMethod, int32_t whitenLevel) {
    return velumo::RetouchFast(velumo::ActiveKernels(), velumo::WorkingPages::Plain, source,
                               destination, smoothLevel, whitenMethod, whitenLevel);
}

// `retouch(source, destination)` on one pinned core.
template <typename Call>
void RegisterCall(const std::string& what, Size size, Call retouch) {
    benchmark::RegisterBenchmark(Name(what, size).c_str(), [=](benchmark::State& state) {
        PinToOneCore();
        Workspace& work = WorkspaceFor(size);
        Picture destination(work.destination);
        for (auto _ : state) {
            retouch(work.source.raster(), destination.raster());
            benchmark::DoNotOptimize(destination.buffer.data());
            benchmark::ClobberMemory();
        }
        ReportPerPixel(state, work.source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterRetouch(const std::string& what, Retouch retouch, Size size) {
    RegisterCall(what, size, [retouch](const Raster* source, Raster* destination) {
        retouch(source, destination, kSmoothLevel, kWhitenMethod, kWhitenLevel);
    });
}

// The entry point's one-thread call with each kernel set this processor
// runs, so that the sets compare within one run (Velumo.kernels.avx2 is
// what VELUMO_KERNELS=avx2 gives).
void RegisterEveryKernelSet(Size size) {
    for (velumo::InstructionSet set : velumo::kInstructionSets) {
        const velumo::Kernels* kernels = velumo::KernelsFor(set);
        if (kernels == nullptr) continue;
        RegisterCall(std::string("Velumo.kernels.") + kernels->name, size,
                     [kernels](const Raster* source, Raster* destination) {
                         velumo::RetouchInBands(*kernels, velumo::WorkingPages::Huge, nullptr, 0, source,
                                                destination, kSmoothLevel, kWhitenMethod, kWhitenLevel,
                                                nullptr);
                     });
    }
}

// ---- Pixel layouts -------------------------------------------------------

// The core's own entry on one thread, on the same colours as B,G,R, B,G,R,x
// and R,G,B,A pixels: the 4-byte layouts are read and written directly.
struct LayoutCase {
    const char* name;
    velumo::PixelLayout layout;
};
constexpr LayoutCase kLayoutCases[] = {
    {"BGR", velumo::PixelLayout::Bgr},
    {"BGRx", velumo::PixelLayout::Bgrx},
    {"RGBA", velumo::PixelLayout::Rgbx},
};
constexpr Size kLayoutSizes[] = {{1920, 1080}, {6000, 4000}};

// The picture's colours in the layout's order; fourth bytes that vary.
Picture InLayout(const Picture& bgr, velumo::PixelLayout layout) {
    const Raster& from = bgr.record;
    const int32_t channels = velumo::ChannelsOf(layout);
    const bool blueFirst = layout == velumo::PixelLayout::Bgr || layout == velumo::PixelLayout::Bgrx;
    Picture picture(from.width, from.height, channels);
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t* source = from.data + static_cast<std::ptrdiff_t>(y) * from.stride;
        uint8_t* pixel = picture.record.data + static_cast<std::ptrdiff_t>(y) * picture.record.stride;
        for (int32_t x = 0; x < from.width; ++x, source += 3, pixel += channels) {
            pixel[blueFirst ? 0 : 2] = source[0];
            pixel[1] = source[1];
            pixel[blueFirst ? 2 : 0] = source[2];
            if (channels == 4) pixel[3] = static_cast<uint8_t>(x * 7 + y);
        }
    }
    return picture;
}

void RegisterLayout(const LayoutCase& layoutCase, Size size) {
    benchmark::RegisterBenchmark(
        Name(std::string("Layout.") + layoutCase.name, size).c_str(), [=](benchmark::State& state) {
            PinToOneCore();
            const Picture source = InLayout(WorkspaceFor(size).source, layoutCase.layout);
            Picture destination(source);
            for (auto _ : state) {
                velumo::RetouchPixels(&source.record, destination.raster(), layoutCase.layout,
                                      kSmoothLevel, kWhitenMethod, kWhitenLevel, 1);
                benchmark::DoNotOptimize(destination.buffer.data());
                benchmark::ClobberMemory();
            }
            ReportPerPixel(state, source.pixels());
        })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Each stage with the inputs the pipeline hands it, through the plain
// operation and through the fast stage with a given kernel set. Stages that
// work in place in the pipeline write to a spare plane here, so the shared
// inputs stay as computed.
struct Stage {
    const char* name;
    void (*plain)(Workspace&);
    void (*fast)(const velumo::Kernels&, Workspace&);
};

using velumo::Kernels;
using velumo::PixelLayout;
namespace fast = velumo::fast;

const Stage kStages[] = {
    {"ToYCbCr",
     [](Workspace& w) {
         velumo::BgrToYCbCr(w.source.raster(), w.luma.raster(), w.blueDiff.raster(),
                            w.redDiff.raster());
     },
     [](const Kernels& k, Workspace& w) {
         fast::ToYCbCr(k, PixelLayout::Bgr, w.source.record, w.luma.record, w.blueDiff.record, w.redDiff.record);
     }},
    {"ToBgr",
     [](Workspace& w) {
         velumo::YCbCrToBgr(w.smoothed.raster(), w.blueDiff.raster(), w.redDiff.raster(),
                            w.destination.raster());
     },
     [](const Kernels& k, Workspace& w) {
         fast::ToPixels(k, PixelLayout::Bgr, w.smoothed.record, w.blueDiff.record,
                        w.redDiff.record, nullptr, w.destination.record);
     }},
    {"Smooth",
     [](Workspace& w) {
         // The result goes to blurred because smoothed is an input of ToBgr and Sharpen.
         velumo::LocalStatisticsSmooth(w.luma.raster(), w.blurred.raster(), w.radius(),
                                       w.strength());
     },
     [](const Kernels& k, Workspace& w) {
         fast::Smooth(k, w.luma.record, w.blurred.record, w.radius(), w.strength(),
                      w.scratch.data());
     }},
    {"Sharpen",
     [](Workspace& w) { velumo::DiagonalSharpen(w.smoothed.raster(), w.blurred.raster()); },
     [](const Kernels& k, Workspace& w) { fast::Sharpen(k, w.smoothed.record, w.blurred.record); }},
    {"Curves",
     [](Workspace& w) {
         // The plain operation takes one table per channel and the fast stage a single one, so
         // toneTable is passed three times to make both do the same mapping.
         velumo::ApplyCurves(w.destination.raster(), w.destination.raster(), w.toneTable,
                             w.toneTable, w.toneTable);
     },
     [](const Kernels& k, Workspace& w) { fast::ApplyCurve(k, PixelLayout::Bgr, w.destination.record, w.toneTable); }},
    {"SkinMask",
     [](Workspace& w) { velumo::BuildSkinMask(w.source.raster(), w.blurred.raster()); },
     [](const Kernels& k, Workspace& w) {
         fast::SkinThreshold(k, PixelLayout::Bgr, w.source.record, w.spare.record);
         fast::Blur(k, w.spare.record, w.blurred.record, w.maskRadius(), w.scratch.data(),
                    /*skinMask=*/true);
     }},
    {"BoxBlur",
     [](Workspace& w) { velumo::BoxBlur(w.mask.raster(), w.blurred.raster(), w.maskRadius(), 0); },
     [](const Kernels& k, Workspace& w) {
         // Reads mask, which the constructor fills, rather than spare, which is written only by
         // the fast SkinMask run and would be unset when a filter selects BoxBlur alone.
         fast::Blur(k, w.mask.record, w.blurred.record, w.maskRadius(), w.scratch.data());
     }},
    {"Blend",
     [](Workspace& w) {
         velumo::BlendByMask(w.source.raster(), w.destination.raster(), w.mask.raster());
     },
     [](const Kernels& k, Workspace& w) {
         fast::Blend(k, PixelLayout::Bgr, w.source.record, w.destination.record, w.mask.record);
     }},
};

// run is copied into the registered body and called with the Workspace alone, so a caller that
// captures by reference must make sure the referred objects live until the benchmarks have run.
// Path and stage join with a dot, as in "Fast.Smooth/1920x1080".
template <typename Run>
void RegisterStage(const std::string& path, const char* stage, Size size, Run run) {
    benchmark::RegisterBenchmark(Name(path + "." + stage, size).c_str(),
                                 [=](benchmark::State& state) {
                                     PinToOneCore();
                                     Workspace& work = WorkspaceFor(size);
                                     for (auto _ : state) {
                                         run(work);
                                         benchmark::ClobberMemory();
                                     }
                                     ReportPerPixel(state, work.source.pixels());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Each stage through the dispatched kernels (Fast), through every other
// set this processor runs (named after the set), and the plain operation.
void RegisterStages(Size size) {
    const Kernels& active = velumo::ActiveKernels();
    for (const Stage& stage : kStages) {
        RegisterStage("Fast", stage.name, size, [&](Workspace& w) { stage.fast(active, w); });
        for (velumo::InstructionSet set : velumo::kInstructionSets) {
            const Kernels* kernels = velumo::KernelsFor(set);
            if (kernels == nullptr || kernels == &active) continue;
            std::string path = kernels->name;
            if (kernels == &velumo::kPortableKernels) path = "Portable";
            RegisterStage(path, stage.name, size, [&stage, kernels](Workspace& w) { stage.fast(*kernels, w); });
        }
        RegisterStage("Reference", stage.name, size, stage.plain);
    }
}

void RegisterMemcpy(Size size) {
    benchmark::RegisterBenchmark(Name("Memcpy", size).c_str(), [=](benchmark::State& state) {
        PinToOneCore();
        Workspace& work = WorkspaceFor(size);
        // Copied from destination only to get a buffer of the source's size; the first iteration
        // overwrites the contents.
        Picture copy(work.destination);
        for (auto _ : state) {
            std::memcpy(copy.buffer.data(), work.source.buffer.data(), work.source.bytes());
            benchmark::ClobberMemory();
        }
        ReportPerPixel(state, work.source.pixels());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---- Threads inside one call ------------------------------------------

constexpr Size kThreadedSizes[] = {{1920, 1080}, {4000, 3000}, {6000, 4000}};

// One pool per thread count, started once and kept for the whole run, as a
// process keeps its own.
velumo::BandPool& PoolOf(int32_t threads) {
    // The first call for a thread count constructs the pool, so it has to happen outside the timed
    // loop and after the caller's affinity has been set.
    static std::map<int32_t, std::unique_ptr<velumo::BandPool>> pools;
    auto& slot = pools[threads];
    if (!slot) slot = std::make_unique<velumo::BandPool>(threads);
    return *slot;
}

// The machine's full count gets a fixed name, so results from different machines line up. With 4
// usable CPUs, 4 becomes "allthreads" and 2 becomes "2threads"; with a single CPU, 1 becomes
// "allthreads" as well.
std::string ThreadsName(int32_t threads) {
    if (threads == velumo::UsableCpus()) return "allthreads";
    return std::to_string(threads) + (threads == 1 ? "thread" : "threads");
}

// `run(pool, work, output)` on every allowed core with a pool of `threads`.
template <typename Run>
void RegisterOnThreads(const std::string& what, int32_t threads, Size size, Run run) {
    benchmark::RegisterBenchmark(
        Name(what + "." + ThreadsName(threads), size).c_str(), [=](benchmark::State& state) {
            // Must precede PoolOf: new threads inherit the affinity of the thread that starts
            // them, and an earlier benchmark may have left this one pinned to a single core.
            UseAllAllowedCores();
            velumo::BandPool& pool = PoolOf(threads);
            Workspace& work = WorkspaceFor(size);
            Picture output(work.destination);
            for (auto _ : state) {
                run(pool, work, output);
                benchmark::DoNotOptimize(output.buffer.data());
                benchmark::ClobberMemory();
            }
            ReportPerPixel(state, work.source.pixels());
        })->Unit(benchmark::kMillisecond)->UseRealTime();
}

// With a kept working block, as the entry point's threaded calls have.
void RegisterThreadedRetouch(int32_t threads, Size size) {
    RegisterOnThreads("Velumo", threads, size,
                      [](velumo::BandPool& pool, Workspace& work, Picture& output) {
                          // One cache for the whole process, shared by the benchmarks of every
                          // thread count and size registered here, so it carries over between
                          // iterations and between benchmarks.
                          static velumo::BlockCache cache;
                          velumo::RetouchInBands(velumo::ActiveKernels(),
                                                 velumo::WorkingPages::Huge, &pool, 0,
                                                 work.source.raster(), output.raster(),
                                                 kSmoothLevel, kWhitenMethod, kWhitenLevel,
                                                 &cache);
                      });
}

// memcpy of the picture's rows, shared by the same pool as a call's are.
class SharedCopy final : public velumo::RowWork {
public:
    // Holds references only, so both pictures must outlive the Run call it is handed to. They must
    // also share one stride, because from_'s stride gives the offsets in both buffers.
    SharedCopy(const Picture& from, Picture& to) : from_(from), to_(to) {}
    void Stream(int32_t, int32_t first, Rows& rows) override {
        const auto stride = static_cast<std::size_t>(from_.record.stride);
        int32_t y = first;
        // More() returns the end of the rows handed out so far, and the loop stops when that no
        // longer moves past y. Starting at 0 with answers 8, 20, 20, it copies rows 0 to 7, then 8
        // to 19, then ends. y must take the old end before More() is asked again, or rows would be
        // skipped.
        for (int32_t end = rows.More(); y < end; y = end, end = rows.More()) {
            const std::size_t offset = static_cast<std::size_t>(y) * stride;
            std::memcpy(to_.buffer.data() + offset, from_.buffer.data() + offset,
                        static_cast<std::size_t>(end - y) * stride);
        }
    }

private:
    const Picture& from_;
    Picture& to_;
};

void RegisterThreadedMemcpy(int32_t threads, Size size) {
    RegisterOnThreads("Memcpy", threads, size,
                      [](velumo::BandPool& pool, Workspace& work, Picture& output) {
                          SharedCopy shared(work.source, output);
                          // shared lives on this lambda's stack, so the pool must be done with it
                          // when Run returns.
                          pool.Run(work.source.record.height, 16, pool.threads(), shared);
                      });
}

void RegisterThreaded() {
    const int32_t all = velumo::UsableCpus();
    std::vector<int32_t> counts;
    for (int32_t threads : {1, 2, 4, 8}) {
        // Counts at or above the usable CPUs are dropped and the full count is added once
        // afterwards, so no benchmark is registered twice: 4 CPUs give 1, 2, 4; 6 give 1, 2, 4, 6;
        // a single CPU gives just 1.
        if (threads < all) counts.push_back(threads);
    }
    counts.push_back(all);
    for (Size size : kThreadedSizes) {
        for (int32_t threads : counts) RegisterThreadedRetouch(threads, size);
        RegisterThreadedMemcpy(all, size);
    }
}

// Wraps the picture's pixels without copying or owning them, so the Picture must outlive the Mat.
// It must have three channels, and the stride is passed on so that padded rows are read correctly.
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
        // This setting holds for the whole process, so each run sets it anew rather than inherit
        // what the previous benchmark left.
        cv::setNumThreads(threads);
        Workspace& work = WorkspaceFor(size);
        Picture output(work.destination);
        const cv::Mat in = MatOf(work.source);
        // Already has the size and type of the result, so the filter writes into output's buffer
        // instead of allocating a new one inside the loop.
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
    // The filtered result is thrown away; the call matters only for its side effect. It still
    // needs a separate output, as bilateralFilter does not work in place.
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
        RegisterRetouch("Velumo.portable", &PortableRetouch, size);
        RegisterRetouch("Velumo.plainpages", &PlainPagesRetouch, size);
        RegisterRetouch("Velumo.reference", &velumo::RetouchPlain, size);
        RegisterEveryKernelSet(size);
    }
    for (Size size : kLayoutSizes) {
        for (const LayoutCase& layoutCase : kLayoutCases) RegisterLayout(layoutCase, size);
    }
    RegisterStages(kStageSize);
    RegisterThreaded();
}

}  // namespace

// The first two calls must come before any benchmark body runs, because those bodies pin this
// thread. Registration has to be finished before RunSpecifiedBenchmarks, which picks from what is
// registered by then.
int main(int argc, char** argv) {
    RememberAllowedCores();
    StartPeerThreads();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so anything left over is a mistake and
    // ends the program with 1 before any timing starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
