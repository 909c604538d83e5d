/*
 * Computes the expected result of the retouching and of its single steps, returning new images and
 * keeping no state between calls. Retouch converts BGR to YCbCr, smooths and sharpens the
 * luminance, joins it to the unchanged chroma and maps all three channels through a tone table. It
 * then mixes the result with the original by a blurred skin mask, unless the picture is too small
 * for a blur. The window filters share one summing routine that takes the border rule as a
 * parameter. Some steps round to nearest and others truncate, and a change to either alters the
 * expected bytes.
 */
#include "reference_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace reference {

Image::Image(int width_, int height_, int channels_, uint8_t fill)
    : width(width_),
      height(height_),
      channels(channels_),
      samples(static_cast<std::size_t>(width_) * height_ * channels_, fill) {}

namespace {

// Rounds a 20-bit fixed-point sum to nearest, halves upward: the shift of a
// signed value rounds toward minus infinity.
int FixedToInt(int64_t sum) { return static_cast<int>((sum + (1 << 19)) >> 20); }

uint8_t ToByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

// Needs 64 bits: a white window of 183 x 183 samples already has squares adding up to 2177622225,
// past the 32-bit signed range.
struct WindowSums {
    int64_t sum = 0;
    int64_t squares = 0;
};

// Positions outside the plane are mapped back inside by the index rule, not skipped, so border
// samples may count several times and the number of terms stays WindowCount(radius).
template <typename IndexRule>
WindowSums SumWindow(const Image& plane, int cx, int cy, int radius, IndexRule index) {
    WindowSums sums;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            int64_t sample = plane.at(index(cx + dx, plane.width), index(cy + dy, plane.height));
            sums.sum += sample;
            sums.squares += sample * sample;
        }
    }
    return sums;
}

int64_t WindowCount(int radius) { return (2 * int64_t{radius} + 1) * (2 * int64_t{radius} + 1); }

// Pulls a sample toward its window mean, strongly where the window is flat and weakly where it
// varies. With eight zeros around 90 and strength 330, the mean is 10, the spread 8100 - 10 * 90 =
// 7200 and the divisor 7200 + 9 * 330 = 10170, so the shift is 80 * 7200 / 10170 = 56 and the
// result 66. As the mean is rounded down, the spread cannot be negative; for strengths of zero or
// more the result therefore lies between mean and sample and fits a byte.
uint8_t SmoothSample(const Image& plane, int x, int y, int radius, int strength) {
    WindowSums window = SumWindow(plane, x, y, radius, ReplicateIndex);
    int64_t count = WindowCount(radius);
    int64_t mean = window.sum / count;
    int64_t spread = window.squares - mean * window.sum;
    int64_t divisor = spread + count * strength;
    // With a non-negative strength this happens only at strength 0 over a uniform window, where
    // the mean is the sample itself.
    if (divisor == 0) return static_cast<uint8_t>(mean);
    int64_t shift = (plane.at(x, y) - mean) * spread / divisor;  // truncates toward zero
    return static_cast<uint8_t>(mean + shift);
}

uint8_t SharpenSample(const Image& image, int x, int y, int channel) {
    auto near = [&](int dx, int dy) {
        return int{image.at(ReplicateIndex(x + dx, image.width),
                            ReplicateIndex(y + dy, image.height), channel)};
    };
    int diagonals = near(-1, -1) + near(1, -1) + near(-1, 1) + near(1, 1);
    return ToByte((8 * image.at(x, y, channel) - diagonals) / 4);
}

// Dividing by log(level + 2) pins the ends: 0 stays 0 and 255 stays 255. At level 1, entry 128 is
// log(2.0039) / log(3) * 255 = 161.3, cut to 161.
uint8_t LogCurveEntry(int level, int i) {
    double a = level + 1;
    double scale = std::log(level + 2.0);
    double x = i / 255.0;
    double v = std::log(x * a + 1.0) / scale;
    return static_cast<uint8_t>(static_cast<int>(v * 255.0));
}

