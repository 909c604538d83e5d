// NEON kernels for 64-bit Arm: sixteen pixels per step for the stages that
// work on bytes (the structured loads and stores split and rejoin the
// pixels of every layout exactly, without reading past them), eight for the window filters
// in 32-bit lanes; the ends of rows go to the portable kernels.
#include "kernels_portable.h"
#include "pixel_rules.h"
#include "portability.h"

#if VELUMO_NEON_KERNELS

#include <arm_neon.h>

namespace velumo::neon {
namespace {

using colour::kChromaOffset;
using colour::kHalf;
using colour::kShift;

// Sixteen samples in four 32-bit vectors of four.
struct Lanes16 {
    int32x4_t part[4];
};

Lanes16 Widen(uint8x16_t bytes) {
    const uint16x8_t low = vmovl_u8(vget_low_u8(bytes));
    const uint16x8_t high = vmovl_high_u8(bytes);
    return {{vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(low))),
             vreinterpretq_s32_u32(vmovl_high_u16(low)),
             vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(high))),
             vreinterpretq_s32_u32(vmovl_high_u16(high))}};
}

// Sixteen 32-bit samples saturated to bytes.
uint8x16_t NarrowToBytes(const Lanes16& lanes) {
    const uint16x8_t low = vcombine_u16(vqmovun_s32(lanes.part[0]), vqmovun_s32(lanes.part[1]));
    const uint16x8_t high = vcombine_u16(vqmovun_s32(lanes.part[2]), vqmovun_s32(lanes.part[3]));
    return vcombine_u8(vqmovn_u16(low), vqmovn_u16(high));
}

// (sum + 2^19) >> 20 of r cr + g cg + b cb, exact in 32 bits.
int32x4_t FixedPoint(int32x4_t r, int32x4_t g, int32x4_t b, int32_t cr, int32_t cg, int32_t cb) {
    int32x4_t sum = vmlaq_n_s32(vdupq_n_s32(kHalf), r, cr);
    sum = vmlaq_n_s32(sum, g, cg);
    sum = vmlaq_n_s32(sum, b, cb);
    return vshrq_n_s32(sum, kShift);
}

// 255 for skin-coloured pixels, 25 for the others.
uint8x16_t SkinSamples(uint8x16_t blue, uint8x16_t green, uint8x16_t red) {
    const uint8x16_t skin = vandq_u8(vcgtq_u8(blue, vdupq_n_u8(20)),
                                     vandq_u8(vcgtq_u8(green, vdupq_n_u8(40)),
                                              vcgtq_u8(red, vdupq_n_u8(50))));
    return vbslq_u8(skin, vdupq_n_u8(rules::kSkin), vdupq_n_u8(rules::kNotSkin));
}

// Sixteen pixels of the layout split into their bytes by the structured
// loads, and joined again by the structured stores; the fourth byte is
// zero for three-byte pixels.
template <PixelLayout kLayout>
struct Pixels16 {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);

    Pixels16() = default;
    explicit Pixels16(const uint8_t* pixels) {
        if constexpr (kOrder.size == 4) {
            const uint8x16x4_t bytes = vld4q_u8(pixels);
            Take(bytes);
            fourth = bytes.val[3];
        } else {
            Take(vld3q_u8(pixels));
            fourth = vdupq_n_u8(0);
        }
    }
    template <typename Bytes>
    void Take(const Bytes& bytes) {
        blue = bytes.val[kOrder.blue];
        green = bytes.val[1];
        red = bytes.val[kOrder.red];
    }
    void Store(uint8_t* pixels) const {
        if constexpr (kOrder.size == 4) {
            uint8x16x4_t bytes;
            bytes.val[kOrder.blue] = blue;
            bytes.val[1] = green;
            bytes.val[kOrder.red] = red;
            bytes.val[3] = fourth;
            vst4q_u8(pixels, bytes);
        } else {
            uint8x16x3_t bytes;
            bytes.val[kOrder.blue] = blue;
            bytes.val[1] = green;
            bytes.val[kOrder.red] = red;
            vst3q_u8(pixels, bytes);
        }
    }

    uint8x16_t blue, green, red, fourth;
};

