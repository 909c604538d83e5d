/*
 * Computes expected retouching results in two ways. For whole pictures it chains the reference
 * model's steps: luminance is smoothed, sharpened and put back under the original chroma, and the
 * merged picture then goes through the tone curve. For wide windows it gets sums from prefix sums
 * or from repeat counts, so the cost does not grow with the window's area. Those sums feed the two
 * functions at the end, which turn them into a sample with integer arithmetic.
 */
#include "retouch_stages.h"

#include <algorithm>
#include <limits>
#include <vector>

using reference::Image;

namespace {

Image LumaOf(const Image& bgr) {
    Image luma(bgr.width, bgr.height, 1);
    for (int y = 0; y < bgr.height; ++y)
        for (int x = 0; x < bgr.width; ++x)
            luma.at(x, y) = reference::BgrToYCbCr({bgr.at(x, y, 0), bgr.at(x, y, 1), bgr.at(x, y, 2)})[0];
    return luma;
}

// The picture with its luminance replaced and its chroma kept.
Image WithLuma(const Image& bgr, const Image& luma) {
    Image merged(bgr.width, bgr.height, 3);
    for (int y = 0; y < bgr.height; ++y) {
        for (int x = 0; x < bgr.width; ++x) {
            const reference::Triple yCbCr =
                reference::BgrToYCbCr({bgr.at(x, y, 0), bgr.at(x, y, 1), bgr.at(x, y, 2)});
            const reference::Triple pixel =
                reference::YCbCrToBgr({luma.at(x, y), yCbCr[1], yCbCr[2]});
            for (int k = 0; k < 3; ++k) merged.at(x, y, k) = pixel[k];
        }
    }
    return merged;
}

// How many of the positions lo..hi an edge-replicating index maps to
// sample c of an extent n.
int64_t Repeats(int64_t lo, int64_t hi, int64_t c, int64_t n) {
    // A quarter of the range keeps the subtraction below from overflowing, even when n is 1 and
    // both ends are open.
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 4;
    // The first and last samples also stand for the positions outside. With n = 4 and positions
    // -3..1, sample 0 counts 4 times (-3..0), sample 1 once and sample 2 not at all: 5 in total,
    // the window's width.
    const int64_t first = c == 0 ? -kFar : c;
    const int64_t last = c == n - 1 ? kFar : c;
    return std::max<int64_t>(0, std::min(hi, last) - std::max(lo, first) + 1);
}

int64_t Count(int64_t radius) { return (2 * radius + 1) * (2 * radius + 1); }

}  // namespace

RetouchStages ExpectedStages(const Image& bgr, int smoothLevel, int whitenMethod,
                             int whitenLevel) {
    const Image smoothed =
        reference::LocalStatisticsSmooth(LumaOf(bgr), reference::SmoothingRadius(bgr.width, bgr.height),
                                         reference::SmoothingStrength(smoothLevel));
    RetouchStages stages;
    stages.merged = WithLuma(bgr, reference::DiagonalSharpen(smoothed));
    stages.whitened =
        reference::MapThrough(stages.merged, reference::ToneCurve(whitenMethod, whitenLevel));
    return stages;
}

Image BlurSingleRow(const Image& row, int radius, bool mirror) {
    const int width = row.width;
    // prefix[j] sums the samples of padded positions -radius .. j - radius - 1.
    std::vector<int64_t> prefix(static_cast<std::size_t>(width) + 2 * radius + 1, 0);
    for (int j = 0; j < width + 2 * radius; ++j) {
        const int position = j - radius;
        const int column = mirror ? reference::MirrorIndex(position, width)
                                  : reference::ReplicateIndex(position, width);
        prefix[j + 1] = prefix[j] + row.at(column, 0);
    }
    Image blurred(width, 1, 1);
    for (int x = 0; x < width; ++x) {
        // The window of x covers padded entries x to x + 2 * radius, hence the difference of these
        // two prefixes.
        const int64_t rowSum = prefix[x + 2 * radius + 1] - prefix[x];
        // The row fills all 2 * radius + 1 rows of the window; the mean does not read the squares,
        // so they stay 0.
        const WindowSums window{rowSum * (2 * radius + 1), 0};
        blurred.at(x, 0) = MeanFromSums(window, radius);
    }
    return blurred;
}

int64_t ReplicatedWindowSum(const Image& plane, int x, int y, int64_t radius, bool squared) {
    int64_t sum = 0;
    for (int row = 0; row < plane.height; ++row) {
        const int64_t rowWeight = Repeats(y - radius, y + radius, row, plane.height);
        for (int column = 0; column < plane.width; ++column) {
            const int64_t weight = rowWeight * Repeats(x - radius, x + radius, column, plane.width);
            const int64_t sample = plane.at(column, row);
            sum += weight * (squared ? sample * sample : sample);
        }
    }
    return sum;
}

uint8_t SmoothedFromSums(uint8_t sample, const WindowSums& window, int64_t radius,
                         int64_t strength) {
    const int64_t count = Count(radius);
    const int64_t mean = window.sum / count;
    // Never negative, because the truncated mean is at most sum / count.
    const int64_t spread = window.squares - mean * window.sum;
    // Even at the largest radius and strength the divisor stays below 2^63.
    const int64_t divisor = spread + count * strength;
    // With strength 0 a flat window has no spread, and the division below would be by zero.
    if (divisor == 0) return static_cast<uint8_t>(mean);
    // At radius 1, eight samples of 10 and one of 100 give mean 20 and spread 10800 - 20 * 180 =
    // 7200. With strength 100 the divisor is 8100, so a sample of 10 shifts by -8 to 12, and the
    // 100 becomes 91.
    const int64_t shift = (sample - mean) * spread / divisor;  // truncates toward zero
    return static_cast<uint8_t>(mean + shift);
}

uint8_t MeanFromSums(const WindowSums& window, int64_t radius) {
    const int64_t count = Count(radius);
    // Adding half the count rounds to nearest: at radius 1 a sum of 13 gives 1 and 14 gives 2.
    return static_cast<uint8_t>((window.sum + count / 2) / count);
}
