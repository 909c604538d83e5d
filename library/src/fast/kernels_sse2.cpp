// SSE2 kernels for the window filters and the sharpening, the stages whose
// arithmetic dominates: four pixels per step in 32-bit lanes, eight in
// 16-bit lanes; and for the 4-byte layouts, whose pixels fill 32-bit lanes,
// the conversions, the skin test and the blend. SSE2 has no byte shuffle,
// so the stages of three-byte pixels and the tone curve's lookups keep the
// portable kernels here. Compiled with -msse2 and reached only on CPUs that
// have it.
#include "kernels_sse2.h"

#include "kernels_portable.h"
#include "pixel_rules.h"
#include "portability.h"

#if VELUMO_X86_KERNELS

#include <emmintrin.h>

#include <cstring>

namespace velumo::sse2 {
namespace {

__m128i Set(int32_t value) { return _mm_set1_epi32(value); }

__m128i Load4x32(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight bytes widened to eight 16-bit lanes.
__m128i Widen8x16(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// Four bytes widened to four 32-bit lanes.
__m128i Widen4x32(const uint8_t* p) {
    const __m128i words = Widen8x16(p);
    return _mm_unpacklo_epi16(words, _mm_setzero_si128());
}

// Four signed 16-bit lanes (the low half) extended to 32 bits.
__m128i SignExtendLow(__m128i words) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), words), 16);
}
__m128i SignExtendHigh(__m128i words) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), words), 16);
}

// Adds delta to four column sums and returns the new sums.
__m128i AddTo(uint32_t* p, __m128i delta) {
    auto* lanes = reinterpret_cast<__m128i*>(p);
    const __m128i sums = _mm_add_epi32(_mm_loadu_si128(lanes), delta);
    _mm_storeu_si128(lanes, sums);
    return sums;
}

// Stores the running totals of four values after `carry` (the previous
// total in every lane) at p and returns the last one in every lane.
__m128i StoreRunningTotals(uint32_t* p, __m128i values, __m128i carry) {
    __m128i x = _mm_add_epi32(values, _mm_slli_si128(values, 4));
    x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(x, carry));
    return _mm_add_epi32(carry, _mm_shuffle_epi32(x, 0xFF));
}

__m128i Broadcast(uint32_t value) { return Set(static_cast<int32_t>(value)); }

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width) {
    int32_t x = 0;
    __m128i carry = Broadcast(prefix[0]);
    for (; x + 8 <= width; x += 8) {
        const __m128i difference = _mm_sub_epi16(Widen8x16(entering + x), Widen8x16(leaving + x));
        const __m128i low = AddTo(sums + x, SignExtendLow(difference));
        const __m128i high = AddTo(sums + x + 4, SignExtendHigh(difference));
        carry = StoreRunningTotals(prefix + x + 1, low, carry);
        carry = StoreRunningTotals(prefix + x + 5, high, carry);
    }
    portable::SlideSums(entering + x, leaving + x, sums + x, prefix + x, width - x);
}

// a^2 - b^2 as one multiply-add of the pairs (a, b) and (a, -b).
void SlideSumsAndSquares(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums,
                         uint32_t* squares, uint32_t* sumPrefix, uint32_t* squarePrefix,
                         int32_t width) {
    int32_t x = 0;
    __m128i sumCarry = Broadcast(sumPrefix[0]);
    __m128i squareCarry = Broadcast(squarePrefix[0]);
    for (; x + 8 <= width; x += 8) {
        const __m128i a = Widen8x16(entering + x);
        const __m128i b = Widen8x16(leaving + x);
        const __m128i negated = _mm_sub_epi16(_mm_setzero_si128(), b);
        const __m128i difference = _mm_sub_epi16(a, b);
        const __m128i sumsLow = AddTo(sums + x, SignExtendLow(difference));
        const __m128i sumsHigh = AddTo(sums + x + 4, SignExtendHigh(difference));
        const __m128i squaresLow = AddTo(
            squares + x, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_unpacklo_epi16(a, negated)));
        const __m128i squaresHigh = AddTo(
            squares + x + 4,
            _mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_unpackhi_epi16(a, negated)));
        sumCarry = StoreRunningTotals(sumPrefix + x + 1, sumsLow, sumCarry);
        sumCarry = StoreRunningTotals(sumPrefix + x + 5, sumsHigh, sumCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 1, squaresLow, squareCarry);
        squareCarry = StoreRunningTotals(squarePrefix + x + 5, squaresHigh, squareCarry);
    }
    portable::SlideSumsAndSquares(entering + x, leaving + x, sums + x, squares + x, sumPrefix + x,
                                  squarePrefix + x, width - x);
}