template <PixelLayout kLayout>
void ConvertRow(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                uint8_t* maskOrNull, int32_t width) {
    using namespace colour;
    constexpr int32_t kSize = OrderOf(kLayout).size;
    const int32x4_t offset = vdupq_n_s32(kChromaOffset);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const Pixels16<kLayout> colours(pixels + kSize * x);
        const Lanes16 b = Widen(colours.blue);
        const Lanes16 g = Widen(colours.green);
        const Lanes16 r = Widen(colours.red);
        Lanes16 y, cb, cr;
        for (int k = 0; k < 4; ++k) {
            y.part[k] = FixedPoint(r.part[k], g.part[k], b.part[k], kLumaRed, kLumaGreen, kLumaBlue);
            cb.part[k] = vaddq_s32(FixedPoint(r.part[k], g.part[k], b.part[k], kBlueDiffRed,
                                              kBlueDiffGreen, kBlueDiffBlue),
                                   offset);
            cr.part[k] = vaddq_s32(FixedPoint(r.part[k], g.part[k], b.part[k], kRedDiffRed,
                                              kRedDiffGreen, kRedDiffBlue),
                                   offset);
        }
        vst1q_u8(luma + x, NarrowToBytes(y));
        vst1q_u8(blueDiff + x, NarrowToBytes(cb));
        vst1q_u8(redDiff + x, NarrowToBytes(cr));
        if (maskOrNull != nullptr) {
            vst1q_u8(maskOrNull + x, SkinSamples(colours.blue, colours.green, colours.red));
        }
    }
    portable::PixelRows<kLayout>::ToYCbCr(pixels + kSize * x, luma + x, blueDiff + x, redDiff + x,
                                          maskOrNull == nullptr ? nullptr : maskOrNull + x,
                                          width - x);
}

// (value (chroma - 128) + 2^19) >> 20.
int32x4_t ChromaStep(int32x4_t chroma, int32_t coefficient) {
    return vshrq_n_s32(vmlaq_n_s32(vdupq_n_s32(kHalf), chroma, coefficient), kShift);
}

template <PixelLayout kLayout>
void MergeRow(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
              const uint8_t* original, uint8_t* pixels, int32_t width) {
    using namespace colour;
    constexpr int32_t kSize = OrderOf(kLayout).size;
    const int32x4_t offset = vdupq_n_s32(kChromaOffset);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const Lanes16 y = Widen(vld1q_u8(luma + x));
        const Lanes16 cbBytes = Widen(vld1q_u8(blueDiff + x));
        const Lanes16 crBytes = Widen(vld1q_u8(redDiff + x));
        Lanes16 b, g, r;
        for (int k = 0; k < 4; ++k) {
            const int32x4_t cb = vsubq_s32(cbBytes.part[k], offset);
            const int32x4_t cr = vsubq_s32(crBytes.part[k], offset);
            b.part[k] = vaddq_s32(y.part[k], ChromaStep(cb, kBlueFromBlueDiff));
            const int32x4_t green =
                vmlaq_n_s32(vmlaq_n_s32(vdupq_n_s32(kHalf), cb, kGreenFromBlueDiff), cr,
                            kGreenFromRedDiff);
            g.part[k] = vaddq_s32(y.part[k], vshrq_n_s32(green, kShift));
            r.part[k] = vaddq_s32(y.part[k], ChromaStep(cr, kRedFromRedDiff));
        }
        Pixels16<kLayout> merged;
        merged.blue = NarrowToBytes(b);
        merged.green = NarrowToBytes(g);
        merged.red = NarrowToBytes(r);
        if constexpr (kSize == 4) merged.fourth = vld4q_u8(original + 4 * x).val[3];
        merged.Store(pixels + kSize * x);
    }
    // Three-byte layouts may pass no original.
    portable::PixelRows<kLayout>::ToPixels(luma + x, blueDiff + x, redDiff + x,
                                           kSize == 4 ? original + 4 * x : original,
                                           pixels + kSize * x, width - x);
}

template <PixelLayout kLayout>
void SkinRow(const uint8_t* pixels, uint8_t* mask, int32_t width) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const Pixels16<kLayout> colours(pixels + kSize * x);
        vst1q_u8(mask + x, SkinSamples(colours.blue, colours.green, colours.red));
    }
    portable::PixelRows<kLayout>::Skin(pixels + kSize * x, mask + x, width - x);
}

// Adds delta to four column sums and returns the new sums; unsigned
// wrap-around keeps them exact.
uint32x4_t AddTo(uint32_t* p, int32x4_t delta) {
    const uint32x4_t sums = vaddq_u32(vld1q_u32(p), vreinterpretq_u32_s32(delta));
    vst1q_u32(p, sums);
    return sums;
}

