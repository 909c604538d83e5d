// Full-range YCbCr conversion with 20-bit fixed-point coefficients.
#include "colour_coefficients.h"
#include "operations.h"

namespace velumo {

using namespace colour;

// Converts interleaved BGR bytes to three separate planes and back, pixel by pixel in integer
// arithmetic. The two functions keep no state and take their size from the BGR raster, so the
// planes must be at least that large. Neither checks its arguments, and both return StatusOk.
Status BgrToYCbCr(const Raster* bgr, Raster* luma, Raster* blueDiff, Raster* redDiff) {
    for (int32_t y = 0; y < bgr->height; ++y) {
        const uint8_t* pixel = RowOf(*bgr, y);
        uint8_t* lumaRow = RowOf(*luma, y);
        uint8_t* blueRow = RowOf(*blueDiff, y);
        uint8_t* redRow = RowOf(*redDiff, y);
        for (int32_t x = 0; x < bgr->width; ++x, pixel += 3) {
            const int32_t b = pixel[0];
            const int32_t g = pixel[1];
            const int32_t r = pixel[2];
            // The three luma weights sum to exactly 2^20, so white gives 255 and no result leaves
            // the byte range without a clamp.
            lumaRow[x] = static_cast<uint8_t>(
                (kLumaRed * r + kLumaGreen * g + kLumaBlue * b + kHalf) >> kShift);
            // Pure blue needs the clamp: 524288 * 255 + kHalf is 2^27, which shifts down to 128
            // and becomes 256 with the offset.
            blueRow[x] = ClampToByte(
                ((kBlueDiffRed * r + kBlueDiffGreen * g + kBlueDiffBlue * b + kHalf) >> kShift) +
                kChromaOffset);
            redRow[x] = ClampToByte(
                ((kRedDiffRed * r + kRedDiffGreen * g + kRedDiffBlue * b + kHalf) >> kShift) +
                kChromaOffset);
        }
    }
    return StatusOk;
}

Status YCbCrToBgr(const Raster* luma, const Raster* blueDiff, const Raster* redDiff,
                  Raster* bgr) {
    for (int32_t y = 0; y < bgr->height; ++y) {
        const uint8_t* lumaRow = RowOf(*luma, y);
        const uint8_t* blueRow = RowOf(*blueDiff, y);
        const uint8_t* redRow = RowOf(*redDiff, y);
        uint8_t* pixel = RowOf(*bgr, y);
        for (int32_t x = 0; x < bgr->width; ++x, pixel += 3) {
            const int32_t luminance = lumaRow[x];
            const int32_t cb = blueRow[x] - kChromaOffset;
            const int32_t cr = redRow[x] - kChromaOffset;
            // With cb from -128 to 127 this term runs from -227 to 225, so the sum can pass either
            // end of a byte.
            pixel[0] = ClampToByte(luminance + ((kBlueFromBlueDiff * cb + kHalf) >> kShift));
            pixel[1] = ClampToByte(
                luminance + ((kGreenFromBlueDiff * cb + kGreenFromRedDiff * cr + kHalf) >> kShift));
            pixel[2] = ClampToByte(luminance + ((kRedFromRedDiff * cr + kHalf) >> kShift));
        }
    }
    return StatusOk;
}

}  // namespace velumo
