// The stages of the fast pipeline over planes, each driving one table of
// row kernels. They take only what the pipeline hands them: valid DepthU8
// rasters of equal size, distinct source and destination planes, and
// scratch memory sized by the functions below. Window filters replicate the
// edges and take only narrow windows; wider ones go to the plain operations.
#pragma once

#include "kernels.h"
#include "velumo.h"

#include <cstddef>
#include <cstdint>

namespace velumo::fast {

bool NarrowSmoothing(int32_t radius, int32_t strength);
bool NarrowBlur(int32_t radius);

// Scratch of the window filters, in 32-bit entries.
std::size_t SmoothScratchEntries(int32_t width, int32_t radius);
std::size_t BlurScratchEntries(int32_t width, int32_t radius);

// Splits a picture of the layout into its planes; with a mask, also writes
// the unblurred skin mask (255 on skin colours, 25 elsewhere) while each
// row is at hand.
void ToYCbCr(const Kernels& kernels, PixelLayout layout, const Raster& pixels, const Raster& luma,
             const Raster& blueDiff, const Raster& redDiff, const Raster* mask = nullptr);
// Merges the planes into the colours of a picture of the layout, the
// fourth bytes of 4-byte layouts from `original` (unread otherwise, and may
// be null then); with a curve, also maps the colours of each row through it.
void ToPixels(const Kernels& kernels, PixelLayout layout, const Raster& luma,
              const Raster& blueDiff, const Raster& redDiff, const Raster* original,
              const Raster& pixels, const uint8_t* curve = nullptr);
// Maps every colour sample of a picture through one table, in place.
void ApplyCurve(const Kernels& kernels, PixelLayout layout, const Raster& pixels,
                const uint8_t* table);
void SkinThreshold(const Kernels& kernels, PixelLayout layout, const Raster& pixels,
                   const Raster& mask);

// The rows of a one-channel plane, held whole or as a ring of its latest
// `held` rows; a position above or below the plane gives its edge row.
struct PlaneRows {
    uint8_t* data;
    int32_t stride;
    int32_t width;
    int32_t height;
    int32_t held;

    uint8_t* row(int32_t y) const {
        const int32_t inside = y < 0 ? 0 : (y >= height ? height - 1 : y);
        return data + static_cast<std::ptrdiff_t>(inside % held) * stride;
    }
};

inline PlaneRows WholePlane(const Raster& plane) {
    return PlaneRows{plane.data, plane.stride, plane.width, plane.height, plane.height};
}

// The window filters row by row, top to bottom from row `first`, so that a
// caller can use each row while it is in cache and hold the source as a
// ring: row y reads source rows y - radius - 1 to y + radius, and the first
// row rows first - radius to first + radius. They keep a reference to their
// kernels and use the scratch memory until they are done.
class SmoothedRows {
public:
    SmoothedRows(const Kernels& kernels, PlaneRows source, int32_t radius, int32_t strength,
                 uint32_t* scratch, int32_t first = 0);
    // Writes the next row, row `first` first.
    void Next(uint8_t* destination);

private:
    void Slide(const uint8_t* entering, const uint8_t* leaving);
    void StartOnePass(uint32_t* scratch);
    void StartTwoPasses(uint32_t* scratch);

    const Kernels& kernels_;
    PlaneRows source_;
    int32_t radius_;
    bool onePass_;              // kernels_.slideAndSmoothRow, over 16-bit column sums
    uint16_t* columnSums_ = nullptr;  // one pass: column 0 of the padded rows
    uint32_t* columnSquares_ = nullptr;
    uint8_t* zeros_ = nullptr;        // one pass: the row that the first slide adds and drops
    uint32_t* sums_ = nullptr;        // two passes: columns and their padded running totals
    uint32_t* squares_ = nullptr;
    uint32_t* sumPrefix_ = nullptr;
    uint32_t* squarePrefix_ = nullptr;
    bool copiesSource_;
    SmoothConstants constants_{};
    int32_t first_;
    int32_t row_;
};

// With `skinMask` the source holds 25 and 255 alone (a skin mask), which
// kernel sets that have count kernels blur by counts while the window has
// fewer than 256 rows; other planes and windows are blurred by sums.
class BlurredRows {
public:
    BlurredRows(const Kernels& kernels, PlaneRows source, int32_t radius, uint32_t* scratch,
                int32_t first = 0, bool skinMask = false);
    void Next(uint8_t* destination);

private:
    void Slide(const uint8_t* entering, const uint8_t* leaving);

    const Kernels& kernels_;
    PlaneRows source_;
    int32_t radius_;
    bool counted_;
    uint32_t* sums_;
    uint32_t* prefix_;
    uint8_t* counts_;
    uint16_t* countPrefix_;
    BlurConstants constants_{};
    int32_t first_;
    int32_t row_;
};

void Smooth(const Kernels& kernels, const Raster& source, const Raster& destination,
            int32_t radius, int32_t strength, uint32_t* scratch);
void Sharpen(const Kernels& kernels, const Raster& source, const Raster& destination);
void Blur(const Kernels& kernels, const Raster& source, const Raster& destination,
          int32_t radius, uint32_t* scratch, bool skinMask = false);
void Blend(const Kernels& kernels, PixelLayout layout, const Raster& original,
           const Raster& processed, const Raster& mask);

}  // namespace velumo::fast
