// WebAssembly SIMD kernels: sixteen pixels per step for the stages that
// read or write pixels, in every layout (four pixels in the 32-bit lanes of
// each 16-byte load or store), eight for the window filters in 32-bit lanes,
// the tone curve byte by byte; the ends of rows go to the portable kernels.
// Built with -msimd128 into the modules for engines that have SIMD: a module
// with these instructions does not load elsewhere.
#include "kernels_portable.h"
#include "pixel_order.h"
#include "pixel_rules.h"
#include "portability.h"

#if VELUMO_WASM_SIMD_KERNELS

#include <wasm_simd128.h>

#include <utility>

namespace velumo::simd128 {
namespace {

using colour::kChromaOffset;
using colour::kHalf;
using colour::kShift;

v128_t Load(const void* p) { return wasm_v128_load(p); }
void Store(void* p, v128_t value) { wasm_v128_store(p, value); }
v128_t Set(int32_t value) { return wasm_i32x4_splat(value); }

// Sixteen samples in four 32-bit vectors of four.
struct Lanes16 {
    v128_t part[4];
};

Lanes16 Widen(v128_t bytes) {
    const v128_t low = wasm_u16x8_extend_low_u8x16(bytes);
    const v128_t high = wasm_u16x8_extend_high_u8x16(bytes);
    return {{wasm_u32x4_extend_low_u16x8(low), wasm_u32x4_extend_high_u16x8(low),
             wasm_u32x4_extend_low_u16x8(high), wasm_u32x4_extend_high_u16x8(high)}};
}

// Sixteen 32-bit samples saturated to bytes.
v128_t NarrowToBytes(const Lanes16& lanes) {
    return wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(lanes.part[0], lanes.part[1]),
                                   wasm_i16x8_narrow_i32x4(lanes.part[2], lanes.part[3]));
}

// The colours of sixteen pixels, one 32-bit lane each.
struct Colours16 {
    Lanes16 b, g, r;
};

// Byte k of each of four pixels in 32-bit lanes.
template <int32_t k>
v128_t ByteOfEach(v128_t pixels) {
    return wasm_v128_and(k == 0 ? pixels : wasm_u32x4_shr(pixels, 8 * k), Set(0xFF));
}

// The engines build a vector constant anew at every use, in several
// instructions. A kernel makes the constants of its loop once per row and
// keeps them through a volatile copy, which keeps the compiler from folding
// them back into constants.
v128_t Kept(v128_t value) {
    volatile v128_t kept = value;
    return kept;
}

// Bytes are regrouped by swizzles with a pattern that each kernel makes once
// per row: a swizzle by a pattern held in a register takes two instructions,
// a constant shuffle several more.
template <typename From, int... at>
v128_t PatternOf(From from, std::integer_sequence<int, at...>) {
    return Kept(wasm_u8x16_make(static_cast<uint8_t>(from(at))...));
}

// The pattern whose byte `at` is from(at).
template <typename From>
v128_t Pattern(From from) {
    return PatternOf(from, std::make_integer_sequence<int, 16>{});
}

// Spreads four pixels from the first of 16 loaded bytes to one 32-bit lane
// each (3-byte pixels with their last byte again as a fourth); 4-byte
// pixels need no pattern.
template <int32_t kSize>
v128_t SpreadPattern() {
    if constexpr (kSize == 4) return wasm_i32x4_splat(0);
    return Pattern([](int at) { return at - at / 4 - (at % 4 == 3); });
}

template <int32_t kSize>
v128_t InLanes(v128_t bytes, v128_t spread) {
    return kSize == 4 ? bytes : wasm_i8x16_swizzle(bytes, spread);
}

// Four pixels per 16-byte load, so 3-byte pixels need 4 bytes after the
// sixteen; steps of sixteen pixels run while this many are left.
template <int32_t kSize>
constexpr int32_t kPixelsReached = kSize == 3 ? 18 : 16;

// The multiplies by the colour coefficients go through 16-bit dot products,
// which the engines map to one instruction: a sample v in 32-bit lanes is
// held as the pair (v, 128 v) of 16-bit halves (see Times). A byte's pair is
// v (1 + 2^23), which orders as v does, so the skin test reads it as well.
v128_t PairOfByte(v128_t samples) { return wasm_v128_or(samples, wasm_i32x4_shl(samples, 23)); }

constexpr int32_t kPairOfOne = 1 + (1 << 23);

// Sixteen pixels' colours as pairs of bytes.
template <PixelLayout kLayout>
Colours16 LoadColourPairs16(const uint8_t* pixels, v128_t spread) {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    Colours16 colours;
    for (int q = 0; q < 4; ++q) {
        const v128_t four = InLanes<kOrder.size>(Load(pixels + 4 * kOrder.size * q), spread);
        colours.b.part[q] = PairOfByte(ByteOfEach<kOrder.blue>(four));
        colours.g.part[q] = PairOfByte(ByteOfEach<1>(four));
        colours.r.part[q] = PairOfByte(ByteOfEach<kOrder.red>(four));
    }
    return colours;
}

// Byte 3 of each 4-byte pixel.
v128_t FourthBytes() { return Set(static_cast<int32_t>(0xFF000000u)); }

// Where byte `at` of four written pixels comes from, among the saturated
// blue, green and red samples of the four (bytes 0-3, 4-7, 8-11) and zeros
// (12-15).
constexpr int FromSamples(PixelOrder order, int at) {
    const int pixel = at / order.size;
    const int slot = at % order.size;
    if (pixel > 3) return 12;
    return slot == order.blue ? pixel : slot == 1 ? 4 + pixel : slot == order.red ? 8 + pixel : 12;
}

template <PixelLayout kLayout>
v128_t OrderPattern() {
    return Pattern([](int at) { return FromSamples(OrderOf(kLayout), at); });
}

// Four pixels from their colours in 32-bit lanes, saturated to bytes and
// put in the layout's order: 16 bytes, of which 3-byte pixels fill 12 and
// the next four pixels' store rewrites the rest.
v128_t Pixels4(v128_t b, v128_t g, v128_t r, v128_t order) {
    const v128_t samples = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(b, g),
                                                   wasm_i16x8_narrow_i32x4(r, Set(0)));
    return wasm_i8x16_swizzle(samples, order);
}