// Stores the running totals of four values after `carry` (the previous
// total in every lane) at p and returns the last one in every lane. The
// group's own totals are found apart from the carry, so consecutive groups
// wait on one addition only.
uint32x4_t StoreRunningTotals(uint32_t* p, uint32x4_t values, uint32x4_t carry) {
    const uint32x4_t zero = vdupq_n_u32(0);
    uint32x4_t totals = vaddq_u32(values, vextq_u32(zero, values, 3));
    totals = vaddq_u32(totals, vextq_u32(zero, totals, 2));
    vst1q_u32(p, vaddq_u32(totals, carry));
    return vaddq_u32(carry, vdupq_laneq_u32(totals, 3));
}

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width) {
    int32_t x = 0;
    uint32x4_t carry = vdupq_n_u32(prefix[0]);
    for (; x + 8 <= width; x += 8) {
        const int16x8_t difference =
            vreinterpretq_s16_u16(vsubl_u8(vld1_u8(entering + x), vld1_u8(leaving + x)));
        const uint32x4_t low = AddTo(sums + x, vmovl_s16(vget_low_s16(difference)));
        const uint32x4_t high = AddTo(sums + x + 4, vmovl_high_s16(difference));
        carry = StoreRunningTotals(prefix + x + 1, low, carry);
        carry = StoreRunningTotals(prefix + x + 5, high, carry);
    }
    portable::SlideSums(entering + x, leaving + x, sums + x, prefix + x, width - x);
}

// a^2 - b^2 as (a - b)(a + b), widened to 32 bits by the multiply.
void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                         uint32_t* squares, uint32_t* sumPrefix, uint32_t* squarePrefix,
                         int32_t width) {
    int32_t x = 0;
    uint32x4_t sumCarry = vdupq_n_u32(sumPrefix[0]);
    uint32x4_t squareCarry = vdupq_n_u32(squarePrefix[0]);
    for (; x + 8 <= width; x += 8) {
        const uint8x8_t a = vld1_u8(entering + x);
        const uint8x8_t b = vld1_u8(leaving + x);
        const int16x8_t difference = vreinterpretq_s16_u16(vsubl_u8(a, b));
        const int16x8_t total = vreinterpretq_s16_u16(vaddl_u8(a, b));
        const uint32x4_t sumsLow = AddTo(sums + x, vmovl_s16(vget_low_s16(difference)));
        const uint32x4_t sumsHigh = AddTo(sums + x + 4, vmovl_high_s16(difference));
        const uint32x4_t squaresLow =
            AddTo(squares + x, vmull_s16(vget_low_s16(difference), vget_low_s16(total)));
        const uint32x4_t squaresHigh = AddTo(squares + x + 4, vmull_high_s16(difference, total));
        sumCarry = StoreRunningTotals(sumPrefix + x + 1, sumsLow, sumCarry);
        sumCarry = StoreRunningTotals(sumPrefix + x + 5, sumsHigh, sumCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 1, squaresLow, squareCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 5, squaresHigh, squareCarry);
    }
    portable::SlideSumsAndSquares(entering + x, leaving + x, sums + x, squares + x, sumPrefix + x,
                                  squarePrefix + x, width - x);
}

// floor(value / count) from a float estimate and one check, exact under
// the same bounds as the scalar rule.
uint32x4_t FlooredQuotient(uint32x4_t value, uint32x4_t count, float32x4_t raisedReciprocal) {
    const uint32x4_t estimate = vcvtq_u32_f32(
        vmulq_f32(vcvtq_f32_s32(vreinterpretq_s32_u32(value)), raisedReciprocal));
    // The comparison's all-ones lanes are minus one.
    return vaddq_u32(estimate, vcgtq_u32(vmulq_u32(estimate, count), value));
}

uint32x4_t WindowSums(const uint32_t* prefix, int32_t x, int32_t side) {
    return vsubq_u32(vld1q_u32(prefix + x + side), vld1q_u32(prefix + x));
}

// trunc(magnitude * spread / (spread + noise)) in double precision for two
// lanes, exact for the same reason as the scalar rule.
uint32x2_t ExactStep(uint32x2_t magnitude, uint32x2_t spread, float64x2_t noise) {
    const float64x2_t t = vcvtq_f64_u64(vmovl_u32(spread));
    const float64x2_t numerator = vmulq_f64(vcvtq_f64_u64(vmovl_u32(magnitude)), t);
    return vmovn_u64(vcvtq_u64_f64(vdivq_f64(numerator, vaddq_f64(t, noise))));
}

