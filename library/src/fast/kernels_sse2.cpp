// SSE2 kernels for the window filters and the sharpening, the stages whose
// arithmetic dominates: four pixels per step in 32-bit lanes, eight in
// 16-bit lanes. SSE2 has no byte shuffle, so the stages that regroup BGR
// bytes (conversions, skin test, blend) keep the portable kernels here.
// Compiled with -msse2 and reached only on CPUs that have it.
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

}  // namespace
}  // namespace velumo::sse2

namespace velumo {

using namespace sse2;

const Kernels kSse2Kernels = {
    "sse2", EveryLayout<portable::PixelRows>(), SlideSums, SlideSumsAndSquares, SmoothRow, BlurRow,
    SharpenRow,
};

}  // namespace velumo

#endif  // VELUMO_X86_KERNELS