// Writes sixteen pixels from their colours; 4-byte pixels take their fourth
// byte from `original`. 3-byte pixels write 4 bytes after the sixteen.
template <PixelLayout kLayout>
void StoreColours16(uint8_t* pixels, const uint8_t* original, const Colours16& c, v128_t order) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    for (int q = 0; q < 4; ++q) {
        v128_t four = Pixels4(c.b.part[q], c.g.part[q], c.r.part[q], order);
        if constexpr (kSize == 4) {
            four = wasm_v128_or(four, wasm_v128_and(Load(original + 16 * q), FourthBytes()));
        }
        Store(pixels + 4 * kSize * q, four);
    }
}

// A sample v in -128..255 as the pair (v, 128 v), and a coefficient c
// (|c| < 2^22) as (c mod 2^15, 256 floor(c / 2^15)): their dot product is
// exactly v c.
v128_t AsPair(v128_t samples) {
    return wasm_v128_or(wasm_v128_and(samples, Set(0xFFFF)), wasm_i32x4_shl(samples, 23));
}

constexpr int32_t CoefficientPair(int32_t coefficient) {
    const int32_t high = coefficient >> 15;  // floor, also below zero
    const int32_t low = coefficient - high * (1 << 15);
    return low | static_cast<int32_t>(static_cast<uint32_t>(high * 256) << 16);
}

// The coefficient times the sample of a pair; one half (2^19), only ever a
// coefficient of bytes, is a shift, which drops their pair's high part.
template <int32_t kCoefficient>
v128_t Times(v128_t pair) {
    if constexpr (kCoefficient == kHalf) {
        return wasm_i32x4_shl(pair, kShift - 1);
    } else {
        return wasm_i32x4_dot_i16x8(pair, Set(CoefficientPair(kCoefficient)));
    }
}

// (sum + 2^19) >> 20, the sum exact in 32 bits.
v128_t Rounded(v128_t sum) { return wasm_i32x4_shr(wasm_i32x4_add(sum, Set(kHalf)), kShift); }

// Rounded(sum) + kOffset, the offset added with the half before the shift.
template <int32_t kRed, int32_t kGreen, int32_t kBlue, int32_t kOffset = 0>
v128_t FixedPoint(v128_t r, v128_t g, v128_t b) {
    const v128_t sum = wasm_i32x4_add(wasm_i32x4_add(Times<kRed>(r), Times<kGreen>(g)), Times<kBlue>(b));
    return wasm_i32x4_shr(wasm_i32x4_add(sum, Set(kHalf + kOffset * (1 << kShift))), kShift);
}

