// Full-range YCbCr conversion with 20-bit fixed-point coefficients.
// Each coefficient is its value times 2^20 plus one half, truncated; sums get
// one half (2^19) added and are shifted right arithmetically, which rounds
// halves upward. Cb and Cr are stored offset by 128.
#include "operations.h"

namespace velumo {
namespace {

constexpr int32_t kShift = 20;
constexpr int32_t kHalf = 1 << (kShift - 1);

constexpr int32_t kLumaRed = 313524;
constexpr int32_t kLumaGreen = 615514;
constexpr int32_t kLumaBlue = 119538;
constexpr int32_t kBlueDiffRed = -176932;
constexpr int32_t kBlueDiffGreen = -347354;
constexpr int32_t kBlueDiffBlue = 524288;
constexpr int32_t kRedDiffRed = 524288;
constexpr int32_t kRedDiffGreen = -439025;
constexpr int32_t kRedDiffBlue = -85261;

constexpr int32_t kRedFromRedDiff = 1470104;
constexpr int32_t kGreenFromBlueDiff = -360856;
constexpr int32_t kGreenFromRedDiff = -748829;
constexpr int32_t kBlueFromBlueDiff = 1858077;

constexpr int32_t kChromaOffset = 128;

}  // namespace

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
            lumaRow[x] = static_cast<uint8_t>(
                (kLumaRed * r + kLumaGreen * g + kLumaBlue * b + kHalf) >> kShift);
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
            pixel[0] = ClampToByte(luminance + ((kBlueFromBlueDiff * cb + kHalf) >> kShift));
            pixel[1] = ClampToByte(
                luminance + ((kGreenFromBlueDiff * cb + kGreenFromRedDiff * cr + kHalf) >> kShift));
            pixel[2] = ClampToByte(luminance + ((kRedFromRedDiff * cr + kHalf) >> kShift));
        }
    }
    return StatusOk;
}

}  // namespace velumo