// The low 32 bits of each lane's product, from the even and odd lanes'
// 64-bit products.
__m128i MultiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// floor(value / count) from a float estimate and one check, exact under
// the same bounds as the scalar rule.
__m128i FlooredQuotient(__m128i value, __m128i count, __m128 raisedReciprocal) {
    const __m128i estimate = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(value), raisedReciprocal));
    return _mm_add_epi32(estimate, _mm_cmpgt_epi32(MultiplyLow(estimate, count), value));
}

__m128i WindowSums(const uint32_t* prefix, int32_t x, int32_t side) {
    return _mm_sub_epi32(Load4x32(prefix + x + side), Load4x32(prefix + x));
}

// Four 32-bit lanes saturated to bytes and stored.
void StoreBytes4(uint8_t* p, __m128i values) {
    const __m128i words = _mm_packs_epi32(values, values);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &bytes, 4);
}

// trunc(magnitude * spread / (spread + noise)) for two lanes.
__m128i GainStep(__m128i magnitude, __m128i spread, __m128d noise) {
    const __m128d t = _mm_cvtepi32_pd(spread);
    const __m128d numerator = _mm_mul_pd(_mm_cvtepi32_pd(magnitude), t);
    return _mm_cvttpd_epi32(_mm_div_pd(numerator, _mm_add_pd(t, noise)));
}

void SmoothRow(const uint8_t* source, const uint32_t* sumPrefix, const uint32_t* squarePrefix,
               uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const int32_t side = constants.side;
    const __m128i count = Set(constants.count);
    const __m128 reciprocal = _mm_set1_ps(constants.reciprocal);
    const __m128d noise = _mm_set1_pd(constants.noise);
    int32_t x = 0;
    // Widen4x32 reads eight bytes.
    for (; x + 8 <= width; x += 4) {
        const __m128i sum = WindowSums(sumPrefix, x, side);
        const __m128i squares = WindowSums(squarePrefix, x, side);
        const __m128i mean = FlooredQuotient(sum, count, reciprocal);
        const __m128i spread = _mm_sub_epi32(squares, MultiplyLow(mean, sum));
        const __m128i offset = _mm_sub_epi32(Widen4x32(source + x), mean);
        const __m128i sign = _mm_srai_epi32(offset, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(offset, sign), sign);
        const __m128i low = GainStep(magnitude, spread, noise);
        const __m128i high =
            GainStep(_mm_shuffle_epi32(magnitude, 0x0E), _mm_shuffle_epi32(spread, 0x0E), noise);
        const __m128i step = _mm_unpacklo_epi64(low, high);
        StoreBytes4(destination + x,
                    _mm_add_epi32(mean, _mm_sub_epi32(_mm_xor_si128(step, sign), sign)));
    }
    portable::SmoothRow(source + x, sumPrefix + x, squarePrefix + x, destination + x, width - x,
                        constants);
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t side = constants.side;
    const __m128i count = Set(constants.count);
    const __m128i half = Set(static_cast<int32_t>(constants.half));
    const __m128 reciprocal = _mm_set1_ps(constants.reciprocal);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i rounded = _mm_add_epi32(WindowSums(prefix, x, side), half);
        StoreBytes4(destination + x, FlooredQuotient(rounded, count, reciprocal));
    }
    portable::BlurRow(prefix + x, destination + x, width - x, constants);
}

