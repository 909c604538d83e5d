// Plane loops of the fast stages. Window filters keep their column sums in
// scratch memory: the smoothing of the sets that have a one-pass kernel
// keeps them alone, padded with the edge columns, and each window follows
// from the last; the mask blur and the other sets keep the columns'
// running totals over the replicated padding beside them, so that every
// window sum is one subtraction.
#include "fast_stages.h"

#include "operations.h"
#include "pixel_rules.h"

#include <algorithm>
#include <cstring>

namespace velumo::fast {
namespace {

// Drives the row kernels over planes, either one row at a time with no memory between rows or, for
// the window filters, with column sums carried from row to row. The constructors of SmoothedRows
// and BlurredRows add up the first window; each Next then slides the sums down one row, pads their
// running totals and lets a kernel write the output. Next must therefore be called once per row,
// in order. Smooth and Blur do so for a whole plane.
int32_t Side(int32_t radius) { return 2 * radius + 1; }

// Running totals over width + 2 * radius padded columns need one entry more for the leading total:
// width 5 and radius 2 take 10. Widening before the arithmetic keeps it out of int32_t.
std::size_t PaddedEntries(int32_t width, int32_t radius) {
    return static_cast<std::size_t>(width) + 2 * static_cast<std::size_t>(radius) + 1;
}

// Bytes of one row rounded up to 32-bit entries, so width 5 takes 2.
std::size_t ZeroRowEntries(int32_t width) { return (static_cast<std::size_t>(width) + 3) / 4; }

// The one-pass smoothing's column rows, with their padding on both sides.
std::size_t OnePassColumns(int32_t width, int32_t radius) {
    return static_cast<std::size_t>(SmoothLead(radius)) + static_cast<std::size_t>(width) +
           static_cast<std::size_t>(SmoothTrail(radius));
}

// The slide kernels leave the running totals of the columns in
// prefix[radius + 1 .. radius + width] after prefix[radius] = 0. Padding
// them on both sides with the first and the last column gives
// prefix[k] for k in 0 .. width + 2 radius, up to one constant that every
// window sum, a difference, cancels modulo 2^32 (2^16 for counts).
template <typename Total, typename Column>
void PadPrefix(const Column* columns, Total* prefix, int32_t width, int32_t radius) {
    for (int32_t k = radius; k > 0; --k) prefix[k - 1] = static_cast<Total>(prefix[k] - columns[0]);
    Total* right = prefix + radius + width;
    for (int32_t k = 1; k <= radius; ++k) right[k] = static_cast<Total>(right[k - 1] + columns[width - 1]);
}

// Column sums (and sums of squares) of the window rows around row `first`,
// added up without the running totals that each slide writes: a stream
// that starts below the top adds up hundreds of rows at once. One slide of
// a row of zeros then writes the totals of row `first`.
void AddRow(const uint8_t* row, uint32_t* sums, int32_t width) {
    for (int32_t x = 0; x < width; ++x) sums[x] += row[x];
}

void AddSkinCounts(const uint8_t* row, uint8_t* counts, int32_t width) {
    for (int32_t x = 0; x < width; ++x) counts[x] = static_cast<uint8_t>(counts[x] + rules::IsSkin(row[x]));
}

template <typename Sum>
void AddRowAndSquares(const uint8_t* row, Sum* sums, uint32_t* squares, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t sample = row[x];
        sums[x] = static_cast<Sum>(sums[x] + sample);
        squares[x] += sample * sample;
    }
}

// Expects `add` to accumulate into sums that the caller has zeroed. Rows outside the plane repeat
// its edge: with radius 2 and first 0, row 0 is added three times, then rows 1 and 2. Passing the
// zero row as both entering and leaving keeps the sums unchanged.
template <typename Add, typename Slide>
void StartColumns(const PlaneRows& source, int32_t first, int32_t radius, uint8_t* zeros, Add add,
                  Slide slide) {
    for (int32_t j = first - radius; j <= first + radius; ++j) add(source.row(j));
    std::memset(zeros, 0, static_cast<std::size_t>(source.width));
    slide(zeros, zeros);
}

}  // namespace