// 255 for skin-coloured pixels, 25 for the others, from pairs of bytes.
v128_t SkinSamples(const Colours16& c) {
    v128_t skin[4];
    for (int q = 0; q < 4; ++q) {
        skin[q] = wasm_v128_and(
            wasm_i32x4_gt(c.b.part[q], Set(20 * kPairOfOne)),
            wasm_v128_and(wasm_i32x4_gt(c.g.part[q], Set(40 * kPairOfOne)),
                          wasm_i32x4_gt(c.r.part[q], Set(50 * kPairOfOne))));
    }
    // All-ones and zero lanes stay so through the saturating narrowings.
    const v128_t mask = wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(skin[0], skin[1]),
                                                wasm_i16x8_narrow_i32x4(skin[2], skin[3]));
    return wasm_v128_bitselect(wasm_u8x16_splat(rules::kSkin), wasm_u8x16_splat(rules::kNotSkin), mask);
}

// The planes of sixteen pixels.
struct Planes16 {
    v128_t luma, blueDiff, redDiff;
};

// The planes from pairs of bytes.
Planes16 ToYCbCr16(const Colours16& c) {
    using namespace colour;
    Lanes16 y, cb, cr;
    for (int k = 0; k < 4; ++k) {
        const v128_t r = c.r.part[k], g = c.g.part[k], b = c.b.part[k];
        y.part[k] = FixedPoint<kLumaRed, kLumaGreen, kLumaBlue>(r, g, b);
        cb.part[k] = FixedPoint<kBlueDiffRed, kBlueDiffGreen, kBlueDiffBlue, kChromaOffset>(r, g, b);
        cr.part[k] = FixedPoint<kRedDiffRed, kRedDiffGreen, kRedDiffBlue, kChromaOffset>(r, g, b);
    }
    return {NarrowToBytes(y), NarrowToBytes(cb), NarrowToBytes(cr)};
}

// The colours of sixteen pixels from their planes, not yet limited to bytes.
Colours16 ToColours16(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff) {
    using namespace colour;
    const v128_t offset = Set(kChromaOffset);
    const Lanes16 y = Widen(Load(luma));
    const Lanes16 cbBytes = Widen(Load(blueDiff));
    const Lanes16 crBytes = Widen(Load(redDiff));
    Colours16 c;
    for (int k = 0; k < 4; ++k) {
        const v128_t cb = AsPair(wasm_i32x4_sub(cbBytes.part[k], offset));
        const v128_t cr = AsPair(wasm_i32x4_sub(crBytes.part[k], offset));
        c.b.part[k] = wasm_i32x4_add(y.part[k], Rounded(Times<kBlueFromBlueDiff>(cb)));
        c.g.part[k] = wasm_i32x4_add(
            y.part[k], Rounded(wasm_i32x4_add(Times<kGreenFromBlueDiff>(cb),
                                              Times<kGreenFromRedDiff>(cr))));
        c.r.part[k] = wasm_i32x4_add(y.part[k], Rounded(Times<kRedFromRedDiff>(cr)));
    }
    return c;
}

// Adds delta to four column sums and returns the new sums; wrap-around
// keeps them exact.
v128_t AddTo(uint32_t* p, v128_t delta) {
    const v128_t sums = wasm_i32x4_add(Load(p), delta);
    Store(p, sums);
    return sums;
}

// Stores the running totals of four values after `carry` (the previous
// total in every lane) at p and returns the last one in every lane. The
// group's own totals are found apart from the carry, so consecutive groups
// wait on one addition only. The shifted copies take whole 16-byte windows
// of (zero, values), which the engines turn into one byte alignment.
v128_t StoreRunningTotals(uint32_t* p, v128_t values, v128_t carry) {
    const v128_t zero = wasm_i32x4_splat(0);
    v128_t totals = wasm_i32x4_add(values, wasm_i32x4_shuffle(zero, values, 3, 4, 5, 6));
    totals = wasm_i32x4_add(totals, wasm_i32x4_shuffle(zero, totals, 0, 1, 4, 5));
    Store(p, wasm_i32x4_add(totals, carry));
    return wasm_i32x4_add(carry, wasm_i32x4_shuffle(totals, totals, 3, 3, 3, 3));
}