// Eight pixels per step in 16-bit lanes: 8c - s lies in -1020..2040.
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    int32_t x = 1;
    for (; x + 9 <= width; x += 8) {
        const __m128i diagonals =
            _mm_add_epi16(_mm_add_epi16(Widen8x16(above + x - 1), Widen8x16(above + x + 1)),
                          _mm_add_epi16(Widen8x16(below + x - 1), Widen8x16(below + x + 1)));
        const __m128i eight = _mm_slli_epi16(Widen8x16(row + x), 3);
        const __m128i sharpened = _mm_srai_epi16(_mm_sub_epi16(eight, diagonals), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + x),
                         _mm_packus_epi16(sharpened, sharpened));
    }
    rules::SharpenSpan(above, row, below, destination, width, x, width);
}

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i Load8x16(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Running totals of eight 16-bit values, modulo 2^16.
__m128i RunningTotals8(__m128i values) {
    values = _mm_add_epi16(values, _mm_slli_si128(values, 2));
    values = _mm_add_epi16(values, _mm_slli_si128(values, 4));
    return _mm_add_epi16(values, _mm_slli_si128(values, 8));
}

__m128i LastOf8(__m128i values) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(values, 0xFF), 0xFF); }

}  // namespace

// Sixteen columns per step. Skin samples (255) are negative as signed
// bytes, the others (25) are not: a comparison with zero gives -1 or 0 per
// column, which the counts subtract for the entering row and add for the
// leaving one. The step's own totals are found apart from the carry, so
// consecutive steps wait on one addition only.
void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = _mm_set1_epi16(static_cast<int16_t>(prefix[0]));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        auto* at = reinterpret_cast<__m128i*>(counts + x);
        __m128i c = _mm_loadu_si128(at);
        c = _mm_sub_epi8(c, _mm_cmpgt_epi8(zero, Load16(entering + x)));
        c = _mm_add_epi8(c, _mm_cmpgt_epi8(zero, Load16(leaving + x)));
        _mm_storeu_si128(at, c);
        const __m128i low = RunningTotals8(_mm_unpacklo_epi8(c, zero));
        const __m128i high = _mm_add_epi16(RunningTotals8(_mm_unpackhi_epi8(c, zero)), LastOf8(low));
        auto* totals = reinterpret_cast<__m128i*>(prefix + x + 1);
        _mm_storeu_si128(totals, _mm_add_epi16(low, carry));
        _mm_storeu_si128(totals + 1, _mm_add_epi16(high, carry));
        carry = _mm_add_epi16(carry, LastOf8(high));
    }
    portable::SlideCounts(entering + x, leaving + x, counts + x, prefix + x, width - x);
}

namespace {

// The count blur's constants in lanes, made once per row (stores through
// the destination's bytes could alias the constants, which would then be
// read again at every step).
struct CountTerms {
    explicit CountTerms(const BlurConstants& constants)
        : side(constants.side),
          step(_mm_set1_epi16(static_cast<int16_t>(rules::kSkinStep))),
          half(Set(static_cast<int32_t>(constants.half))),
          count(Set(constants.count)),
          reciprocal(_mm_set1_ps(constants.reciprocal)) {}
    int32_t side;
    __m128i step, half, count;
    __m128 reciprocal;
};

// floor((230 K + half) / count) for the eight window counts K of 16-bit
// lanes (K below 2^16), in 16-bit lanes; 230 K from the low and high halves
// of the 16-bit products.
__m128i CountQuotients8(const uint16_t* prefix, int32_t x, const CountTerms& terms) {
    const __m128i skin = _mm_sub_epi16(Load8x16(prefix + x + terms.side), Load8x16(prefix + x));
    const __m128i productLow = _mm_mullo_epi16(skin, terms.step);
    const __m128i productHigh = _mm_mulhi_epu16(skin, terms.step);
    const __m128i low = _mm_add_epi32(_mm_unpacklo_epi16(productLow, productHigh), terms.half);
    const __m128i high = _mm_add_epi32(_mm_unpackhi_epi16(productLow, productHigh), terms.half);
    return _mm_packs_epi32(FlooredQuotient(low, terms.count, terms.reciprocal),
                           FlooredQuotient(high, terms.count, terms.reciprocal));
}

// Sixteen pixels per step; the quotients are at most 230, so 25 is added
// to their bytes.
void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    const CountTerms terms(constants);
    const __m128i notSkin = _mm_set1_epi8(static_cast<char>(rules::kNotSkin));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i quotients =
            _mm_packus_epi16(CountQuotients8(prefix, x, terms), CountQuotients8(prefix, x + 8, terms));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), _mm_add_epi8(quotients, notSkin));
    }
    portable::CountBlurRow(prefix + x, destination + x, width - x, constants);
}