// The amount is negative, so subtracting the lift brightens, most of all at 127: at level 10 the
// lift there is -66 and the entry 193. Entry 0 stays 0, but 255 lies just beyond the parabola's
// root, and at level 10 its lift of 1 gives 254.
uint8_t ColourBalanceEntry(int level, int i) {
    double amount = static_cast<double>(10 * level) * -0.667;
    double t = (i - 127.0) / 127.0;
    int lift = static_cast<int>((1.0 - t * t) * amount);
    return ToByte(i - lift);
}

// BGR from a new luminance and the chroma of a YCbCr picture.
Image MergeLuma(const Image& luma, const Image& yCbCr) {
    Image bgr(luma.width, luma.height, 3);
    for (int y = 0; y < luma.height; ++y) {
        for (int x = 0; x < luma.width; ++x) {
            Triple pixel = YCbCrToBgr({luma.at(x, y), yCbCr.at(x, y, 1), yCbCr.at(x, y, 2)});
            for (int k = 0; k < 3; ++k) bgr.at(x, y, k) = pixel[k];
        }
    }
    return bgr;
}

Image ToYCbCr(const Image& bgr) {
    Image yCbCr(bgr.width, bgr.height, 3);
    for (int y = 0; y < bgr.height; ++y) {
        for (int x = 0; x < bgr.width; ++x) {
            Triple pixel = BgrToYCbCr({bgr.at(x, y, 0), bgr.at(x, y, 1), bgr.at(x, y, 2)});
            for (int k = 0; k < 3; ++k) yCbCr.at(x, y, k) = pixel[k];
        }
    }
    return yCbCr;
}

}  // namespace

// The luma weights add up to exactly 1 << 20 and each chroma row adds up to 2, so a grey keeps its
// value and gets chroma 128. Pure blue reaches 128 + 128 = 256, which is why the chroma is clamped
// as well.
Triple BgrToYCbCr(Triple bgr) {
    int64_t b = bgr[0], g = bgr[1], r = bgr[2];
    int luma = FixedToInt(313524 * r + 615514 * g + 119538 * b);
    int blue = FixedToInt(-176932 * r - 347354 * g + 524288 * b) + 128;
    int red = FixedToInt(524288 * r - 439025 * g - 85261 * b) + 128;
    return {ToByte(luma), ToByte(blue), ToByte(red)};
}

Triple YCbCrToBgr(Triple yCbCr) {
    int64_t luma = yCbCr[0], cb = yCbCr[1] - 128, cr = yCbCr[2] - 128;
    int64_t b = luma + FixedToInt(1858077 * cb);
    // Both chroma terms are summed before the single rounding; rounding them separately could
    // differ by one.
    int64_t g = luma + FixedToInt(-360856 * cb - 748829 * cr);
    int64_t r = luma + FixedToInt(1470104 * cr);
    return {ToByte(b), ToByte(g), ToByte(r)};
}

Image Channel(const Image& image, int channel) {
    Image plane(image.width, image.height, 1);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) plane.at(x, y) = image.at(x, y, channel);
    return plane;
}

int ReplicateIndex(int i, int n) { return std::clamp(i, 0, n - 1); }

// Reflects without repeating the edge sample: for n = 4, -1 gives 1 and 4 gives 2. Farther out the
// position is taken modulo n, so -4 gives 0 and 7 gives 3; the added n lifts a negative remainder
// back into range. An extent of 1 gives 0 throughout.
int MirrorIndex(int i, int n) {
    if (i < 0) return -i % n;
    if (i < n) return i;
    return ((2 * n - 2 - i) % n + n) % n;
}

Image WindowMean(const Image& plane, int radius) {
    Image out(plane.width, plane.height, 1);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            out.at(x, y) = static_cast<uint8_t>(SumWindow(plane, x, y, radius, ReplicateIndex).sum /
                                                WindowCount(radius));
    return out;
}

Image LocalStatisticsSmooth(const Image& plane, int radius, int strength) {
    Image out(plane.width, plane.height, 1);
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            out.at(x, y) = SmoothSample(plane, x, y, radius, strength);
    return out;
}