std::size_t SmoothScratchEntries(int32_t width, int32_t radius) {
    const std::size_t twoPasses =
        2 * static_cast<std::size_t>(width) + 2 * PaddedEntries(width, radius);
    const std::size_t columns = OnePassColumns(width, radius);
    const std::size_t onePass = columns + (columns + 1) / 2;
    return std::max(twoPasses, onePass) + ZeroRowEntries(width);
}

bool NarrowSmoothing(int32_t radius, int32_t strength) {
    if (radius < 0 || Side(radius) > kNarrowSmoothSide) return false;
    const int64_t count = int64_t{Side(radius)} * Side(radius);
    // The product is taken in 64 bits. A side of 89 passes this test with any strength, as 7921 *
    // (2^31 - 1) is below 2^44; only from side 91 can a large strength fail it.
    return count * strength < (int64_t{1} << 44);
}

// Radius 0 is refused here, while NarrowSmoothing accepts it.
bool NarrowBlur(int32_t radius) { return radius >= 1 && Side(radius) <= kNarrowBlurSide; }

// Same layout with one column array and one prefix array, as BlurredRows uses it: 5 + 10 + 2 = 17
// entries for width 5 and radius 2.
std::size_t BlurScratchEntries(int32_t width, int32_t radius) {
    return static_cast<std::size_t>(width) + PaddedEntries(width, radius) + ZeroRowEntries(width);
}

void ToYCbCr(const Kernels& kernels, PixelLayout layout, const Raster& pixels, const Raster& luma,
             const Raster& blueDiff, const Raster& redDiff, const Raster* mask) {
    const PixelKernels& rows = kernels.For(layout);
    for (int32_t y = 0; y < pixels.height; ++y) {
        rows.toYCbCrRow(RowOf(pixels, y), RowOf(luma, y), RowOf(blueDiff, y), RowOf(redDiff, y),
                        mask == nullptr ? nullptr : RowOf(*mask, y), pixels.width);
    }
}

void ToPixels(const Kernels& kernels, PixelLayout layout, const Raster& luma,
              const Raster& blueDiff, const Raster& redDiff, const Raster* original,
              const Raster& pixels, const uint8_t* curve) {
    const PixelKernels& rows = kernels.For(layout);
    for (int32_t y = 0; y < pixels.height; ++y) {
        uint8_t* row = RowOf(pixels, y);
        rows.toPixelsRow(RowOf(luma, y), RowOf(blueDiff, y), RowOf(redDiff, y),
                         original == nullptr ? nullptr : RowOf(*original, y), row, pixels.width);
        if (curve != nullptr) rows.curveRow(row, curve, pixels.width);
    }
}

void ApplyCurve(const Kernels& kernels, PixelLayout layout, const Raster& pixels,
                const uint8_t* table) {
    const PixelKernels& rows = kernels.For(layout);
    for (int32_t y = 0; y < pixels.height; ++y) rows.curveRow(RowOf(pixels, y), table, pixels.width);
}

void SkinThreshold(const Kernels& kernels, PixelLayout layout, const Raster& pixels,
                   const Raster& mask) {
    const PixelKernels& rows = kernels.For(layout);
    for (int32_t y = 0; y < pixels.height; ++y) {
        rows.skinRow(RowOf(pixels, y), RowOf(mask, y), pixels.width);
    }
}

SmoothedRows::SmoothedRows(const Kernels& kernels, PlaneRows source, int32_t radius,
                           int32_t strength, uint32_t* scratch, int32_t first)
    : kernels_(kernels),
      source_(source),
      radius_(radius),
      onePass_(kernels.slideAndSmoothRow != nullptr),
      copiesSource_(strength == 0),
      first_(first),
      row_(first) {
    const int32_t side = Side(radius);
    const double noise = static_cast<double>(side * side) * strength;
    constants_ = SmoothConstants{side, side * side, RaisedReciprocal(side * side), noise,
                                 static_cast<float>(noise)};
    if (copiesSource_) return;
    if (onePass_) {
        StartOnePass(scratch);
    } else {
        StartTwoPasses(scratch);
    }
}

