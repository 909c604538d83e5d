// The library's operations. Only Velumo() is exported; everything here is
// internal and reached by the tests through the static library.
#pragma once

#include "velumo.h"

#include <cstddef>
#include <cstdint>

namespace velumo {

// ---- Memory -------------------------------------------------------------
// Every allocation of the library goes through these, so that one place
// decides how memory is taken and a failure surfaces as a null result.
void* AllocateBytes(std::size_t size);
void* AllocateZeroedBytes(std::size_t size);
void FreeBytes(void* block);

// Tests make chosen allocations fail: while a hook is installed on a thread,
// each allocation on that thread asks it first and fails when it answers
// false. Null removes the hook. Nothing but tests installs one.
using AllocationHook = bool (*)(std::size_t size);
void SetAllocationHook(AllocationHook hook);

// Limits a computed sample to the byte range.
inline uint8_t ClampToByte(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// True when the two rasters agree in width, height, channels, depth and
// stride: the agreement that the window filters and the curves demand.
inline bool SameLayout(const Raster& a, const Raster& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.depth == b.depth && a.stride == b.stride;
}

// True when any of the rasters, or the pixel buffer of any, is missing: the
// first check of every operation, answered with StatusNullArgument.
template <typename... Rasters>
bool AnyRasterMissing(const Rasters*... rasters) {
    return ((rasters == nullptr || rasters->data == nullptr) || ...);
}

// Start of row y of a raster.
inline uint8_t* RowOf(const Raster& raster, int32_t y) {
    return raster.data + static_cast<std::ptrdiff_t>(y) * raster.stride;
}

// ---- Raster life cycle -------------------------------------------------
// Element size in bytes of a depth code, or 0 for a code outside 0..5.
int32_t ElementSize(int32_t depth);

// The stride a created raster of this size and format gets: the row length
// in bits rounded up to whole 32-bit words, in bytes. 0 when CreateRaster
// refuses the size or format, among them strides and buffers that would
// leave the 32-bit signed range.
int32_t CreatedStride(int32_t width, int32_t height, int32_t channels, int32_t depth);

// Creates a zero-filled raster; stride follows the 32-bit word rule.
// Leaves *raster untouched on a range error, sets it to null when memory
// runs out.
Status CreateRaster(int32_t width, int32_t height, int32_t channels, int32_t depth,
                    Raster** raster);

// Frees the record and its buffer. *raster keeps its (now dangling) value.
Status DestroyRaster(Raster** raster);

// Copies source (which must have the stride a created raster has) into a
// new raster, tails included.
Status CloneRaster(const Raster* source, Raster** copy);

// ---- Colour conversion (full-range YCbCr, 20-bit fixed point) ----------
// No checks: the caller guarantees four rasters of equal size.
Status BgrToYCbCr(const Raster* bgr, Raster* luma, Raster* blueDiff, Raster* redDiff);
Status YCbCrToBgr(const Raster* luma, const Raster* blueDiff, const Raster* redDiff,
                  Raster* bgr);

// ---- Border index tables -----------------------------------------------
// Column and row tables mapping every window position, inside or outside
// the image, to the column or row that supplies its sample.
// mirror == 0 replicates the edge, any other value mirrors about it.
Status BuildBorderIndex(int32_t width, int32_t height, int32_t padLeft, int32_t padRight,
                        int32_t padTop, int32_t padBottom, int32_t mirror,
                        Raster** columnTable, Raster** rowTable);

// ---- Smoothing and sharpening ------------------------------------------
// Edge-preserving local-statistics smoothing of a one-channel plane.
Status LocalStatisticsSmooth(const Raster* source, Raster* destination, int32_t radius,
                             int32_t strength);

// c + (c - mean of the four diagonal neighbours); may work in place.
Status DiagonalSharpen(const Raster* source, Raster* destination);

// ---- Tone curves -------------------------------------------------------
// Fills table[0..255] with the whitening curve of method and level
// (both already validated).
void BuildToneCurve(int32_t whitenMethod, int32_t whitenLevel, uint8_t* table);

// Maps byte 0, 1, 2 of every pixel through the blue, green and red curve.
Status ApplyCurves(const Raster* source, Raster* destination, const uint8_t* blueCurve,
                   const uint8_t* greenCurve, const uint8_t* redCurve);

// ---- Skin confinement --------------------------------------------------
// Fills mask with 255 on skin colours and 25 elsewhere, then blurs it.
Status BuildSkinMask(const Raster* source, Raster* mask);

// Rounded mean over a (2 radius + 1)^2 window; may work in place.
Status BoxBlur(const Raster* source, Raster* destination, int32_t radius, int32_t mirror);

// destination = (source * (255 - mask) + destination * mask) / 255, floored.
Status BlendByMask(const Raster* source, Raster* destination, const Raster* mask);

// ---- Pipeline parameters -----------------------------------------------
int32_t SmoothingRadius(int32_t width, int32_t height);
int32_t SmoothingStrength(int32_t smoothLevel);
int32_t MaskBlurRadius(int32_t width, int32_t height);

}  // namespace velumo