using colour::kHalf;
using colour::kShift;

// (sum + 2^19) >> 20, the sum exact in 32 bits.
__m128i Rounded(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, Set(kHalf)), kShift); }

// v c through a 16-bit multiply-add, for v in -128..255 (rules::CoefficientPair).
__m128i Times(__m128i samples, int32_t coefficient) {
    const __m128i pair = _mm_or_si128(_mm_and_si128(samples, Set(0xFFFF)), _mm_slli_epi32(samples, 23));
    return _mm_madd_epi16(pair, Set(rules::CoefficientPair(coefficient)));
}

__m128i Sum(__m128i a, __m128i b, __m128i c) { return _mm_add_epi32(_mm_add_epi32(a, b), c); }

// Byte k of four 4-byte pixels, one per 32-bit lane.
__m128i ByteOf(__m128i pixels, int k) {
    return _mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(8 * k)), Set(0xFF));
}

// Four 32-bit lanes of each of a, b, c and d saturated to bytes: a in bytes
// 0-3, b in 4-7, c in 8-11, d in 12-15.
__m128i Bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Exactly four bytes widened to four 32-bit lanes: the planes' rows may end
// right after them.
__m128i WidenFour(const uint8_t* p) {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
}

void Store4(uint8_t* p, __m128i bytes) {
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &four, sizeof four);
}

// 255 for skin-coloured pixels, 25 for the others.
__m128i SkinSamples(__m128i b, __m128i g, __m128i r) {
    const __m128i skin = _mm_and_si128(_mm_cmpgt_epi32(b, Set(20)),
                                       _mm_and_si128(_mm_cmpgt_epi32(g, Set(40)),
                                                     _mm_cmpgt_epi32(r, Set(50))));
    return _mm_or_si128(_mm_and_si128(skin, Set(rules::kSkin)), _mm_andnot_si128(skin, Set(rules::kNotSkin)));
}

// floor((from (255 - w) + to w) / 255) in 16-bit lanes; e is at most
// 255 * 255, in unsigned 16-bit lanes.
__m128i Mixed(__m128i from, __m128i to, __m128i weight) {
    const __m128i e = _mm_add_epi16(_mm_mullo_epi16(from, _mm_sub_epi16(_mm_set1_epi16(255), weight)),
                                    _mm_mullo_epi16(to, weight));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(e, 8), e), _mm_set1_epi16(1)), 8);
}

