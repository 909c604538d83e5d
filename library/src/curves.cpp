// Whitening tone curves and their application through lookup tables.
// Curves are evaluated in double precision once per call; conversions to
// integers truncate toward zero.
#include "operations.h"

#include <cmath>
#include <cstring>

namespace velumo {
namespace {

// ln(1 + (w + 1) x) / ln(w + 2) on the unit interval.
void BuildLogCurve(int32_t level, uint8_t* table) {
    const double a = level + 1.0;
    const double scale = std::log(level + 2.0);
    for (int32_t i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        const double v = std::log(x * a + 1.0) / scale;
        table[i] = static_cast<uint8_t>(static_cast<int32_t>(v * 255.0));
    }
}

// A midtones lift of (1 - t^2) * 6.67 w, with t the distance from 127 in
// units of 127.
void BuildColourBalanceCurve(int32_t level, uint8_t* table) {
    const double amount = static_cast<double>(10 * level) * -0.667;
    for (int32_t i = 0; i < 256; ++i) {
        const double t = (i - 127.0) / 127.0;
        const double p = t * t;
        const int32_t d = static_cast<int32_t>((1.0 - p) * amount);
        table[i] = ClampToByte(i - d);
    }
}

void MapOneChannel(const Raster& source, const Raster& destination, const uint8_t* curve) {
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = RowOf(source, y);
        uint8_t* out = RowOf(destination, y);
        for (int32_t x = 0; x < source.width; ++x) out[x] = curve[in[x]];
    }
}

// The three curves side by side, so that byte k of a pixel with value v maps
// through entry 256 k + v.
void MapThreeChannels(const Raster& source, const Raster& destination, const uint8_t* table) {
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = RowOf(source, y);
        uint8_t* out = RowOf(destination, y);
        // Counting pixels, not bytes: 3 * width must not overflow for a
        // hostile width.
        for (int32_t x = 0; x < source.width; ++x, in += 3, out += 3) {
            out[0] = table[in[0]];
            out[1] = table[256 + in[1]];
            out[2] = table[512 + in[2]];
        }
    }
}

}  // namespace

void BuildToneCurve(int32_t whitenMethod, int32_t whitenLevel, uint8_t* table) {
    if (whitenMethod == WhitenColourBalance) {
        BuildColourBalanceCurve(whitenLevel, table);
    } else {
        BuildLogCurve(whitenLevel, table);
    }
}

Status ApplyCurves(const Raster* source, Raster* destination, const uint8_t* blueCurve,
                   const uint8_t* greenCurve, const uint8_t* redCurve) {
    if (AnyRasterMissing(source, destination) || blueCurve == nullptr || greenCurve == nullptr ||
        redCurve == nullptr) {
        return StatusNullArgument;
    }
    if (!SameLayout(*source, *destination)) return StatusMismatch;
    if (source->depth != DepthU8 || destination->depth != DepthU8) return StatusUnsupported;

    if (source->channels == 1) {
        MapOneChannel(*source, *destination, blueCurve);
    } else if (source->channels == 3) {
        auto* table = static_cast<uint8_t*>(AllocateBytes(768));
        if (table == nullptr) return StatusOutOfMemory;
        std::memcpy(table, blueCurve, 256);
        std::memcpy(table + 256, greenCurve, 256);
        std::memcpy(table + 512, redCurve, 256);
        MapThreeChannels(*source, *destination, table);
        FreeBytes(table);
    }
    return StatusOk;
}

}  // namespace velumo