v128_t Broadcast(uint32_t value) { return Set(static_cast<int32_t>(value)); }

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width) {
    int32_t x = 0;
    v128_t carry = Broadcast(prefix[0]);
    for (; x + 8 <= width; x += 8) {
        const v128_t difference =
            wasm_i16x8_sub(wasm_u16x8_load8x8(entering + x), wasm_u16x8_load8x8(leaving + x));
        const v128_t low = AddTo(sums + x, wasm_i32x4_extend_low_i16x8(difference));
        const v128_t high = AddTo(sums + x + 4, wasm_i32x4_extend_high_i16x8(difference));
        carry = StoreRunningTotals(prefix + x + 1, low, carry);
        carry = StoreRunningTotals(prefix + x + 5, high, carry);
    }
    portable::SlideSums(entering + x, leaving + x, sums + x, prefix + x, width - x);
}

// a^2 - b^2 as (a - b)(a + b): a + b widened to 32 bits has a zero high
// half, so the 16-bit dot product with a - b is their product.
void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                         uint32_t* squares, uint32_t* sumPrefix, uint32_t* squarePrefix,
                         int32_t width) {
    int32_t x = 0;
    v128_t sumCarry = Broadcast(sumPrefix[0]);
    v128_t squareCarry = Broadcast(squarePrefix[0]);
    for (; x + 8 <= width; x += 8) {
        const v128_t a = wasm_u16x8_load8x8(entering + x);
        const v128_t b = wasm_u16x8_load8x8(leaving + x);
        const v128_t difference = wasm_i16x8_sub(a, b);
        const v128_t total = wasm_i16x8_add(a, b);
        const v128_t differenceLow = wasm_i32x4_extend_low_i16x8(difference);
        const v128_t differenceHigh = wasm_i32x4_extend_high_i16x8(difference);
        const v128_t sumsLow = AddTo(sums + x, differenceLow);
        const v128_t sumsHigh = AddTo(sums + x + 4, differenceHigh);
        const v128_t squaresLow = AddTo(
            squares + x, wasm_i32x4_dot_i16x8(differenceLow, wasm_u32x4_extend_low_u16x8(total)));
        const v128_t squaresHigh =
            AddTo(squares + x + 4,
                  wasm_i32x4_dot_i16x8(differenceHigh, wasm_u32x4_extend_high_u16x8(total)));
        sumCarry = StoreRunningTotals(sumPrefix + x + 1, sumsLow, sumCarry);
        sumCarry = StoreRunningTotals(sumPrefix + x + 5, sumsHigh, sumCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 1, squaresLow, squareCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 5, squaresHigh, squareCarry);
    }
    portable::SlideSumsAndSquares(entering + x, leaving + x, sums + x, squares + x, sumPrefix + x,
                                  squarePrefix + x, width - x);
}

// floor(v) of floats v from 0 up to 2^23, and 0 for not-a-number (of
// 0 / 0), as integers: 2^23 + n has the bits of 2^23 plus n. The engines'
// own conversion checks for values out of range, in several instructions.
v128_t FlooredBelow2To23(v128_t value) {
    constexpr float kTwoTo23 = 8388608.0f;
    constexpr int32_t kBitsOfTwoTo23 = 0x4B000000;
    // pmax(0, v) is v where 0 < v, else 0 (as for not-a-number).
    const v128_t whole = wasm_f32x4_floor(wasm_f32x4_pmax(wasm_f32x4_splat(0.0f), value));
    return wasm_i32x4_sub(wasm_f32x4_add(whole, wasm_f32x4_splat(kTwoTo23)), Set(kBitsOfTwoTo23));
}

// floor(value / count) from a float estimate and one check, exact under
// the same bounds as the scalar rule.
v128_t FlooredQuotient(v128_t value, v128_t count, v128_t raisedReciprocal) {
    const v128_t estimate = FlooredBelow2To23(
        wasm_f32x4_mul(wasm_f32x4_convert_i32x4(value), raisedReciprocal));
    // The comparison's all-ones lanes are minus one.
    return wasm_i32x4_add(estimate, wasm_i32x4_gt(wasm_i32x4_mul(estimate, count), value));
}

v128_t WindowSums(const uint32_t* prefix, int32_t x, int32_t side) {
    return wasm_i32x4_sub(Load(prefix + x + side), Load(prefix + x));
}

// trunc(magnitude * spread / (spread + noise)) in double precision for the
// two low lanes, exact for the same reason as the scalar rule.
v128_t ExactStep(v128_t magnitude, v128_t spread, v128_t noise) {
    const v128_t t = wasm_f64x2_convert_low_i32x4(spread);
    const v128_t numerator = wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(magnitude), t);
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_div(numerator, wasm_f64x2_add(t, noise)));
}

