/*
 * Paints a synthetic portrait from a gradient, a few ellipses and noise, as pixels in blue, green,
 * red order. PhotoLike computes each pixel's colour in floating point, lets later shapes cover
 * earlier ones, then adds grain and clamps to bytes. The same size and seed repeat the same
 * picture. Picture owns the pixels, and its record points into them.
 */
#include "photo_like.h"

#include <algorithm>
#include <cmath>

Picture::Picture(int32_t width, int32_t height, int32_t channels) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 channels take 15 bytes, so the
    // stride is 16.
    const int32_t stride = (width * channels + 3) / 4 * 4;
    buffer.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    record = Raster{width, height, stride, channels, DepthU8, buffer.data(), 0};
}

Picture::Picture(const Picture& other) : buffer(other.buffer), record(other.record) {
    // The copied record still points into the other picture's buffer, so it is redirected to this
    // one's.
    record.data = buffer.data();
}

namespace {

// Small, fast and reproducible on every platform.
class Noise {
public:
    // A state of zero would stay zero forever, so the lowest bit is set; seeds 4 and 5 therefore
    // give the same sequence.
    explicit Noise(uint32_t seed) : state_(seed | 1u) {}
    int32_t Next(int32_t amplitude) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Gives -amplitude to +amplitude: for 6, the remainder modulo 13 is 0 to 12, less 6.
        return static_cast<int32_t>(state_ % (2u * amplitude + 1u)) - amplitude;
    }

private:
    uint32_t state_;
};

struct Ellipse {
    double cx, cy, rx, ry;
    // 0 at the centre, 1 on the outline.
    double Distance(double x, double y) const {
        // The result is the squared distance, without a root: halfway to the outline gives 0.25.
        // Comparing with 1 still tells inside from outside.
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        return dx * dx + dy * dy;
    }
};

struct Colour {
    double b, g, r;
};

Colour Background(double u, double v) {
    return {90 + 100 * u, 110 + 60 * v, 70 + 40 * (1 - u) * v};
}

Colour Shade(Colour base, double light) {
    return {base.b * light, base.g * light, base.r * light};
}

uint8_t ToByte(double value, int32_t noise) {
    // Clamped before narrowing, so 250 with noise 8 becomes 255 instead of wrapping to 2.
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value) + noise, 0, 255));
}

}  // namespace

Picture PhotoLike(int32_t width, int32_t height, uint32_t seed) {
    Picture picture(width, height, 3);
    Noise noise(seed);
    const Ellipse face{width * 0.5, height * 0.48, width * 0.22, height * 0.33};
    const Ellipse hair{width * 0.5, height * 0.30, width * 0.27, height * 0.25};
    const Ellipse hand{width * 0.18, height * 0.86, width * 0.10, height * 0.09};
    const Ellipse leftEye{width * 0.42, height * 0.42, width * 0.035, height * 0.02};
    const Ellipse rightEye{width * 0.58, height * 0.42, width * 0.035, height * 0.02};
    const Ellipse mouth{width * 0.5, height * 0.64, width * 0.07, height * 0.025};
    const Colour skin{125, 150, 205};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* pixel = picture.record.data + static_cast<std::ptrdiff_t>(y) * picture.record.stride;
        for (int32_t x = 0; x < width; ++x, pixel += 3) {
            const double u = x / static_cast<double>(width);
            const double v = y / static_cast<double>(height);
            Colour colour = Background(u, v);
            const double inFace = face.Distance(x, y);
            if (hair.Distance(x, y) < 1 && inFace > 0.8) colour = {30, 35, 45};
            // The face darkens outwards, from 1.05 times the skin colour at its centre to 0.80 at
            // its outline.
            if (inFace < 1 || hand.Distance(x, y) < 1) colour = Shade(skin, 1.05 - 0.25 * inFace);
            if (leftEye.Distance(x, y) < 1 || rightEye.Distance(x, y) < 1) colour = {40, 30, 25};
            if (mouth.Distance(x, y) < 1) colour = {90, 80, 170};
            // One grain value shared by the three channels varies brightness; the small extra
            // draws vary the hue. Together they shift a channel by at most 8. The order of the
            // draws is part of what makes a seed repeatable.
            const int32_t grain = noise.Next(6);
            pixel[0] = ToByte(colour.b, grain + noise.Next(2));
            pixel[1] = ToByte(colour.g, grain + noise.Next(2));
            pixel[2] = ToByte(colour.r, grain + noise.Next(2));
        }
    }
    return picture;
}
