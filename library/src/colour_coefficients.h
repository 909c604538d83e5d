// Full-range YCbCr in 20-bit fixed point. Each coefficient is its value
// times 2^20 plus one half, truncated; sums get one half (2^19) added and
// are shifted right arithmetically, which rounds halves upward. Cb and Cr
// are stored offset by 128.
#pragma once

#include <cstdint>

namespace velumo::colour {

inline constexpr int32_t kShift = 20;
inline constexpr int32_t kHalf = 1 << (kShift - 1);

inline constexpr int32_t kLumaRed = 313524;
inline constexpr int32_t kLumaGreen = 615514;
inline constexpr int32_t kLumaBlue = 119538;
inline constexpr int32_t kBlueDiffRed = -176932;
inline constexpr int32_t kBlueDiffGreen = -347354;
inline constexpr int32_t kBlueDiffBlue = 524288;
inline constexpr int32_t kRedDiffRed = 524288;
inline constexpr int32_t kRedDiffGreen = -439025;
inline constexpr int32_t kRedDiffBlue = -85261;

inline constexpr int32_t kRedFromRedDiff = 1470104;
inline constexpr int32_t kGreenFromBlueDiff = -360856;
inline constexpr int32_t kGreenFromRedDiff = -748829;
inline constexpr int32_t kBlueFromBlueDiff = 1858077;

inline constexpr int32_t kChromaOffset = 128;

}  // namespace velumo::colour