// The first row's slide, by a row of zeros, is the first call of the
// kernel.
void SmoothedRows::StartOnePass(uint32_t* scratch) {
    const int32_t width = source_.width;
    const std::size_t columns = OnePassColumns(width, radius_);
    columnSquares_ = scratch + SmoothLead(radius_);
    columnSums_ = reinterpret_cast<uint16_t*>(scratch + columns) + SmoothLead(radius_);
    zeros_ = reinterpret_cast<uint8_t*>(scratch + columns + (columns + 1) / 2);
    std::memset(zeros_, 0, static_cast<std::size_t>(width));
    std::fill_n(columnSums_, width, uint16_t{0});
    std::fill_n(columnSquares_, width, 0u);
    for (int32_t j = first_ - radius_; j <= first_ + radius_; ++j) {
        AddRowAndSquares(source_.row(j), columnSums_, columnSquares_, width);
    }
}

void SmoothedRows::StartTwoPasses(uint32_t* scratch) {
    const int32_t width = source_.width;
    sums_ = scratch;
    squares_ = sums_ + width;
    sumPrefix_ = squares_ + width;
    squarePrefix_ = sumPrefix_ + PaddedEntries(width, radius_);
    auto* zeros = reinterpret_cast<uint8_t*>(squarePrefix_ + PaddedEntries(width, radius_));
    std::memset(sums_, 0, 2 * static_cast<std::size_t>(width) * sizeof(uint32_t));
    StartColumns(
        source_, first_, radius_, zeros,
        [this](const uint8_t* row) { AddRowAndSquares(row, sums_, squares_, source_.width); },
        [this](const uint8_t* entering, const uint8_t* leaving) { Slide(entering, leaving); });
}

void SmoothedRows::Slide(const uint8_t* entering, const uint8_t* leaving) {
    // The slide writes its totals after this entry, and PadPrefix extends to the left from it.
    sumPrefix_[radius_] = 0;
    squarePrefix_[radius_] = 0;
    kernels_.slideSumsAndSquares(entering, leaving, sums_, squares_, sumPrefix_ + radius_,
                                 squarePrefix_ + radius_, source_.width);
}

void SmoothedRows::Next(uint8_t* destination) {
    const int32_t y = row_++;
    const int32_t width = source_.width;
    if (copiesSource_) {
        // Without a noise term the gain is 1 wherever the window varies, and
        // a flat window's mean is its sample: the plane comes through as is.
        std::memcpy(destination, source_.row(y), static_cast<std::size_t>(width));
        return;
    }
    if (onePass_) {
        const bool started = y > first_;
        kernels_.slideAndSmoothRow(started ? source_.row(y + radius_) : zeros_,
                                   started ? source_.row(y - radius_ - 1) : zeros_, source_.row(y),
                                   columnSums_, columnSquares_, destination, width, constants_);
        return;
    }
    if (y > first_) Slide(source_.row(y + radius_), source_.row(y - radius_ - 1));
    PadPrefix(sums_, sumPrefix_, width, radius_);
    PadPrefix(squares_, squarePrefix_, width, radius_);
    kernels_.smoothRow(source_.row(y), sumPrefix_, squarePrefix_, destination, width, constants_);
}