v128_t ExactSteps(v128_t magnitude, v128_t spread, double noise) {
    const v128_t noises = wasm_f64x2_splat(noise);
    const v128_t low = ExactStep(magnitude, spread, noises);
    const v128_t high = ExactStep(wasm_i32x4_shuffle(magnitude, magnitude, 2, 3, 2, 3),
                                  wasm_i32x4_shuffle(spread, spread, 2, 3, 2, 3), noises);
    return wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
}

// Four pixels' smoothing on the way: the window's mean, the pixel's offset
// from it and the gain's terms, with the gain from one float division. Its
// five roundings put it within 7 * 2^-24 relative, so within 1.1e-4, of the
// exact quotient (at most 255); wherever it lies at least 2^-12 from every
// integer from 1 up, it truncates to the same integer. `risky` marks the
// lanes closer than that.
struct Gains4 {
    v128_t mean, offset, magnitude, spread, estimate, risky;
};

Gains4 EstimateGains4(v128_t source, v128_t sum, v128_t squares, v128_t count,
                      v128_t reciprocal, const SmoothConstants& constants) {
    Gains4 gains;
    gains.mean = FlooredQuotient(sum, count, reciprocal);
    gains.spread = wasm_i32x4_sub(squares, wasm_i32x4_mul(gains.mean, sum));
    gains.offset = wasm_i32x4_sub(source, gains.mean);
    gains.magnitude = wasm_i32x4_abs(gains.offset);
    const v128_t t = wasm_f32x4_convert_i32x4(gains.spread);
    gains.estimate =
        wasm_f32x4_div(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(gains.magnitude), t),
                       wasm_f32x4_add(t, wasm_f32x4_splat(constants.noiseEstimate)));
    const v128_t nearest = wasm_f32x4_nearest(gains.estimate);
    gains.risky = wasm_v128_and(
        wasm_f32x4_lt(wasm_f32x4_abs(wasm_f32x4_sub(gains.estimate, nearest)), wasm_f32x4_splat(1.0f / 4096)),
        wasm_f32x4_ge(nearest, wasm_f32x4_splat(1.0f)));
    return gains;
}

// mean + step with the offset's sign, in 0..255; the step from the exact
// double division where asked.
v128_t Smoothed4(const Gains4& gains, bool exact, const SmoothConstants& constants) {
    const v128_t step = exact ? ExactSteps(gains.magnitude, gains.spread, constants.noise)
                              : FlooredBelow2To23(gains.estimate);
    const v128_t sign = wasm_i32x4_shr(gains.offset, 31);
    return wasm_i32x4_add(gains.mean, wasm_i32x4_sub(wasm_v128_xor(step, sign), sign));
}

// Eight 32-bit lanes saturated to bytes and stored.
void StoreBytes8(uint8_t* p, v128_t low, v128_t high) {
    const v128_t words = wasm_i16x8_narrow_i32x4(low, high);
    wasm_v128_store64_lane(p, wasm_u8x16_narrow_i16x8(words, words), 0);
}

void SmoothRow(const uint8_t* source, const uint32_t* sumPrefix, const uint32_t* squarePrefix,
               uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const int32_t side = constants.side;
    const v128_t count = Set(constants.count);
    const v128_t reciprocal = wasm_f32x4_splat(constants.reciprocal);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const v128_t samples = wasm_u16x8_load8x8(source + x);
        const Gains4 low =
            EstimateGains4(wasm_u32x4_extend_low_u16x8(samples), WindowSums(sumPrefix, x, side),
                           WindowSums(squarePrefix, x, side), count, reciprocal, constants);
        const Gains4 high = EstimateGains4(
            wasm_u32x4_extend_high_u16x8(samples), WindowSums(sumPrefix, x + 4, side),
            WindowSums(squarePrefix, x + 4, side), count, reciprocal, constants);
        // Eight lanes take the exact division together when any needs it.
        const bool exact = wasm_v128_any_true(wasm_v128_or(low.risky, high.risky));
        StoreBytes8(destination + x, Smoothed4(low, exact, constants), Smoothed4(high, exact, constants));
    }
    portable::SmoothRow(source + x, sumPrefix + x, squarePrefix + x, destination + x, width - x,
                        constants);
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t side = constants.side;
    const v128_t count = Set(constants.count);
    const v128_t half = Set(static_cast<int32_t>(constants.half));
    const v128_t reciprocal = wasm_f32x4_splat(constants.reciprocal);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const v128_t low =
            FlooredQuotient(wasm_i32x4_add(WindowSums(prefix, x, side), half), count, reciprocal);
        const v128_t high = FlooredQuotient(wasm_i32x4_add(WindowSums(prefix, x + 4, side), half),
                                            count, reciprocal);
        StoreBytes8(destination + x, low, high);
    }
    portable::BlurRow(prefix + x, destination + x, width - x, constants);
}