// The same quotient from one float division for four lanes. Its five
// roundings put it within 7 * 2^-24 relative, so within 1.1e-4, of the exact
// quotient (at most 255); wherever it lies at least 2^-12 from every integer
// from 1 up, it truncates to the same integer. Lanes closer than that take
// the exact double division instead.
uint32x4_t GainSteps(uint32x4_t magnitude, uint32x4_t spread, const SmoothConstants& constants) {
    const float32x4_t t = vcvtq_f32_s32(vreinterpretq_s32_u32(spread));
    const float32x4_t estimate = vdivq_f32(vmulq_f32(vcvtq_f32_u32(magnitude), t),
                                           vaddq_f32(t, vdupq_n_f32(constants.noiseEstimate)));
    const float32x4_t nearest = vrndnq_f32(estimate);
    const uint32x4_t risky = vandq_u32(
        vcltq_f32(vabdq_f32(estimate, nearest), vdupq_n_f32(1.0f / 4096)),
        vcgeq_f32(nearest, vdupq_n_f32(1.0f)));
    if (vmaxvq_u32(risky) != 0) {
        const float64x2_t noise = vdupq_n_f64(constants.noise);
        return vcombine_u32(ExactStep(vget_low_u32(magnitude), vget_low_u32(spread), noise),
                            ExactStep(vget_high_u32(magnitude), vget_high_u32(spread), noise));
    }
    return vcvtq_u32_f32(estimate);
}

// Four smoothed samples as 32-bit lanes; mean + step lies in 0..255.
int32x4_t Smoothed4(uint32x4_t source, uint32x4_t sum, uint32x4_t squares, uint32x4_t count,
                    float32x4_t reciprocal, const SmoothConstants& constants) {
    const uint32x4_t mean = FlooredQuotient(sum, count, reciprocal);
    const uint32x4_t spread = vsubq_u32(squares, vmulq_u32(mean, sum));
    const int32x4_t offset = vsubq_s32(vreinterpretq_s32_u32(source), vreinterpretq_s32_u32(mean));
    const int32x4_t step = vreinterpretq_s32_u32(
        GainSteps(vreinterpretq_u32_s32(vabsq_s32(offset)), spread, constants));
    const int32x4_t signedStep = vbslq_s32(vcltzq_s32(offset), vnegq_s32(step), step);
    return vaddq_s32(vreinterpretq_s32_u32(mean), signedStep);
}

// Eight 32-bit lanes saturated to bytes and stored.
void StoreBytes8(uint8_t* p, int32x4_t low, int32x4_t high) {
    vst1_u8(p, vqmovn_u16(vcombine_u16(vqmovun_s32(low), vqmovun_s32(high))));
}

void SmoothRow(const uint8_t* source, const uint32_t* sumPrefix, const uint32_t* squarePrefix,
               uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const int32_t side = constants.side;
    const uint32x4_t count = vdupq_n_u32(static_cast<uint32_t>(constants.count));
    const float32x4_t reciprocal = vdupq_n_f32(constants.reciprocal);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint16x8_t samples = vmovl_u8(vld1_u8(source + x));
        const int32x4_t low =
            Smoothed4(vmovl_u16(vget_low_u16(samples)), WindowSums(sumPrefix, x, side),
                      WindowSums(squarePrefix, x, side), count, reciprocal, constants);
        const int32x4_t high =
            Smoothed4(vmovl_high_u16(samples), WindowSums(sumPrefix, x + 4, side),
                      WindowSums(squarePrefix, x + 4, side), count, reciprocal, constants);
        StoreBytes8(destination + x, low, high);
    }
    portable::SmoothRow(source + x, sumPrefix + x, squarePrefix + x, destination + x, width - x,
                        constants);
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t side = constants.side;
    const uint32x4_t count = vdupq_n_u32(static_cast<uint32_t>(constants.count));
    const uint32x4_t half = vdupq_n_u32(constants.half);
    const float32x4_t reciprocal = vdupq_n_f32(constants.reciprocal);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint32x4_t low =
            FlooredQuotient(vaddq_u32(WindowSums(prefix, x, side), half), count, reciprocal);
        const uint32x4_t high =
            FlooredQuotient(vaddq_u32(WindowSums(prefix, x + 4, side), half), count, reciprocal);
        StoreBytes8(destination + x, vreinterpretq_s32_u32(low), vreinterpretq_s32_u32(high));
    }
    portable::BlurRow(prefix + x, destination + x, width - x, constants);
}