BlurredRows::BlurredRows(const Kernels& kernels, PlaneRows source, int32_t radius,
                         uint32_t* scratch, int32_t first, bool skinMask)
    : kernels_(kernels),
      source_(source),
      radius_(radius),
      counted_(skinMask && kernels.slideCounts != nullptr && Side(radius) <= kCountedBlurSide),
      sums_(scratch),
      prefix_(sums_ + source.width),
      counts_(reinterpret_cast<uint8_t*>(scratch)),
      countPrefix_(reinterpret_cast<uint16_t*>(scratch + ZeroRowEntries(source.width))),
      first_(first),
      row_(first) {
    const int32_t side = Side(radius);
    const int32_t count = side * side;
    constants_ = BlurConstants{side, count, static_cast<uint32_t>(count - 1) / 2,
                               RaisedReciprocal(count)};
    const auto slide = [this](const uint8_t* entering, const uint8_t* leaving) { Slide(entering, leaving); };
    const auto width = static_cast<std::size_t>(source.width);
    if (counted_) {
        auto* zeros = reinterpret_cast<uint8_t*>(countPrefix_ + PaddedEntries(source.width, radius));
        std::memset(counts_, 0, width);
        StartColumns(
            source, first, radius, zeros,
            [this](const uint8_t* row) { AddSkinCounts(row, counts_, source_.width); }, slide);
        return;
    }
    auto* zeros = reinterpret_cast<uint8_t*>(prefix_ + PaddedEntries(source.width, radius));
    std::memset(sums_, 0, width * sizeof(uint32_t));
    StartColumns(
        source, first, radius, zeros, [this](const uint8_t* row) { AddRow(row, sums_, source_.width); },
        slide);
}

void BlurredRows::Slide(const uint8_t* entering, const uint8_t* leaving) {
    if (counted_) {
        countPrefix_[radius_] = 0;
        kernels_.slideCounts(entering, leaving, counts_, countPrefix_ + radius_, source_.width);
        return;
    }
    prefix_[radius_] = 0;
    kernels_.slideSums(entering, leaving, sums_, prefix_ + radius_, source_.width);
}

void BlurredRows::Next(uint8_t* destination) {
    const int32_t y = row_++;
    if (y > first_) Slide(source_.row(y + radius_), source_.row(y - radius_ - 1));
    if (counted_) {
        PadPrefix(counts_, countPrefix_, source_.width, radius_);
        kernels_.countBlurRow(countPrefix_, destination, source_.width, constants_);
        return;
    }
    PadPrefix(sums_, prefix_, source_.width, radius_);
    kernels_.blurRow(prefix_, destination, source_.width, constants_);
}

// The destination must not be the source: a row is read again when it leaves the window, and had
// it been overwritten, the sums would no longer cancel.
void Smooth(const Kernels& kernels, const Raster& source, const Raster& destination,
            int32_t radius, int32_t strength, uint32_t* scratch) {
    SmoothedRows rows(kernels, WholePlane(source), radius, strength, scratch);
    for (int32_t y = 0; y < source.height; ++y) rows.Next(RowOf(destination, y));
}

void Sharpen(const Kernels& kernels, const Raster& source, const Raster& destination) {
    for (int32_t y = 0; y < source.height; ++y) {
        const PlaneRows rows = WholePlane(source);
        // The top row serves as its own upper neighbour and the bottom row as its own lower one; a
        // plane of one row passes the same row three times.
        kernels.sharpenRow(rows.row(y - 1), rows.row(y), rows.row(y + 1), RowOf(destination, y),
                           source.width);
    }
}

void Blur(const Kernels& kernels, const Raster& source, const Raster& destination,
          int32_t radius, uint32_t* scratch, bool skinMask) {
    BlurredRows rows(kernels, WholePlane(source), radius, scratch, 0, skinMask);
    for (int32_t y = 0; y < source.height; ++y) rows.Next(RowOf(destination, y));
}

void Blend(const Kernels& kernels, PixelLayout layout, const Raster& original,
           const Raster& processed, const Raster& mask) {
    const PixelKernels& rows = kernels.For(layout);
    for (int32_t y = 0; y < original.height; ++y) {
        rows.blendRow(RowOf(original, y), RowOf(processed, y), RowOf(mask, y), original.width);
    }
}

}  // namespace velumo::fast