Image DiagonalSharpen(const Image& image) {
    // Neighbours are read from the input while results go to this copy, so sharpened samples do
    // not feed later ones.
    Image out = image;
    int sharpened = std::min(image.channels, 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < sharpened; ++k) out.at(x, y, k) = SharpenSample(image, x, y, k);
    return out;
}

ToneTable ToneCurve(int whitenMethod, int whitenLevel) {
    ToneTable table{};
    for (int i = 0; i < 256; ++i)
        table[i] =
            whitenMethod == 0 ? LogCurveEntry(whitenLevel, i) : ColourBalanceEntry(whitenLevel, i);
    return table;
}

Image MapThrough(const Image& image, const ToneTable& table) {
    Image out = image;
    for (uint8_t& sample : out.samples) sample = table[sample];
    return out;
}

Image SkinMask(const Image& bgr) {
    Image mask(bgr.width, bgr.height, 1);
    for (int y = 0; y < bgr.height; ++y) {
        for (int x = 0; x < bgr.width; ++x) {
            bool skin = bgr.at(x, y, 0) > 20 && bgr.at(x, y, 1) > 40 && bgr.at(x, y, 2) > 50;
            mask.at(x, y) = skin ? 255 : 25;
        }
    }
    return mask;
}

Image BoxBlur(const Image& plane, int radius, bool mirror) {
    Image out(plane.width, plane.height, 1);
    int64_t count = WindowCount(radius);
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            WindowSums window = mirror ? SumWindow(plane, x, y, radius, MirrorIndex)
                                       : SumWindow(plane, x, y, radius, ReplicateIndex);
            // Adding half the count rounds to nearest, unlike WindowMean. The count is odd, so
            // ties cannot occur.
            out.at(x, y) = static_cast<uint8_t>((window.sum + count / 2) / count);
        }
    }
    return out;
}

// Weight 255 gives the processed sample exactly and 0 the original. The mask's low value 25 still
// lets about a tenth through: 100 against 161 gives (100 * 230 + 161 * 25) / 255 = 105, rounded
// down.
Image BlendByMask(const Image& original, const Image& processed, const Image& mask) {
    Image out = processed;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int weight = mask.at(x, y);
            for (int k = 0; k < out.channels; ++k) {
                int mixed = original.at(x, y, k) * (255 - weight) + processed.at(x, y, k) * weight;
                out.at(x, y, k) = static_cast<uint8_t>(mixed / 255);
            }
        }
    }
    return out;
}

// Stays at 5 until the shorter side reaches 300, where it becomes 6.
int SmoothingRadius(int width, int height) { return std::max(5, std::min(width, height) / 50); }

int SmoothingStrength(int smoothLevel) { return 5 * smoothLevel * smoothLevel + 10; }

// Goes by the longer side and is 0 below 50 pixels, which makes Retouch skip the mask.
int MaskBlurRadius(int width, int height) { return std::max(width, height) / 50; }

Image RetouchLuminance(const Image& bgr, int smoothLevel) {
    Image yCbCr = ToYCbCr(bgr);
    Image smoothed = LocalStatisticsSmooth(
        Channel(yCbCr, 0), SmoothingRadius(bgr.width, bgr.height), SmoothingStrength(smoothLevel));
    return MergeLuma(DiagonalSharpen(smoothed), yCbCr);
}

Image Retouch(const Image& bgr, int smoothLevel, int whitenMethod, int whitenLevel) {
    Image processed =
        MapThrough(RetouchLuminance(bgr, smoothLevel), ToneCurve(whitenMethod, whitenLevel));
    int maskRadius = MaskBlurRadius(bgr.width, bgr.height);
    if (maskRadius < 1) return processed;  // too small to blur the mask: no confinement
    // The mask is taken from the original picture, so whitening does not change which pixels count
    // as skin.
    return BlendByMask(bgr, processed, BoxBlur(SkinMask(bgr), maskRadius, false));
}

}  // namespace reference
