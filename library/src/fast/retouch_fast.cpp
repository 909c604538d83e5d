// The fast pipeline: the stages of the plain one, in its order and with its
// statuses, from one working block, row by row. Splitting the source into
// luma, chroma and the unblurred skin mask runs ahead of the rest by as many
// rows as the window filters look down; smoothing runs one row ahead of
// sharpening, which needs the rows above and below; and each sharpened row
// is merged into the destination, mapped through the tone curve and blended
// with its blurred mask row while it is in cache. The planes are therefore
// rings of the rows still needed, a few hundred rows whatever the height.
// Windows too wide for the fast filters are filtered by the plain
// operations, which take whole planes. Only the split, the merge, the curve
// and the blend read or write pixels, through the kernels of the call's
// pixel layout; the planes are the same for every layout.
//
// Threads share the rows (band_pool.h): the caller's thread streams from
// the top, and each helper that joins streams the lower half of the largest
// range still ahead of a stream, with rings of its own. Its stream splits
// again the rows that its windows reach above and below its range (those
// above only for the planes that its windows read) and adds up its first
// windows afresh; at 6000 x 4000, 15 such ranges on one core take 1.21 to
// 1.25 times one stream (1.32 when every restart split whole rows and slid
// its first windows row by row). A call that no helper joins streams its
// rows once.
// The other divisions cost more: a pipeline of the stages over the rings
// runs no faster than its costliest stage, the smoothing, a third of the
// work; and column strips of a few hundred columns recompute sideways halos
// of the same reach on every row, 40 to 60 per cent more at 15 strips.
#include "band_pool.h"
#include "fast_stages.h"
#include "kernels.h"
#include "operations.h"
#include "retouch.h"
#include "working_block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace velumo {
namespace {

constexpr std::size_t kAlignment = 64;

std::size_t Aligned(std::size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

// The stride a created one-channel DepthU8 plane has, or 0 when the plane
// would leave the 32-bit size rule, in which case the plain pipeline gives
// the status.
int32_t PlaneStride(const Raster& picture) {
    if (picture.width < 1 || picture.height < 1) return 0;
    // The row's bits must fit as well as the buffer, as CreateRaster asks.
    const int64_t bits = int64_t{picture.width} * 8 + 31;
    if (bits > std::numeric_limits<int32_t>::max()) return 0;
    const int64_t stride = bits / 32 * 4;
    if (stride * picture.height > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(stride);
}

// What one call needs, decided before anything is allocated.
struct Plan {
    Plan(const Raster& source, int32_t smoothLevel)
        : height(source.height),
          radius(SmoothingRadius(source.width, source.height)),
          strength(SmoothingStrength(smoothLevel)),
          maskRadius(MaskBlurRadius(source.width, source.height)),
          fastSmoothing(fast::NarrowSmoothing(radius, strength)),
          fastBlur(fast::NarrowBlur(maskRadius)),
          wholePlanes(!fastSmoothing || (maskRadius >= 1 && !fastBlur)),
          lead(wholePlanes ? height : std::max(radius + 1, maskRadius)) {}

    // Rows a ring holds: those from the oldest still read to the newest.
    int32_t Held(int32_t lookBack) const {
        return wholePlanes ? height : std::min<int32_t>(height, lead + lookBack + 1);
    }
    // A band starts smoothing one row above its first, for the sharpening.
    int32_t lumaRows() const { return Held(radius + 1); }
    int32_t maskRows() const { return Held(std::max(maskRadius, 0) + 1); }
    int32_t chromaRows() const { return Held(0); }

    int32_t height, radius, strength, maskRadius;
    bool fastSmoothing, fastBlur;
    bool wholePlanes;  // the plain filters read and write whole planes
    int32_t lead;      // how far the split runs ahead of the merge
};

// The working block: the tone table, the luma, chroma and mask rings (a
// whole plane for the plainly smoothed luma when its window is wide), five
// rows (three smoothed, one sharpened, one blurred mask) and the filters'
// scratch.
struct Layout {
    Layout(const Raster& source, int32_t stride, const Plan& plan)
        : stride(stride),
          rowBytes(Aligned(static_cast<std::size_t>(source.width))),
          smoothScratch(plan.fastSmoothing ? fast::SmoothScratchEntries(source.width, plan.radius) : 0),
          blurScratch(plan.fastBlur ? fast::BlurScratchEntries(source.width, plan.maskRadius) : 0),
          ringRows{plan.lumaRows(), plan.chromaRows(), plan.chromaRows(), plan.maskRows(),
                   plan.fastSmoothing ? 0 : plan.height} {}

    static constexpr std::size_t kToneTableBytes = 256;
    static constexpr int kRows = 5;
    static constexpr int kRings = 5;  // luma, blue and red difference, mask, smoothed

    std::size_t RingBytes(int ring) const {
        return Aligned(static_cast<std::size_t>(stride) * static_cast<std::size_t>(ringRows[ring]));
    }
    // The rings, rows and scratch of one stream, after the tone table.
    std::size_t StreamBytes() const {
        std::size_t bytes = Aligned(kRows * rowBytes + (smoothScratch + blurScratch) * sizeof(uint32_t));
        for (int ring = 0; ring < kRings; ++ring) bytes += RingBytes(ring);
        return bytes;
    }
    std::size_t Total(int32_t streams) const {
        return Aligned(kToneTableBytes) + static_cast<std::size_t>(streams) * StreamBytes();
    }

    int32_t stride;
    std::size_t rowBytes;
    std::size_t smoothScratch, blurScratch;  // in 32-bit entries
    int32_t ringRows[kRings];
};

struct Working {
    uint8_t* toneTable;
    fast::PlaneRows luma, blueDiff, redDiff, mask, smoothed;
    uint8_t* rows[Layout::kRows];
    uint32_t* smoothScratch;
    uint32_t* blurScratch;
};

// The memory of stream `stream` in the block, which starts with the tone
// table that every stream reads.
Working Carve(uint8_t* block, const Layout& layout, const Raster& picture, int32_t stream) {
    uint8_t* next = block + Aligned(Layout::kToneTableBytes) +
                    static_cast<std::size_t>(stream) * layout.StreamBytes();
    fast::PlaneRows rings[Layout::kRings];
    for (int ring = 0; ring < Layout::kRings; ++ring) {
        rings[ring] = fast::PlaneRows{next, layout.stride, picture.width, picture.height,
                                      layout.ringRows[ring]};
        next += layout.RingBytes(ring);
    }
    Working working{block, rings[0], rings[1], rings[2], rings[3], rings[4], {}, nullptr, nullptr};
    for (uint8_t*& row : working.rows) {
        row = next;
        next += layout.rowBytes;
    }
    working.smoothScratch = reinterpret_cast<uint32_t*>(next);
    working.blurScratch = working.smoothScratch + layout.smoothScratch;
    return working;
}

// A whole plane as the plain operations take it.
Raster AsRaster(const fast::PlaneRows& plane) {
    return Raster{plane.width, plane.height, plane.stride, 1, DepthU8, plane.data, 0};
}

// Asks for the pixels of a source row ahead of their use: with a stream on
// every core, the processor's own prefetching of the source falls behind
// (about 6 per cent at 6000 x 4000 on 15 threads).
void PrefetchRow([[maybe_unused]] const uint8_t* pixels, [[maybe_unused]] int32_t bytes) {
#if defined(__GNUC__) || defined(__clang__)
    for (int32_t i = 0; i < bytes; i += 64) __builtin_prefetch(pixels + i);
#endif
}

// Splits source rows into the rings, in order from row `first`, as far as
// they are needed. Rows above `lumaFrom`, which only the mask blur of a
// stream starting lower down reads, get the skin test alone.
class Split {
public:
    Split(const PixelKernels& kernels, const Raster& source, Working& working, int32_t first,
          int32_t lumaFrom)
        : kernels_(kernels), source_(source), working_(working), next_(first), lumaFrom_(lumaFrom) {}
    void Through(int32_t last) {
        for (const int32_t end = std::min(last, source_.height - 1); next_ <= end; ++next_) {
            const uint8_t* pixels = RowOf(source_, next_);
            if (next_ + 1 < source_.height) {
                PrefetchRow(RowOf(source_, next_ + 1), source_.width * source_.channels);
            }
            if (next_ < lumaFrom_) {
                kernels_.skinRow(pixels, working_.mask.row(next_), source_.width);
                continue;
            }
            kernels_.toYCbCrRow(pixels, working_.luma.row(next_), working_.blueDiff.row(next_),
                                working_.redDiff.row(next_), working_.mask.row(next_),
                                source_.width);
        }
    }

private:
    const PixelKernels& kernels_;
    const Raster& source_;
    Working& working_;
    int32_t next_;
    int32_t lumaFrom_;
};

// The rows of a window filter, either from the fast filter as they are
// needed or from a plane that the plain filter has filled.
template <typename FastRows>
class FilteredRows {
public:
    FilteredRows(std::optional<FastRows>& fastRows, const fast::PlaneRows& plane, int32_t first)
        : fastRows_(fastRows), plane_(plane), row_(first) {}
    void Next(uint8_t* destination) {
        if (fastRows_) {
            fastRows_->Next(destination);
            return;
        }
        std::memcpy(destination, plane_.row(row_++), static_cast<std::size_t>(plane_.width));
    }

private:
    std::optional<FastRows>& fastRows_;
    fast::PlaneRows plane_;
    int32_t row_;
};

// Streams destination rows from `first` to the end that `moreRows` gives,
// asking again at that end until it gives no more rows.
template <typename MoreRows>
void StreamRows(const Kernels& kernels, const PixelKernels& pixelRows, const Raster& source,
                Raster& destination,
                Working& working, const Plan& plan, Split& split,
                FilteredRows<fast::SmoothedRows>& smoothed,
                FilteredRows<fast::BlurredRows>* blurredMask, int32_t first, MoreRows moreRows) {
    const int32_t width = source.width;
    const int32_t height = source.height;
    uint8_t* const* ring = working.rows;
    const auto smoothedRow = [&](int32_t y) { return ring[std::clamp(y, 0, height - 1) % 3]; };
    uint8_t* sharpened = working.rows[3];
    uint8_t* maskRow = working.rows[4];
    for (int32_t y = std::max(first - 1, 0); y <= first; ++y) smoothed.Next(ring[y % 3]);
    int32_t y = first;
    for (int32_t end = moreRows(); y < end; end = moreRows()) {
        for (; y < end; ++y) {
            split.Through(y + plan.lead);
            if (y + 1 < height) smoothed.Next(ring[(y + 1) % 3]);
            kernels.sharpenRow(smoothedRow(y - 1), smoothedRow(y), smoothedRow(y + 1), sharpened,
                               width);
            uint8_t* pixels = RowOf(destination, y);
            const uint8_t* original = RowOf(source, y);
            pixelRows.toPixelsRow(sharpened, working.blueDiff.row(y), working.redDiff.row(y),
                                  original, pixels, width);
            pixelRows.curveRow(pixels, working.toneTable, width);
            if (blurredMask == nullptr) continue;
            blurredMask->Next(maskRow);
            pixelRows.blendRow(original, pixels, maskRow, width);
        }
    }
}

// One stream from row `first`; see StreamRows for `moreRows`.
template <typename MoreRows>
Status RunStages(const Kernels& kernels, PixelLayout layout, const Raster& source,
                 Raster& destination, Working& working, const Plan& plan, int32_t first,
                 MoreRows moreRows) {
    const PixelKernels& pixelRows = kernels.For(layout);
    // Sharpening row `first` reads the smoothed row above it, whose window
    // starts `radius` rows higher.
    const int32_t firstSmoothed = std::max(first - 1, 0);
    Split split(pixelRows, source, working, std::max(first - plan.lead, 0),
                firstSmoothed - plan.radius);
    // The window filters read down to `lead` rows ahead from their start.
    split.Through(first + plan.lead);

    std::optional<fast::SmoothedRows> fastSmoothed;
    if (plan.fastSmoothing) {
        fastSmoothed.emplace(kernels, working.luma, plan.radius, plan.strength,
                             working.smoothScratch, firstSmoothed);
    } else {
        const Raster luma = AsRaster(working.luma);
        Raster smoothedPlane = AsRaster(working.smoothed);
        const Status status =
            LocalStatisticsSmooth(&luma, &smoothedPlane, plan.radius, plan.strength);
        if (status != StatusOk) return status;
    }
    FilteredRows<fast::SmoothedRows> smoothed(fastSmoothed, working.smoothed, firstSmoothed);

    // A picture too small for the mask blur keeps the effect everywhere; a
    // wide blur that cannot get its memory leaves the whitened picture and
    // reports why.
    Status blurStatus = StatusOk;
    std::optional<fast::BlurredRows> fastBlurred;
    if (plan.fastBlur) {
        fastBlurred.emplace(kernels, working.mask, plan.maskRadius, working.blurScratch, first,
                            /*skinMask=*/true);
    } else if (plan.maskRadius >= 1) {
        Raster mask = AsRaster(working.mask);
        blurStatus = BoxBlur(&mask, &mask, plan.maskRadius, 0);
    }
    FilteredRows<fast::BlurredRows> blurred(fastBlurred, working.mask, first);
    const bool blend = plan.maskRadius >= 1 && blurStatus == StatusOk;

    StreamRows(kernels, pixelRows, source, destination, working, plan, split, smoothed,
               blend ? &blurred : nullptr, first, moreRows);
    return blurStatus;
}

// Below this many pixels a call is over before helpers could join it: at
// 160 x 120 fifteen threads took as long as one, at 256 x 256 already 0.6
// times as long.
constexpr int64_t kThreadedFromPixels = int64_t{1} << 16;

// Working memory that the streams of one call may take together, so that a
// large picture on many threads does not exhaust a 32-bit address space
// where one stream would not.
constexpr std::size_t kStreamsMemory = std::size_t{256} << 20;

int32_t StreamsFor(const Layout& layout, CallThreads threads) {
    const std::size_t fit = kStreamsMemory / layout.StreamBytes();
    return static_cast<int32_t>(std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(threads.threads)));
}

// The fewest rows a helper starts a stream on: the filters' reach. Its
// restart costs about a third as many rows, so even the last ranges taken
// from a stream that lags pay for their split.
int32_t FewestRows(const Plan& plan) { return std::max(plan.lead, 16); }

// Whether a call with these threads divides its rows at all. Whole planes
// go through the plain filters, in one stream.
bool Divides(const Raster& source, const Plan& plan, CallThreads threads) {
    return threads.pool != nullptr && threads.threads > 1 && !plan.wholePlanes &&
           int64_t{source.width} * source.height >= kThreadedFromPixels &&
           source.height >= 2 * FewestRows(plan);
}

// The streams of one call, each with rings of its own in the block.
class Streams final : public RowWork {
public:
    Streams(const Kernels& kernels, PixelLayout pixelLayout, const Raster& source,
            Raster& destination, const Plan& plan, const Layout& layout, uint8_t* block)
        : kernels_(kernels),
          pixelLayout_(pixelLayout),
          source_(source),
          destination_(destination),
          plan_(plan),
          layout_(layout),
          block_(block) {}

    void Stream(int32_t stream, int32_t first, Rows& rows) override {
        Working working = Carve(block_, layout_, source_, stream);
        RunStages(kernels_, pixelLayout_, source_, destination_, working, plan_, first,
                  [&rows] { return rows.More(); });
    }

private:
    const Kernels& kernels_;
    PixelLayout pixelLayout_;
    const Raster& source_;
    Raster& destination_;
    const Plan& plan_;
    const Layout& layout_;
    uint8_t* block_;
};

// The same records read as B,G,R pictures.
Raster AsThreeChannels(const Raster& picture) {
    Raster three = picture;
    three.channels = 3;
    return three;
}

// Rows up to a fixed end, all at once.
class RowsUpTo final : public RowWork::Rows {
public:
    explicit RowsUpTo(int32_t end) : end_(end) {}
    int32_t More() override { return end_; }

private:
    int32_t end_;
};

}  // namespace

BlockCache& ProcessBlockCache() {
    static BlockCache cache;
    return cache;
}

Status RetouchFast(const Kernels& kernels, WorkingPages pages, const Raster* source,
                   Raster* destination, int32_t smoothLevel, int32_t whitenMethod,
                   int32_t whitenLevel) {
    return RetouchInBands(kernels, pages, ProcessBandPool(), 0, source, destination, smoothLevel,
                          whitenMethod, whitenLevel, &ProcessBlockCache());
}

Status RetouchInBands(const Kernels& kernels, WorkingPages pages, BandPool* pool,
                      int32_t bandRows, const Raster* source, Raster* destination,
                      int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                      BlockCache* cache) {
    const CallThreads threads{pool, pool != nullptr ? pool->threads() : 1};
    return RetouchInBands(kernels, pages, threads, PixelLayout::Bgr, bandRows, source,
                          destination, smoothLevel, whitenMethod, whitenLevel, cache);
}

Status RetouchInBands(const Kernels& kernels, WorkingPages pages, CallThreads threads,
                      PixelLayout pixelLayout, int32_t bandRows, const Raster* source,
                      Raster* destination, int32_t smoothLevel, int32_t whitenMethod,
                      int32_t whitenLevel, BlockCache* cache) {
    const Status check =
        CheckLayoutArguments(source, destination, pixelLayout, smoothLevel, whitenMethod, whitenLevel);
    if (check != StatusOk) return check;
    const int32_t stride = PlaneStride(*source);
    if (source->depth != DepthU8 || stride == 0) {
        // The plain pipeline writes no such picture; it gives a B,G,R call's
        // status, reading no more than three bytes a pixel.
        const Raster from = AsThreeChannels(*source);
        Raster to = AsThreeChannels(*destination);
        return RetouchPlain(&from, &to, smoothLevel, whitenMethod, whitenLevel);
    }

    BandPool* const pool = threads.pool;
    const Plan plan(*source, smoothLevel);
    const int32_t height = source->height;
    const bool fixedBands = pool == nullptr && bandRows > 0 && !plan.wholePlanes;
    const bool divides = bandRows > 0 ? pool != nullptr && !plan.wholePlanes
                                      : Divides(*source, plan, threads);
    const Layout layout(*source, stride, plan);
    const int32_t streams = divides ? StreamsFor(layout, threads) : 1;
    BlockCache* const keeper = divides ? cache : nullptr;
    std::unique_ptr<WorkingBlock> block = keeper != nullptr
                                              ? keeper->Take(layout.Total(streams), pages)
                                              : NewWorkingBlock(layout.Total(streams), pages);
    if (!block) return StatusOutOfMemory;
    BuildToneCurve(whitenMethod, whitenLevel, block->data());
    Streams work(kernels, pixelLayout, *source, *destination, plan, layout, block->data());
    if (divides) {
        pool->Run(height, bandRows > 0 ? bandRows : FewestRows(plan), streams, work);
        if (keeper != nullptr) keeper->Keep(std::move(block));
    } else if (fixedBands) {
        for (int32_t first = 0; first < height; first += bandRows) {
            RowsUpTo rows(std::min(first + bandRows, height));
            work.Stream(0, first, rows);
        }
    } else {
        Working working = Carve(block->data(), layout, *source, 0);
        RowsUpTo rows(height);
        return RunStages(kernels, pixelLayout, *source, *destination, working, plan, 0,
                         [&rows] { return rows.More(); });
    }
    return StatusOk;
}

}  // namespace velumo
