/*
 * Builds input pictures from a seed and compares two pictures sample by sample. One kind is plain
 * noise; the other is painted in layers, background first, then face and hand, then eye, so later
 * layers win, with noise added to the finished colour. The generator is created inside the call,
 * so no state passes between pictures and a test can rebuild the same input from its seed. The
 * comparison checks the shapes before it reads samples.
 */
#include "test_pictures.h"

#include <algorithm>
#include <random>

using reference::Image;

// Both bounds are included and must lie within 0..255, or the cast wraps the value. The standard
// fixes the generator's sequence but not the distribution's, so the samples for a seed are not
// portable constants.
Image RandomImage(int width, int height, int channels, uint32_t seed, int low, int high) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> sample(low, high);
    Image image(width, height, channels);
    for (uint8_t& value : image.samples) value = static_cast<uint8_t>(sample(generator));
    return image;
}

namespace {

struct Blob {
    double cx, cy, rx, ry;
};

bool Inside(const Blob& blob, int x, int y) {
    double dx = (x - blob.cx) / blob.rx;
    double dy = (y - blob.cy) / blob.ry;
    return dx * dx + dy * dy <= 1.0;
}

uint8_t Clamped(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

Image PhotoLikeImage(int width, int height, uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    // The added 1 keeps the radii above zero, so Inside never divides by zero, even for a picture
    // one pixel wide.
    const Blob face{width * 0.5, height * 0.45, width * 0.28 + 1, height * 0.35 + 1};
    const Blob hand{width * 0.15, height * 0.85, width * 0.12 + 1, height * 0.1 + 1};
    const Blob eye{width * 0.42, height * 0.38, width * 0.05 + 1, height * 0.03 + 1};
    Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Background: gradients, a hard vertical edge, a saturated corner.
            int b = 30 + 160 * x / std::max(width, 1);
            int g = 20 + 120 * y / std::max(height, 1);
            int r = x > width * 3 / 4 ? 240 : 70;
            if (x < width / 8 && y < height / 8) b = g = r = 3;
            // Before noise, these colours pass the skin thresholds of 20, 40 and 50, while the
            // eye's 35 fails on channels 1 and 2.
            if (Inside(face, x, y) || Inside(hand, x, y)) {
                b = 120 + 20 * y / std::max(height, 1);
                g = 150 + 10 * x / std::max(width, 1);
                r = 205;
            }
            if (Inside(eye, x, y)) b = g = r = 35;
            image.at(x, y, 0) = Clamped(b + static_cast<int>(noise(generator)));
            image.at(x, y, 1) = Clamped(g + static_cast<int>(noise(generator)));
            image.at(x, y, 2) = Clamped(r + static_cast<int>(noise(generator)));
        }
    }
    return image;
}

testing::AssertionResult SameSamples(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels)
        return testing::AssertionFailure() << "shapes differ";
    int differing = 0;
    testing::AssertionResult failure = testing::AssertionFailure();
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            for (int k = 0; k < expected.channels; ++k) {
                if (expected.at(x, y, k) == actual.at(x, y, k)) continue;
                if (differing++ == 0)
                    failure << "first difference at x " << x << ", y " << y << ", channel " << k
                            << ": expected " << int{expected.at(x, y, k)} << ", got "
                            << int{actual.at(x, y, k)};
            }
        }
    }
    if (differing == 0) return testing::AssertionSuccess();
    return failure << " (" << differing << " samples differ)";
}