// Running totals of eight 16-bit values, modulo 2^16; the shifted copies are
// whole 16-byte windows of (zero, values), as in StoreRunningTotals.
v128_t RunningTotals8(v128_t values) {
    const v128_t zero = wasm_i16x8_splat(0);
    values = wasm_i16x8_add(values, wasm_i16x8_shuffle(zero, values, 7, 8, 9, 10, 11, 12, 13, 14));
    values = wasm_i16x8_add(values, wasm_i16x8_shuffle(zero, values, 6, 7, 8, 9, 10, 11, 12, 13));
    return wasm_i16x8_add(values, wasm_i16x8_shuffle(zero, values, 4, 5, 6, 7, 8, 9, 10, 11));
}

v128_t LastOf8(v128_t values) { return wasm_i16x8_shuffle(values, values, 7, 7, 7, 7, 7, 7, 7, 7); }

// Sixteen columns per step. Skin samples (255) are negative as signed
// bytes, the others (25) are not: a comparison with zero gives -1 or 0 per
// column, which the counts subtract for the entering row and add for the
// leaving one. The step's own totals are found apart from the carry, so
// consecutive steps wait on one addition only.
void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width) {
    const v128_t zero = wasm_i8x16_splat(0);
    v128_t carry = wasm_i16x8_splat(static_cast<int16_t>(prefix[0]));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        v128_t c = Load(counts + x);
        c = wasm_i8x16_sub(c, wasm_i8x16_lt(Load(entering + x), zero));
        c = wasm_i8x16_add(c, wasm_i8x16_lt(Load(leaving + x), zero));
        Store(counts + x, c);
        const v128_t low = RunningTotals8(wasm_u16x8_extend_low_u8x16(c));
        const v128_t high = wasm_i16x8_add(RunningTotals8(wasm_u16x8_extend_high_u8x16(c)), LastOf8(low));
        Store(prefix + x + 1, wasm_i16x8_add(low, carry));
        Store(prefix + x + 9, wasm_i16x8_add(high, carry));
        carry = wasm_i16x8_add(carry, LastOf8(high));
    }
    portable::SlideCounts(entering + x, leaving + x, counts + x, prefix + x, width - x);
}

// The count blur's constants in lanes, made once per row and kept (stores
// through the destination's bytes could alias `constants`, which would then
// be read and spread again at every step).
struct CountTerms {
    explicit CountTerms(const BlurConstants& constants)
        : side(constants.side),
          step(Kept(wasm_i32x4_splat(static_cast<int32_t>(rules::kSkinStep)))),
          half(Set(static_cast<int32_t>(constants.half))),
          count(Set(constants.count)),
          reciprocal(wasm_f32x4_splat(constants.reciprocal)),
          twoTo23(Kept(wasm_f32x4_splat(8388608.0f))),
          bitsOfTwoTo23(Kept(Set(0x4B000000))),
          notSkin(Kept(wasm_i8x16_splat(static_cast<int8_t>(rules::kNotSkin)))) {}
    int32_t side;
    v128_t step, half, count, reciprocal, twoTo23, bitsOfTwoTo23, notSkin;
};

// floor(value / count) as FlooredQuotient gives it, in fewer steps: the
// estimate lies in [quotient, quotient + 1), so its nearest integer (the
// bits of 2^23 + estimate, less those of 2^23) is the quotient or one more,
// which the same check takes back. Estimates are at least 0 here.
v128_t QuotientOfRounded(v128_t value, const CountTerms& terms) {
    const v128_t estimate = wasm_f32x4_mul(wasm_f32x4_convert_i32x4(value), terms.reciprocal);
    const v128_t nearest = wasm_i32x4_sub(wasm_f32x4_add(estimate, terms.twoTo23), terms.bitsOfTwoTo23);
    // The comparison's all-ones lanes are minus one.
    return wasm_i32x4_add(nearest, wasm_i32x4_gt(wasm_i32x4_mul(nearest, terms.count), value));
}