// Running totals of eight 16-bit values, modulo 2^16.
uint16x8_t RunningTotals8(uint16x8_t values) {
    const uint16x8_t zero = vdupq_n_u16(0);
    values = vaddq_u16(values, vextq_u16(zero, values, 7));
    values = vaddq_u16(values, vextq_u16(zero, values, 6));
    return vaddq_u16(values, vextq_u16(zero, values, 4));
}

// Sixteen columns per step; a sample's top bit is 1 for skin (255) alone.
// The step's own totals are found apart from the carry, so consecutive
// steps wait on one addition only.
void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width) {
    uint16x8_t carry = vdupq_n_u16(prefix[0]);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8x16_t c = vsubq_u8(vaddq_u8(vld1q_u8(counts + x), vshrq_n_u8(vld1q_u8(entering + x), 7)),
                                      vshrq_n_u8(vld1q_u8(leaving + x), 7));
        vst1q_u8(counts + x, c);
        const uint16x8_t low = RunningTotals8(vmovl_u8(vget_low_u8(c)));
        const uint16x8_t high = vaddq_u16(RunningTotals8(vmovl_high_u8(c)), vdupq_laneq_u16(low, 7));
        vst1q_u16(prefix + x + 1, vaddq_u16(low, carry));
        vst1q_u16(prefix + x + 9, vaddq_u16(high, carry));
        carry = vaddq_u16(carry, vdupq_laneq_u16(high, 7));
    }
    portable::SlideCounts(entering + x, leaving + x, counts + x, prefix + x, width - x);
}

// The count blur's constants in lanes, made once per row (stores through
// the destination's bytes could alias the constants, which would then be
// read again at every step).
struct CountTerms {
    explicit CountTerms(const BlurConstants& constants)
        : side(constants.side),
          half(vdupq_n_u32(constants.half)),
          count(vdupq_n_u32(static_cast<uint32_t>(constants.count))),
          reciprocal(vdupq_n_f32(constants.reciprocal)) {}
    int32_t side;
    uint32x4_t half, count;
    float32x4_t reciprocal;
};

// floor((230 K + half) / count) for the eight window counts K of 16-bit
// lanes (K below 2^16), in 16-bit lanes.
uint16x8_t CountQuotients8(const uint16_t* prefix, int32_t x, const CountTerms& terms) {
    const uint16x8_t skin = vsubq_u16(vld1q_u16(prefix + x + terms.side), vld1q_u16(prefix + x));
    const uint16_t step = rules::kSkinStep;
    const uint32x4_t low = vaddq_u32(vmull_n_u16(vget_low_u16(skin), step), terms.half);
    const uint32x4_t high = vaddq_u32(vmull_high_n_u16(skin, step), terms.half);
    return vcombine_u16(vmovn_u32(FlooredQuotient(low, terms.count, terms.reciprocal)),
                        vmovn_u32(FlooredQuotient(high, terms.count, terms.reciprocal)));
}

// Sixteen pixels per step; the quotients are at most 230, so 25 is added
// to their bytes.
void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    const CountTerms terms(constants);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8x16_t quotients = vcombine_u8(vmovn_u16(CountQuotients8(prefix, x, terms)),
                                                 vmovn_u16(CountQuotients8(prefix, x + 8, terms)));
        vst1q_u8(destination + x, vaddq_u8(quotients, vdupq_n_u8(rules::kNotSkin)));
    }
    portable::CountBlurRow(prefix + x, destination + x, width - x, constants);
}

// Sixteen pixels per step in 16-bit lanes: 8c - s lies in -1020..2040.
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    int32_t x = 1;
    for (; x + 17 <= width; x += 16) {
        const uint8x16_t upLeft = vld1q_u8(above + x - 1);
        const uint8x16_t upRight = vld1q_u8(above + x + 1);
        const uint8x16_t downLeft = vld1q_u8(below + x - 1);
        const uint8x16_t downRight = vld1q_u8(below + x + 1);
        const uint8x16_t centre = vld1q_u8(row + x);
        const int16x8_t low = vreinterpretq_s16_u16(vsubq_u16(
            vshll_n_u8(vget_low_u8(centre), 3),
            vaddq_u16(vaddl_u8(vget_low_u8(upLeft), vget_low_u8(upRight)),
                      vaddl_u8(vget_low_u8(downLeft), vget_low_u8(downRight)))));
        const int16x8_t high = vreinterpretq_s16_u16(vsubq_u16(
            vshll_high_n_u8(centre, 3),
            vaddq_u16(vaddl_high_u8(upLeft, upRight), vaddl_high_u8(downLeft, downRight))));
        vst1q_u8(destination + x, vcombine_u8(vqmovun_s16(vshrq_n_s16(low, 2)),
                                              vqmovun_s16(vshrq_n_s16(high, 2))));
    }
    rules::SharpenSpan(above, row, below, destination, width, x, width);
}