// The pixel kernels of the 4-byte layouts, four pixels per step; the ends of
// rows go to the portable kernels.
template <PixelLayout kLayout>
struct FourBytePixelRows {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);
    static_assert(kOrder.size == 4);
    using Portable = portable::PixelRows<kLayout>;

    static void ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                        uint8_t* maskOrNull, int32_t width) {
        using namespace colour;
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i loaded = Load16(pixels + 4 * x);
            const __m128i b = ByteOf(loaded, kOrder.blue);
            const __m128i g = ByteOf(loaded, 1);
            const __m128i r = ByteOf(loaded, kOrder.red);
            const __m128i y =
                Rounded(Sum(Times(r, kLumaRed), Times(g, kLumaGreen), Times(b, kLumaBlue)));
            const __m128i cb = Rounded(Sum(Times(r, kBlueDiffRed), Times(g, kBlueDiffGreen),
                                           Times(b, kBlueDiffBlue)));
            const __m128i cr = Rounded(
                Sum(Times(r, kRedDiffRed), Times(g, kRedDiffGreen), Times(b, kRedDiffBlue)));
            const __m128i offset = Set(kChromaOffset);
            const __m128i bytes = Bytes(y, _mm_add_epi32(cb, offset), _mm_add_epi32(cr, offset),
                                        SkinSamples(b, g, r));
            Store4(luma + x, bytes);
            Store4(blueDiff + x, _mm_srli_si128(bytes, 4));
            Store4(redDiff + x, _mm_srli_si128(bytes, 8));
            if (maskOrNull != nullptr) Store4(maskOrNull + x, _mm_srli_si128(bytes, 12));
        }
        Portable::ToYCbCr(pixels + 4 * x, luma + x, blueDiff + x, redDiff + x,
                          maskOrNull == nullptr ? nullptr : maskOrNull + x, width - x);
    }

    static void ToPixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                         const uint8_t* original, uint8_t* pixels, int32_t width) {
        using namespace colour;
        const __m128i offset = Set(kChromaOffset);
        const __m128i zero = _mm_setzero_si128();
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i y = WidenFour(luma + x);
            const __m128i cb = _mm_sub_epi32(WidenFour(blueDiff + x), offset);
            const __m128i cr = _mm_sub_epi32(WidenFour(redDiff + x), offset);
            const __m128i b = _mm_add_epi32(y, Rounded(Times(cb, kBlueFromBlueDiff)));
            const __m128i g = _mm_add_epi32(
                y, Rounded(_mm_add_epi32(Times(cb, kGreenFromBlueDiff), Times(cr, kGreenFromRedDiff))));
            const __m128i r = _mm_add_epi32(y, Rounded(Times(cr, kRedFromRedDiff)));
            // Bytes 0-3 the first colour of the layout, 4-7 green, 8-11 the
            // third, then each pixel's bytes side by side.
            const __m128i planar = kOrder.blue == 0 ? Bytes(b, g, r, zero) : Bytes(r, g, b, zero);
            const __m128i firstAndGreen = _mm_unpacklo_epi8(planar, _mm_srli_si128(planar, 4));
            const __m128i thirdAndZero = _mm_unpacklo_epi8(_mm_srli_si128(planar, 8), zero);
            const __m128i colours = _mm_unpacklo_epi16(firstAndGreen, thirdAndZero);
            const __m128i fourth = _mm_and_si128(Load16(original + 4 * x), Set(static_cast<int32_t>(0xFF000000u)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * x), _mm_or_si128(colours, fourth));
        }
        Portable::ToPixels(luma + x, blueDiff + x, redDiff + x, original + 4 * x, pixels + 4 * x,
                           width - x);
    }

    static void Skin(const uint8_t* pixels, uint8_t* mask, int32_t width) {
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i loaded = Load16(pixels + 4 * x);
            const __m128i samples =
                SkinSamples(ByteOf(loaded, kOrder.blue), ByteOf(loaded, 1), ByteOf(loaded, kOrder.red));
            Store4(mask + x, Bytes(samples, samples, samples, samples));
        }
        Portable::Skin(pixels + 4 * x, mask + x, width - x);
    }

    static constexpr auto Curve = Portable::Curve;

    // Each pixel's weight in its three colour bytes and 255 in the fourth,
    // which the rule then keeps.
    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                      int32_t width) {
        const __m128i zero = _mm_setzero_si128();
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i w = WidenFour(mask + x);
            // Skin keeps the processed pixels.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(w, Set(rules::kSkin))) == 0xFFFF) continue;
            const __m128i weights =
                _mm_or_si128(_mm_or_si128(w, _mm_slli_epi32(w, 8)),
                             _mm_or_si128(_mm_slli_epi32(w, 16), Set(static_cast<int32_t>(0xFF000000u))));
            const __m128i from = Load16(original + 4 * x);
            const __m128i to = Load16(processed + 4 * x);
            const __m128i low = Mixed(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(to, zero),
                                      _mm_unpacklo_epi8(weights, zero));
            const __m128i high = Mixed(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(to, zero),
                                       _mm_unpackhi_epi8(weights, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(processed + 4 * x),
                             _mm_packus_epi16(low, high));
        }
        Portable::Blend(original + 4 * x, processed + 4 * x, mask + x, width - x);
    }
};

// Three-byte pixels through the portable kernels.
template <PixelLayout kLayout>
struct PixelRows : portable::PixelRows<kLayout> {};
template <>
struct PixelRows<PixelLayout::Bgrx> : FourBytePixelRows<PixelLayout::Bgrx> {};
template <>
struct PixelRows<PixelLayout::Rgbx> : FourBytePixelRows<PixelLayout::Rgbx> {};

}  // namespace
}  // namespace velumo::sse2

namespace velumo {

using namespace sse2;

const Kernels kSse2Kernels = {
    "sse2", EveryLayout<PixelRows>(), SlideSums, SlideSumsAndSquares, SmoothRow, nullptr, BlurRow,
    SharpenRow, SlideCounts, CountBlurRow,
};

}  // namespace velumo

#endif  // VELUMO_X86_KERNELS