// floor((230 K + half) / count) for the eight window counts K of 16-bit
// lanes (K below 2^16), in 16-bit lanes.
v128_t CountQuotients8(const uint16_t* prefix, int32_t x, const CountTerms& terms) {
    const v128_t skin = wasm_i16x8_sub(Load(prefix + x + terms.side), Load(prefix + x));
    const v128_t low =
        wasm_i32x4_add(wasm_i32x4_mul(wasm_u32x4_extend_low_u16x8(skin), terms.step), terms.half);
    const v128_t high =
        wasm_i32x4_add(wasm_i32x4_mul(wasm_u32x4_extend_high_u16x8(skin), terms.step), terms.half);
    return wasm_i16x8_narrow_i32x4(QuotientOfRounded(low, terms), QuotientOfRounded(high, terms));
}

// Sixteen pixels per step; the quotients are at most 230, so 25 is added
// to their bytes.
void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    const CountTerms terms(constants);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const v128_t quotients = wasm_u8x16_narrow_i16x8(CountQuotients8(prefix, x, terms),
                                                         CountQuotients8(prefix, x + 8, terms));
        Store(destination + x, wasm_i8x16_add(quotients, terms.notSkin));
    }
    portable::CountBlurRow(prefix + x, destination + x, width - x, constants);
}

// 8c - s for the eight samples of one half, in 16-bit lanes: -1020..2040.
template <bool kHigh>
v128_t SharpenedHalf(v128_t upLeft, v128_t upRight, v128_t downLeft, v128_t downRight,
                     v128_t centre) {
    const auto widen = [](v128_t bytes) {
        return kHigh ? wasm_u16x8_extend_high_u8x16(bytes) : wasm_u16x8_extend_low_u8x16(bytes);
    };
    const v128_t diagonals = wasm_i16x8_add(wasm_i16x8_add(widen(upLeft), widen(upRight)),
                                            wasm_i16x8_add(widen(downLeft), widen(downRight)));
    return wasm_i16x8_shr(wasm_i16x8_sub(wasm_i16x8_shl(widen(centre), 3), diagonals), 2);
}

// Sixteen pixels per step.
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    int32_t x = 1;
    for (; x + 17 <= width; x += 16) {
        const v128_t upLeft = Load(above + x - 1);
        const v128_t upRight = Load(above + x + 1);
        const v128_t downLeft = Load(below + x - 1);
        const v128_t downRight = Load(below + x + 1);
        const v128_t centre = Load(row + x);
        Store(destination + x,
              wasm_u8x16_narrow_i16x8(
                  SharpenedHalf<false>(upLeft, upRight, downLeft, downRight, centre),
                  SharpenedHalf<true>(upLeft, upRight, downLeft, downRight, centre)));
    }
    rules::SharpenSpan(above, row, below, destination, width, x, width);
}

// Which of sixteen pixels' mask samples weighs byte `i` of part `part` of
// their bytes.
constexpr int WeightOf(int size, int part, int i) { return (16 * part + i) / size; }

// The patterns that spread sixteen mask samples over the bytes of each
// 16-byte part of their pixels.
struct WeightPatterns {
    v128_t part[4];
};

template <int kSize>
WeightPatterns WeightPatternsOf() {
    WeightPatterns patterns{};
    for (int part = 0; part < kSize; ++part) {
        patterns.part[part] = Pattern([part](int at) { return WeightOf(kSize, part, at); });
    }
    return patterns;
}

// floor(e / 255) of e = original (255 - w) + processed w, up to 255 * 255 in
// unsigned 16-bit lanes, as ((e >> 8) + e + 1) >> 8.
v128_t MixedHalf(v128_t originalTimesRest, v128_t processedTimesWeight) {
    const v128_t e = wasm_i16x8_add(originalTimesRest, processedTimesWeight);
    return wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(wasm_u16x8_shr(e, 8), e), wasm_i16x8_splat(1)), 8);
}

v128_t Mixed(v128_t from, v128_t to, v128_t weights) {
    const v128_t rest = wasm_i8x16_sub(wasm_u8x16_splat(255), weights);
    return wasm_u8x16_narrow_i16x8(MixedHalf(wasm_u16x8_extmul_low_u8x16(from, rest),
                                             wasm_u16x8_extmul_low_u8x16(to, weights)),
                                   MixedHalf(wasm_u16x8_extmul_high_u8x16(from, rest),
                                             wasm_u16x8_extmul_high_u8x16(to, weights)));
}