// Sixteen bytes per step through four 64-entry table lookups: each looks up
// the bytes that fall in its quarter of the table and keeps the others;
// with kKeepFourth every fourth byte keeps its value. Returns how many bytes
// are mapped.
template <bool kKeepFourth>
int32_t CurveSpan(uint8_t* bytes, const uint8_t* table, int32_t count) {
    const uint8x16x4_t quarters[4] = {vld1q_u8_x4(table), vld1q_u8_x4(table + 64),
                                      vld1q_u8_x4(table + 128), vld1q_u8_x4(table + 192)};
    const uint8x16_t quarter = vdupq_n_u8(64);
    const uint8x16_t fourth = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8x16_t values = vld1q_u8(bytes + i);
        uint8x16_t index = values;
        uint8x16_t mapped = vqtbl4q_u8(quarters[0], index);
        for (int part = 1; part < 4; ++part) {
            index = vsubq_u8(index, quarter);
            mapped = vqtbx4q_u8(mapped, quarters[part], index);
        }
        vst1q_u8(bytes + i, kKeepFourth ? vbslq_u8(fourth, values, mapped) : mapped);
    }
    return i;
}

// floor((original (255 - w) + processed w) / 255) for sixteen samples.
uint8x16_t Mixed(uint8x16_t original, uint8x16_t processed, uint8x16_t weight) {
    const uint8x16_t rest = vsubq_u8(vdupq_n_u8(255), weight);
    const uint16x8_t one = vdupq_n_u16(1);
    // Up to 255 * 255 in unsigned 16-bit lanes; (e + (e >> 8) + 1) >> 8.
    const uint16x8_t low = vmlal_u8(vmull_u8(vget_low_u8(original), vget_low_u8(rest)),
                                    vget_low_u8(processed), vget_low_u8(weight));
    const uint16x8_t high = vmlal_high_u8(vmull_high_u8(original, rest), processed, weight);
    return vcombine_u8(vshrn_n_u16(vaddq_u16(vsraq_n_u16(low, low, 8), one), 8),
                       vshrn_n_u16(vaddq_u16(vsraq_n_u16(high, high, 8), one), 8));
}

// The pixel kernels of one layout; the ends of rows go to the portable
// ones.
template <PixelLayout kLayout>
struct PixelRows {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);
    using Portable = portable::PixelRows<kLayout>;

    static constexpr auto ToYCbCr = ConvertRow<kLayout>;
    static constexpr auto ToPixels = MergeRow<kLayout>;
    static constexpr auto Skin = SkinRow<kLayout>;

    static void Curve(uint8_t* pixels, const uint8_t* table, int32_t width) {
        const int32_t done = CurveSpan<kOrder.size == 4>(pixels, table, kOrder.size * width);
        Portable::CurveFrom(pixels, table, width, done);
    }

    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                      int32_t width) {
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const uint8x16_t weights = vld1q_u8(mask + x);
            // Skin keeps the processed pixels.
            if (vminvq_u8(weights) == rules::kSkin) continue;
            const Pixels16<kLayout> from(original + kOrder.size * x);
            Pixels16<kLayout> to(processed + kOrder.size * x);
            to.blue = Mixed(from.blue, to.blue, weights);
            to.green = Mixed(from.green, to.green, weights);
            to.red = Mixed(from.red, to.red, weights);
            to.Store(processed + kOrder.size * x);
        }
        Portable::Blend(original + kOrder.size * x, processed + kOrder.size * x, mask + x,
                        width - x);
    }
};

}  // namespace
}  // namespace velumo::neon

namespace velumo {

using namespace neon;

const Kernels kNeonKernels = {
    "neon", EveryLayout<PixelRows>(), SlideSums, SlideSumsAndSquares, SmoothRow, nullptr, BlurRow, SharpenRow,
    SlideCounts, CountBlurRow,
};

}  // namespace velumo

#endif  // VELUMO_NEON_KERNELS