// Part `kPart` of the bytes of sixteen pixels, mixed in place; the fourth
// bytes of 4-byte pixels weigh 255, which keeps them (cheaper in the engines
// than selecting them back).
template <int kSize, int kPart>
void MixPart(const uint8_t* original, uint8_t* processed, v128_t mask,
             const WeightPatterns& patterns) {
    const v128_t weights = wasm_i8x16_swizzle(mask, patterns.part[kPart]);
    Store(processed + 16 * kPart, Mixed(Load(original + 16 * kPart), Load(processed + 16 * kPart),
                                        kSize == 4 ? wasm_v128_or(weights, FourthBytes()) : weights));
}

// Sixteen pixels per step in every layout; the ends of rows go to the
// portable kernels.
template <PixelLayout kLayout>
struct PixelRows {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);
    static constexpr int32_t kSize = kOrder.size;
    using Portable = portable::PixelRows<kLayout>;

    static void ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                        uint8_t* maskOrNull, int32_t width) {
        const v128_t spread = SpreadPattern<kSize>();
        int32_t x = 0;
        for (; x + kPixelsReached<kSize> <= width; x += 16) {
            const Colours16 colours = LoadColourPairs16<kLayout>(pixels + kSize * x, spread);
            const Planes16 planes = ToYCbCr16(colours);
            Store(luma + x, planes.luma);
            Store(blueDiff + x, planes.blueDiff);
            Store(redDiff + x, planes.redDiff);
            if (maskOrNull != nullptr) Store(maskOrNull + x, SkinSamples(colours));
        }
        Portable::ToYCbCr(pixels + kSize * x, luma + x, blueDiff + x, redDiff + x,
                          maskOrNull == nullptr ? nullptr : maskOrNull + x, width - x);
    }

    // Three-byte layouts may pass no original.
    static void ToPixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                         const uint8_t* original, uint8_t* pixels, int32_t width) {
        const v128_t order = OrderPattern<kLayout>();
        int32_t x = 0;
        for (; x + kPixelsReached<kSize> <= width; x += 16) {
            StoreColours16<kLayout>(pixels + kSize * x, kSize == 4 ? original + 4 * x : nullptr,
                                    ToColours16(luma + x, blueDiff + x, redDiff + x), order);
        }
        Portable::ToPixels(luma + x, blueDiff + x, redDiff + x,
                           kSize == 4 ? original + 4 * x : original, pixels + kSize * x, width - x);
    }

    static void Skin(const uint8_t* pixels, uint8_t* mask, int32_t width) {
        const v128_t spread = SpreadPattern<kSize>();
        int32_t x = 0;
        for (; x + kPixelsReached<kSize> <= width; x += 16) {
            Store(mask + x, SkinSamples(LoadColourPairs16<kLayout>(pixels + kSize * x, spread)));
        }
        Portable::Skin(pixels + kSize * x, mask + x, width - x);
    }

    // A 256-entry table costs more as sixteen 16-entry vector lookups than
    // looked up byte by byte; and in WebAssembly, one load and one store a
    // byte cost less than the portable kernels' 8-byte words.
    static void Curve(uint8_t* VELUMO_RESTRICT pixels, const uint8_t* VELUMO_RESTRICT table,
                      int32_t width) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = pixels + kSize * x;
            const uint8_t first = table[pixel[0]];
            const uint8_t second = table[pixel[1]];
            const uint8_t third = table[pixel[2]];
            pixel[0] = first;
            pixel[1] = second;
            pixel[2] = third;
        }
    }

    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                      int32_t width) {
        const WeightPatterns patterns = WeightPatternsOf<kSize>();
        int32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const v128_t weights = Load(mask + x);
            // Skin keeps the processed pixels.
            if (wasm_i8x16_all_true(wasm_i8x16_eq(weights, wasm_u8x16_splat(rules::kSkin)))) continue;
            const uint8_t* from = original + kSize * x;
            uint8_t* to = processed + kSize * x;
            MixPart<kSize, 0>(from, to, weights, patterns);
            MixPart<kSize, 1>(from, to, weights, patterns);
            MixPart<kSize, 2>(from, to, weights, patterns);
            if constexpr (kSize == 4) MixPart<kSize, 3>(from, to, weights, patterns);
        }
        Portable::Blend(original + kSize * x, processed + kSize * x, mask + x, width - x);
    }
};

}  // namespace
}  // namespace velumo::simd128

namespace velumo {

using namespace simd128;

const Kernels kWasmSimd128Kernels = {
    "simd128", EveryLayout<PixelRows>(), SlideSums, SlideSumsAndSquares, SmoothRow, nullptr, BlurRow, SharpenRow,
    SlideCounts, CountBlurRow,
};

}  // namespace velumo

#endif  // VELUMO_WASM_SIMD_KERNELS
