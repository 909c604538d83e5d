// AVX2 kernels: eight pixels per step in 32-bit lanes (sixteen in 16-bit
// lanes for sharpening and blending); the ends of rows go to the portable
// kernels. Compiled with -mavx2 and reached only on CPUs that have it.
#include "kernels_portable.h"
#include "kernels_sse2.h"
#include "pixel_rules.h"
#include "portability.h"

#if VELUMO_X86_KERNELS

#include <immintrin.h>

#include <algorithm>

namespace velumo::avx2 {
namespace {

using colour::kHalf;
using colour::kShift;

__m256i Set(int32_t value) { return _mm256_set1_epi32(value); }

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m256i Load8x32(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Eight bytes widened to eight 32-bit lanes.
__m256i Widen8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

void StoreLow8(uint8_t* p, __m128i bytes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes); }

void StoreHigh8(uint8_t* p, __m128i bytes) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(bytes));
}

// Eight 32-bit lanes saturated to bytes and stored.
void StoreBytes8(uint8_t* p, __m256i values) {
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
    StoreLow8(p, _mm_packus_epi16(words, words));
}

// Eight pixels of `kSize` bytes, pixels 0-3 in the low lane and 4-7 in the
// high lane. Three-byte pixels fill 12 of 16 loaded bytes in each lane: 28
// bytes are read, so four must follow the eight pixels.
template <int32_t kSize>
__m256i LoadPixels8(const uint8_t* pixels) {
    if constexpr (kSize == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    } else {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(pixels)), Load16(pixels + 12),
                                       1);
    }
}

// How many pixels from the first of eight must be readable (or writable):
// three-byte pixels need 28 bytes.
template <int32_t kSize>
constexpr int32_t kPixelsAhead = kSize == 4 ? 8 : 10;

// Byte k of each of the eight pixels, one per 32-bit lane, in both of its
// 16-bit halves: v (2^16 + 1), which orders as v does.
constexpr int32_t kBothHalves = (1 << 16) + 1;

template <int32_t kSize>
__m256i Channel(__m256i pixels, int8_t k) {
    constexpr int8_t s = kSize;
    const __m128i pick = _mm_setr_epi8(k, -1, k, -1, k + s, -1, k + s, -1, k + 2 * s, -1,
                                       k + 2 * s, -1, k + 3 * s, -1, k + 3 * s, -1);
    return _mm256_shuffle_epi8(pixels, _mm256_broadcastsi128_si256(pick));
}

// The blue, green and red bytes of eight pixels of the layout.
template <PixelLayout kLayout>
struct Colours8 {
    explicit Colours8(const uint8_t* pixels) {
        constexpr PixelOrder kOrder = OrderOf(kLayout);
        const __m256i loaded = LoadPixels8<kOrder.size>(pixels);
        blue = Channel<kOrder.size>(loaded, kOrder.blue);
        green = Channel<kOrder.size>(loaded, 1);
        red = Channel<kOrder.size>(loaded, kOrder.red);
    }
    __m256i blue, green, red;
};

// (sum + rounding) >> 20, the sum exact in 32 bits; the rounding term may
// carry the chroma offset (rules::kStoredChromaRounding,
// rules::InverseRounding).
__m256i Rounded(__m256i sum, int32_t rounding = kHalf) {
    return _mm256_srai_epi32(_mm256_add_epi32(sum, Set(rounding)), kShift);
}

// The multiplies go through 16-bit multiply-adds, which run at twice the
// rate of 32-bit multiplies on some processors (rules::CoefficientPair). A
// sample of 0..255 zero-extended to 32 bits is v, and v | v << 23 its pair.
__m256i AsPair(__m256i samples) { return _mm256_or_si256(samples, _mm256_slli_epi32(samples, 23)); }

// The same pair from a sample held in both halves (0..255).
__m256i PairOfBothHalves(__m256i samples) {
    return _mm256_mullo_epi16(samples, Set(1 | (128 << 16)));
}

__m256i Times(__m256i pair, int32_t coefficient) {
    return _mm256_madd_epi16(pair, Set(rules::CoefficientPair(coefficient)));
}

// The sum of three products with a coefficient of one half (2^19) times a
// shift instead of a multiply. The samples are held in both halves, and the
// shift drops the high one.
template <int32_t kFirst, int32_t kSecond, int32_t kThird>
__m256i Products(__m256i first, __m256i second, __m256i third, __m256i firstPair,
                 __m256i secondPair, __m256i thirdPair) {
    constexpr int32_t kShiftOnly = 1 << (kShift - 1);
    const auto product = [](int32_t coefficient, __m256i samples, __m256i pair) {
        return coefficient == kShiftOnly ? _mm256_slli_epi32(samples, kShift - 1)
                                         : Times(pair, coefficient);
    };
    return _mm256_add_epi32(_mm256_add_epi32(product(kFirst, first, firstPair),
                                             product(kSecond, second, secondPair)),
                            product(kThird, third, thirdPair));
}

// 255 for skin-coloured pixels, 25 for the others, from channels in both
// halves.
__m256i SkinSamples(__m256i b, __m256i g, __m256i r) {
    const __m256i skin = _mm256_and_si256(
        _mm256_cmpgt_epi32(b, Set(20 * kBothHalves)),
        _mm256_and_si256(_mm256_cmpgt_epi32(g, Set(40 * kBothHalves)),
                         _mm256_cmpgt_epi32(r, Set(50 * kBothHalves))));
    return _mm256_blendv_epi8(Set(rules::kNotSkin), Set(rules::kSkin), skin);
}

// Eight samples of each of four planes, saturated to bytes, in one round
// of packing; the fourth plane is optional.
void StorePlanes8(__m256i a, __m256i b, __m256i c, __m256i d, uint8_t* toA, uint8_t* toB,
                  uint8_t* toC, uint8_t* toDOrNull) {
    // Per 128-bit lane, four samples each of a, b, c and d: samples 0-3 in
    // the low lane, 4-7 in the high one.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    const __m128i ab = _mm_unpacklo_epi32(low, high);
    const __m128i cd = _mm_unpackhi_epi32(low, high);
    StoreLow8(toA, ab);
    StoreHigh8(toB, ab);
    StoreLow8(toC, cd);
    if (toDOrNull != nullptr) StoreHigh8(toDOrNull, cd);
}

// The conversion of pixels 0 to `end` - 1, the skin test only with a mask.
template <PixelLayout kLayout, bool kWithMask>
void ConvertPixels(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                   uint8_t* mask, int32_t end) {
    using namespace colour;
    for (int32_t x = 0; x < end; x += 8) {
        const Colours8<kLayout> colours(pixels + OrderOf(kLayout).size * x);
        const __m256i b = colours.blue;
        const __m256i g = colours.green;
        const __m256i r = colours.red;
        const __m256i bPair = PairOfBothHalves(b);
        const __m256i gPair = PairOfBothHalves(g);
        const __m256i rPair = PairOfBothHalves(r);
        StorePlanes8(
            Rounded(Products<kLumaRed, kLumaGreen, kLumaBlue>(r, g, b, rPair, gPair, bPair)),
            Rounded(Products<kBlueDiffRed, kBlueDiffGreen, kBlueDiffBlue>(r, g, b, rPair, gPair, bPair),
                    rules::kStoredChromaRounding),
            Rounded(Products<kRedDiffRed, kRedDiffGreen, kRedDiffBlue>(r, g, b, rPair, gPair, bPair),
                    rules::kStoredChromaRounding),
            kWithMask ? SkinSamples(b, g, r) : b, luma + x, blueDiff + x, redDiff + x,
            kWithMask ? mask + x : nullptr);
    }
}

// Per 128-bit lane, the bytes of four pixels from four samples each of
// blue, green and red (bytes 0-3, 4-7 and 8-11 of the lane); the fourth
// byte of 4-byte pixels zero, the four bytes after three-byte pixels too.
template <PixelLayout kLayout>
__m256i Interleaving() {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    alignas(16) int8_t pick[16];
    for (int8_t& index : pick) index = -1;
    for (int j = 0; j < 4; ++j) {
        pick[kOrder.size * j + kOrder.blue] = static_cast<int8_t>(j);
        pick[kOrder.size * j + 1] = static_cast<int8_t>(4 + j);
        pick[kOrder.size * j + kOrder.red] = static_cast<int8_t>(8 + j);
    }
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(pick)));
}

// Writes eight pixels from their colours in 32-bit lanes, saturated to
// bytes, and in 4-byte layouts the fourth bytes of `original`. Each lane
// store of three-byte pixels writes 16 bytes of which 12 are pixels; the 4
// after them belong to the next pixels and are rewritten by the next store.
template <PixelLayout kLayout>
void StorePixels8(uint8_t* pixels, const uint8_t* original, __m256i interleaving, __m256i b,
                  __m256i g, __m256i r) {
    const __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, r));
    const __m256i bytes = _mm256_shuffle_epi8(planar, interleaving);
    if constexpr (OrderOf(kLayout).size == 4) {
        const __m256i fourth =
            _mm256_and_si256(LoadPixels8<4>(original), Set(static_cast<int32_t>(0xFF000000u)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), _mm256_or_si256(bytes, fourth));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 12), _mm256_extracti128_si256(bytes, 1));
    }
}

// Adds delta to eight column sums and returns the new sums.
__m256i AddTo(uint32_t* p, __m256i delta) {
    auto* lanes = reinterpret_cast<__m256i*>(p);
    const __m256i sums = _mm256_add_epi32(_mm256_loadu_si256(lanes), delta);
    _mm256_storeu_si256(lanes, sums);
    return sums;
}

// Running totals of four values within one 128-bit lane.
__m128i RunningTotals4(__m128i values) {
    const __m128i x = _mm_add_epi32(values, _mm_slli_si128(values, 4));
    return _mm_add_epi32(x, _mm_slli_si128(x, 8));
}

__m128i LastOf4(__m128i values) { return _mm_shuffle_epi32(values, 0xFF); }

// The running totals of eight values after `carry` (the previous total in
// every lane), which becomes the last of them. The block's own totals are
// found apart from the carry, so consecutive blocks wait on one addition
// only; they are found in 128-bit halves, as moves across the halves cost
// more than the additions on some processors.
__m256i RunningTotalsAfter(__m256i values, __m128i& carry) {
    const __m128i low = RunningTotals4(_mm256_castsi256_si128(values));
    const __m128i high = RunningTotals4(_mm256_extracti128_si256(values, 1));
    const __m128i lowTotal = LastOf4(low);
    const __m256i totals = _mm256_set_m128i(_mm_add_epi32(high, _mm_add_epi32(carry, lowTotal)),
                                            _mm_add_epi32(low, carry));
    carry = _mm_add_epi32(carry, _mm_add_epi32(lowTotal, LastOf4(high)));
    return totals;
}

// Stores the running totals of eight values after `carry` at p and returns
// the last one in every lane.
__m128i StoreRunningTotals(uint32_t* p, __m256i values, __m128i carry) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), RunningTotalsAfter(values, carry));
    return carry;
}

__m128i Broadcast(uint32_t value) { return _mm_set1_epi32(static_cast<int32_t>(value)); }

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width) {
    int32_t x = 0;
    __m128i carry = Broadcast(prefix[0]);
    for (; x + 8 <= width; x += 8) {
        const __m256i updated =
            AddTo(sums + x, _mm256_sub_epi32(Widen8(entering + x), Widen8(leaving + x)));
        carry = StoreRunningTotals(prefix + x + 1, updated, carry);
    }
    portable::SlideSums(entering + x, leaving + x, sums + x, prefix + x, width - x);
}

// Short counts as rules::ByCountWidth tells them.
template <bool kShortCount>
__m256i Product(__m256i estimate, __m256i count) {
    return kShortCount ? _mm256_madd_epi16(estimate, count) : _mm256_mullo_epi32(estimate, count);
}

// floor(value / count) from a float estimate and one check, exact under
// the same bounds as the scalar rule.
template <bool kShortCount>
__m256i FlooredQuotient(__m256i value, __m256i count, __m256 raisedReciprocal) {
    const __m256i estimate =
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(value), raisedReciprocal));
    return _mm256_add_epi32(
        estimate, _mm256_cmpgt_epi32(Product<kShortCount>(estimate, count), value));
}

__m256i WindowSums(const uint32_t* prefix, int32_t x, int32_t side) {
    return _mm256_sub_epi32(Load8x32(prefix + x + side), Load8x32(prefix + x));
}

// trunc(magnitude * spread / (spread + noise)) in double precision, exact
// for the same reason as the scalar rule.
__m128i ExactStep(__m128i magnitude, __m128i spread, __m256d noise) {
    const __m256d t = _mm256_cvtepi32_pd(spread);
    const __m256d numerator = _mm256_mul_pd(_mm256_cvtepi32_pd(magnitude), t);
    return _mm256_cvttpd_epi32(_mm256_div_pd(numerator, _mm256_add_pd(t, noise)));
}

__m256i ExactSteps(__m256i magnitude, __m256i spread, __m256d noise) {
    const __m128i low =
        ExactStep(_mm256_castsi256_si128(magnitude), _mm256_castsi256_si128(spread), noise);
    const __m128i high = ExactStep(_mm256_extracti128_si256(magnitude, 1),
                                   _mm256_extracti128_si256(spread, 1), noise);
    return _mm256_set_m128i(high, low);
}

// 1 / divisor from the processor's estimate, whose relative error the
// instruction set bounds by 1.5 * 2^-12, and one Newton step: within
// 5.3 * 2^-24 relative (the estimate's error squared and three roundings).
// A float division takes several times as long on some processors.
__m256 Reciprocal(__m256 divisor) {
    const __m256 estimate = _mm256_rcp_ps(divisor);
    const __m256 product = _mm256_mul_ps(divisor, estimate);
    return _mm256_mul_ps(estimate, _mm256_sub_ps(_mm256_set1_ps(2.0f), product));
}

// The gains of eight pixels, on the way: their estimate and the lanes that
// lie too close to an integer for it.
struct GainEstimate {
    __m256i mean, offset, magnitude, spread;
    __m256 estimate, risky;
};

// The quotient in single precision: the spread's conversion, the product,
// the float noise term and the sum (a rounding each), the reciprocal and the
// last product put it within 10.4 * 2^-24 relative, so within 1.6e-4, of the
// exact quotient (at most 255). Wherever it lies at least 2^-12 from every
// integer from 1 up, it truncates to the same integer. Lanes closer than
// that, about one in two thousand, take the exact double division instead.
template <bool kShortCount>
VELUMO_ALWAYS_INLINE GainEstimate EstimateGains(const uint8_t* source, __m256i sum, __m256i squares,
                                                const SmoothConstants& constants) {
    GainEstimate gains;
    gains.mean =
        FlooredQuotient<kShortCount>(sum, Set(constants.count), _mm256_set1_ps(constants.reciprocal));
    gains.spread = _mm256_sub_epi32(squares, _mm256_mullo_epi32(gains.mean, sum));
    gains.offset = _mm256_sub_epi32(Widen8(source), gains.mean);
    gains.magnitude = _mm256_abs_epi32(gains.offset);
    const __m256 t = _mm256_cvtepi32_ps(gains.spread);
    gains.estimate =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(gains.magnitude), t),
                      Reciprocal(_mm256_add_ps(t, _mm256_set1_ps(constants.noiseEstimate))));
    const __m256 nearest =
        _mm256_round_ps(gains.estimate, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 distance =
        _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(gains.estimate, nearest));
    gains.risky =
        _mm256_and_ps(_mm256_cmp_ps(distance, _mm256_set1_ps(1.0f / 4096), _CMP_LT_OQ),
                      _mm256_cmp_ps(nearest, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
    return gains;
}

VELUMO_ALWAYS_INLINE void StoreSmoothed(const GainEstimate& gains, uint8_t* destination,
                                        const SmoothConstants& constants) {
    const __m256i step = _mm256_movemask_ps(gains.risky) != 0
                             ? ExactSteps(gains.magnitude, gains.spread, _mm256_set1_pd(constants.noise))
                             : _mm256_cvttps_epi32(gains.estimate);
    StoreBytes8(destination, _mm256_add_epi32(gains.mean, _mm256_sign_epi32(step, gains.offset)));
}

// Eight 16-bit column sums in 32-bit lanes, and back (they are below 2^16).
__m256i LoadColumnSums(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

void StoreColumnSums(uint16_t* p, __m256i sums) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

struct SumsAndSquares {
    __m256i sums, squares;
};

// Slides eight columns from x down one row. a^2 - b^2 is (a - b)(a + b):
// the high halves of a + b are zero, so the multiply-add is the product of
// a - b (-255..255) and a + b.
VELUMO_ALWAYS_INLINE void SlideColumns(const uint8_t* entering, const uint8_t* leaving, uint16_t* sums,
                                       uint32_t* squares, int32_t x) {
    const __m256i a = Widen8(entering + x);
    const __m256i b = Widen8(leaving + x);
    const __m256i difference = _mm256_sub_epi32(a, b);
    StoreColumnSums(sums + x, _mm256_add_epi32(LoadColumnSums(sums + x), difference));
    AddTo(squares + x, _mm256_madd_epi16(difference, _mm256_add_epi32(a, b)));
}

// The windows of a row, carried from step to step: each window is the one
// before it plus the column it takes in minus the one it drops.
struct Windows {
    __m128i sums, squares;

    VELUMO_ALWAYS_INLINE SumsAndSquares Next(const SumsAndSquares& added, const uint16_t* columnSums,
                                             const uint32_t* columnSquares, int32_t dropped) {
        const __m256i sumSteps = _mm256_sub_epi32(added.sums, LoadColumnSums(columnSums + dropped));
        const __m256i squareSteps = _mm256_sub_epi32(added.squares, Load8x32(columnSquares + dropped));
        return SumsAndSquares{RunningTotalsAfter(sumSteps, sums), RunningTotalsAfter(squareSteps, squares)};
    }
};

// Sixteen pixels per step where the stretch allows, so that the long chain
// of one group's estimate overlaps the other's.
template <bool kShortCount>
void SmoothStretch(const uint8_t* source, const uint32_t* windowSums, const uint32_t* windowSquares,
                   uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const auto estimate = [&](int32_t x) {
        return EstimateGains<kShortCount>(source + x, Load8x32(windowSums + x), Load8x32(windowSquares + x),
                                          constants);
    };
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const GainEstimate first = estimate(x);
        const GainEstimate second = estimate(x + 8);
        StoreSmoothed(first, destination + x, constants);
        StoreSmoothed(second, destination + x + 8, constants);
    }
    if (x < width) StoreSmoothed(estimate(x), destination + x, constants);
}

// A row goes in stretches that stay in the first-level cache, as in the
// AVX-512 set: the columns slide ahead of the windows, then the stretch's
// windows are found, then smoothed; the portable kernels end the row.
template <bool kShortCount>
void SlideAndSmoothSpan(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                        uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                        const SmoothConstants& constants) {
    const int32_t radius = constants.side / 2;
    const portable::SmoothWindow start = portable::StartSmoothRow(entering, leaving, sums, squares, width, radius);
    Windows windows{Broadcast(start.sum), Broadcast(start.squares)};
    alignas(32) uint32_t windowSums[portable::kStretchWindows];
    alignas(32) uint32_t windowSquares[portable::kStretchWindows];
    int32_t x = 0;
    int32_t slid = std::min(radius, width);
    while (slid < width || x + 8 <= width) {
        const int32_t end = std::min(slid + portable::kSlideAhead, width);
        for (; slid + 8 <= end; slid += 8) SlideColumns(entering, leaving, sums, squares, slid);
        if (end == width) {
            portable::SlideColumns(entering, leaving, sums, squares, slid, width);
            portable::PadSmoothRowEnd(sums, squares, width, radius);
        }
        slid = end;
        const int32_t ready = ((slid == width ? width : std::max(slid - radius, x)) - x) / 8 * 8;
        for (int32_t i = 0; i < ready; i += 8) {
            const int32_t at = x + i;
            const SumsAndSquares added{LoadColumnSums(sums + at + radius), Load8x32(squares + at + radius)};
            const SumsAndSquares window = windows.Next(added, sums, squares, at - radius - 1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(windowSums + i), window.sums);
            _mm256_store_si256(reinterpret_cast<__m256i*>(windowSquares + i), window.squares);
        }
        SmoothStretch<kShortCount>(source + x, windowSums, windowSquares, destination + x, ready, constants);
        x += ready;
    }
    const portable::SmoothWindow last{static_cast<uint32_t>(_mm_cvtsi128_si32(windows.sums)),
                                      static_cast<uint32_t>(_mm_cvtsi128_si32(windows.squares))};
    portable::FindWindows(sums, squares, x, width - x, width, radius, last, windowSums, windowSquares);
    portable::SmoothWindows(source + x, windowSums, windowSquares, destination + x, width - x, constants);
}

void SlideAndSmoothRow(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                       uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                       const SmoothConstants& constants) {
    rules::ByCountWidth(constants.count, [&](auto shortCount) {
        SlideAndSmoothSpan<decltype(shortCount)::value>(entering, leaving, source, sums, squares, destination,
                                                        width, constants);
    });
}

template <bool kShortCount>
void BlurSpan(const uint32_t* prefix, uint8_t* destination, int32_t width,
              const BlurConstants& constants) {
    const int32_t side = constants.side;
    const __m256i count = Set(constants.count);
    const __m256i half = Set(static_cast<int32_t>(constants.half));
    const __m256 reciprocal = _mm256_set1_ps(constants.reciprocal);
    for (int32_t x = 0; x < width; x += 8) {
        const __m256i rounded = _mm256_add_epi32(WindowSums(prefix, x, side), half);
        StoreBytes8(destination + x, FlooredQuotient<kShortCount>(rounded, count, reciprocal));
    }
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width,
             const BlurConstants& constants) {
    const int32_t whole = width / 8 * 8;
    rules::ByCountWidth(constants.count, [&](auto shortCount) {
        BlurSpan<decltype(shortCount)::value>(prefix, destination, whole, constants);
    });
    portable::BlurRow(prefix + whole, destination + whole, width - whole, constants);
}

// 25 + floor((230 K + half) / count), eight pixels per step; K is below
// 2^16.
template <bool kShortCount>
void CountBlurSpan(const uint16_t* prefix, uint8_t* destination, int32_t width,
                   const BlurConstants& constants) {
    const __m256i count = Set(constants.count);
    const __m256i half = Set(static_cast<int32_t>(constants.half));
    const __m256 reciprocal = _mm256_set1_ps(constants.reciprocal);
    for (int32_t x = 0; x < width; x += 8) {
        const __m128i skin =
            _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x + constants.side)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + x)));
        const __m256i value =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepu16_epi32(skin), Set(rules::kSkinStep)), half);
        StoreBytes8(destination + x, _mm256_add_epi32(FlooredQuotient<kShortCount>(value, count, reciprocal),
                                                      Set(rules::kNotSkin)));
    }
}

void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    const int32_t whole = width / 8 * 8;
    rules::ByCountWidth(constants.count, [&](auto shortCount) {
        CountBlurSpan<decltype(shortCount)::value>(prefix, destination, whole, constants);
    });
    portable::CountBlurRow(prefix + whole, destination + whole, width - whole, constants);
}

__m256i Widen16(const uint8_t* p) { return _mm256_cvtepu8_epi16(Load16(p)); }

void StoreBytes16(uint8_t* p, __m256i words) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm256_castsi256_si128(words),
                                      _mm256_extracti128_si256(words, 1)));
}

// Sixteen pixels per step in 16-bit lanes: 8c - s lies in -1020..2040.
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    int32_t x = 1;
    for (; x + 17 <= width; x += 16) {
        const __m256i diagonals = _mm256_add_epi16(
            _mm256_add_epi16(Widen16(above + x - 1), Widen16(above + x + 1)),
            _mm256_add_epi16(Widen16(below + x - 1), Widen16(below + x + 1)));
        const __m256i eight = _mm256_slli_epi16(Widen16(row + x), 3);
        StoreBytes16(destination + x, _mm256_srai_epi16(_mm256_sub_epi16(eight, diagonals), 2));
    }
    rules::SharpenSpan(above, row, below, destination, width, x, width);
}

// The entry for each byte from the 16-entry parts first to first + kParts
// - 1 of the table: each part looks up the low nibble, and a tree of blends
// keeps the part that the high nibble names, one bit of it per level.
// `selectors[k]` holds bit 4 + k of each byte in the byte's top bit, the one
// a blend reads. Depth first, so that few values are alive at once.
template <int kParts>
__m256i FromParts(const __m256i* parts, int first, __m256i low, const __m256i* selectors) {
    if constexpr (kParts == 1) {
        return _mm256_shuffle_epi8(parts[first], low);
    } else {
        constexpr int kLevel = kParts == 2 ? 0 : kParts == 4 ? 1 : kParts == 8 ? 2 : 3;
        return _mm256_blendv_epi8(FromParts<kParts / 2>(parts, first, low, selectors),
                                  FromParts<kParts / 2>(parts, first + kParts / 2, low, selectors),
                                  selectors[kLevel]);
    }
}

// The table's entry for each of 32 bytes, through 16 byte shuffles and 15
// blends.
VELUMO_ALWAYS_INLINE __m256i Mapped(const __m256i* parts, __m256i values) {
    // Shifts within 16-bit lanes move no bit across a byte's top bit.
    const __m256i selectors[4] = {_mm256_slli_epi16(values, 3), _mm256_slli_epi16(values, 2),
                                  _mm256_slli_epi16(values, 1), values};
    const __m256i low = _mm256_and_si256(values, _mm256_set1_epi8(0x0F));
    return FromParts<16>(parts, 0, low, selectors);
}

// Per 128-bit lane, where the twelve colour bytes of one group of four
// 4-byte pixels go in the fourth-byte slots of three others (`Spread`), and
// back (`Gather`): group k of the three takes colour bytes 4k to 4k + 3.
__m256i Spread(int group) {
    alignas(16) static constexpr int8_t kSpread[3][16] = {
        {-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 4},
        {-1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 8, -1, -1, -1, 9},
        {-1, -1, -1, 10, -1, -1, -1, 12, -1, -1, -1, 13, -1, -1, -1, 14}};
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSpread[group])));
}

__m256i Gather(int group) {
    alignas(16) static constexpr int8_t kGather[3][16] = {
        {3, 7, 11, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, 3, 7, -1, 11, 15, -1, -1, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, -1, 7, 11, 15, -1}};
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kGather[group])));
}

// 32 bytes per step, and with kKeepFourth one more blend that keeps every
// fourth byte; returns how many bytes are mapped. 4-byte pixels go 32 at a
// time through three lookups instead of four: the colour bytes of the last
// eight ride in the fourth-byte slots of the others.
template <bool kKeepFourth>
int32_t CurveSpan(uint8_t* bytes, const uint8_t* table, int32_t count) {
    __m256i parts[16];
    for (int j = 0; j < 16; ++j) parts[j] = _mm256_broadcastsi128_si256(Load16(table + 16 * j));
    const __m256i fourth = Set(static_cast<int32_t>(0xFF000000u));
    auto* lanes = reinterpret_cast<__m256i*>(bytes);
    int32_t i = 0;
    for (; kKeepFourth && i + 128 <= count; i += 128, lanes += 4) {
        const __m256i last = _mm256_loadu_si256(lanes + 3);
        __m256i gathered = _mm256_setzero_si256();
        for (int group = 0; group < 3; ++group) {
            const __m256i values = _mm256_loadu_si256(lanes + group);
            const __m256i mapped =
                Mapped(parts, _mm256_blendv_epi8(values, _mm256_shuffle_epi8(last, Spread(group)), fourth));
            _mm256_storeu_si256(lanes + group, _mm256_blendv_epi8(mapped, values, fourth));
            gathered = _mm256_or_si256(gathered, _mm256_shuffle_epi8(mapped, Gather(group)));
        }
        _mm256_storeu_si256(lanes + 3, _mm256_blendv_epi8(gathered, last, fourth));
    }
    for (; i + 32 <= count; i += 32, ++lanes) {
        const __m256i values = _mm256_loadu_si256(lanes);
        const __m256i mapped = Mapped(parts, values);
        _mm256_storeu_si256(lanes, kKeepFourth ? _mm256_blendv_epi8(mapped, values, fourth) : mapped);
    }
    return i;
}

// Which mask sample weighs each byte of a 16-pixel group, per 16-byte part:
// three parts of three-byte pixels, or four of 4-byte pixels, whose fourth
// bytes get no sample (the blend then gives them weight 255 and keeps
// them).
template <int32_t kSize>
__m128i WeightPicker(int part) {
    alignas(16) static constexpr int8_t kPickThree[3][16] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
        {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15}};
    alignas(16) static constexpr int8_t kPickFour[4][16] = {
        {0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1},
        {4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1},
        {8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1},
        {12, 12, 12, -1, 13, 13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1}};
    const int8_t* pick = kSize == 4 ? kPickFour[part] : kPickThree[part];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pick));
}

// Sixteen pixels per step, 16 bytes at a time in 16-bit lanes.
template <int32_t kSize>
int32_t BlendSpan(const uint8_t* original, uint8_t* processed, const uint8_t* mask, int32_t width) {
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i one = _mm256_set1_epi16(1);
    const __m128i unweighted = kSize == 4 ? _mm_set1_epi32(static_cast<int32_t>(0xFF000000u))
                                          : _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i weights = Load16(mask + x);
        // Skin keeps the processed pixels.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(weights, _mm_set1_epi8(-1))) == 0xFFFF) continue;
        for (int part = 0; part < kSize; ++part) {
            const int32_t at = kSize * x + 16 * part;
            const __m256i w = _mm256_cvtepu8_epi16(
                _mm_or_si128(_mm_shuffle_epi8(weights, WeightPicker<kSize>(part)), unweighted));
            // Up to 255 * 255 in unsigned 16-bit lanes.
            const __m256i e =
                _mm256_add_epi16(_mm256_mullo_epi16(Widen16(original + at), _mm256_sub_epi16(full, w)),
                                 _mm256_mullo_epi16(Widen16(processed + at), w));
            const __m256i quotient = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(e, 8), e), one), 8);
            StoreBytes16(processed + at, quotient);
        }
    }
    return x;
}

// The pixel kernels of one layout; the ends of rows go to the portable
// ones.
template <PixelLayout kLayout>
struct PixelRows {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);
    using Portable = portable::PixelRows<kLayout>;

    static void ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                        uint8_t* maskOrNull, int32_t width) {
        // Whole steps of eight pixels that leave the bytes their loads overrun.
        constexpr int32_t kAhead = kPixelsAhead<kOrder.size>;
        const int32_t end = width < kAhead ? 0 : (width - kAhead) / 8 * 8 + 8;
        if (maskOrNull != nullptr) {
            ConvertPixels<kLayout, true>(pixels, luma, blueDiff, redDiff, maskOrNull, end);
        } else {
            ConvertPixels<kLayout, false>(pixels, luma, blueDiff, redDiff, nullptr, end);
        }
        Portable::ToYCbCr(pixels + kOrder.size * end, luma + end, blueDiff + end, redDiff + end,
                          maskOrNull == nullptr ? nullptr : maskOrNull + end, width - end);
    }

    static void ToPixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                         const uint8_t* original, uint8_t* pixels, int32_t width) {
        using namespace colour;
        const __m256i interleaving = Interleaving<kLayout>();
        int32_t x = 0;
        for (; x + kPixelsAhead<kOrder.size> <= width; x += 8) {
            const __m256i y = Widen8(luma + x);
            const __m256i cb = AsPair(Widen8(blueDiff + x));
            const __m256i cr = AsPair(Widen8(redDiff + x));
            const __m256i b = _mm256_add_epi32(
                y, Rounded(Times(cb, kBlueFromBlueDiff), rules::InverseRounding(kBlueFromBlueDiff)));
            const __m256i g = _mm256_add_epi32(
                y, Rounded(_mm256_add_epi32(Times(cb, kGreenFromBlueDiff), Times(cr, kGreenFromRedDiff)),
                           rules::InverseRounding(kGreenFromBlueDiff + kGreenFromRedDiff)));
            const __m256i r = _mm256_add_epi32(
                y, Rounded(Times(cr, kRedFromRedDiff), rules::InverseRounding(kRedFromRedDiff)));
            // Three-byte layouts may pass no original.
            const uint8_t* fourth = kOrder.size == 4 ? original + 4 * x : original;
            StorePixels8<kLayout>(pixels + kOrder.size * x, fourth, interleaving, b, g, r);
        }
        Portable::ToPixels(luma + x, blueDiff + x, redDiff + x,
                           kOrder.size == 4 ? original + 4 * x : original, pixels + kOrder.size * x,
                           width - x);
    }

    static void Skin(const uint8_t* pixels, uint8_t* mask, int32_t width) {
        int32_t x = 0;
        for (; x + kPixelsAhead<kOrder.size> <= width; x += 8) {
            const Colours8<kLayout> colours(pixels + kOrder.size * x);
            StoreBytes8(mask + x, SkinSamples(colours.blue, colours.green, colours.red));
        }
        Portable::Skin(pixels + kOrder.size * x, mask + x, width - x);
    }

    static void Curve(uint8_t* pixels, const uint8_t* table, int32_t width) {
        const int32_t done = CurveSpan<kOrder.size == 4>(pixels, table, kOrder.size * width);
        Portable::CurveFrom(pixels, table, width, done);
    }

    // The colours of a pixel are mixed alike, whatever their order.
    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask,
                      int32_t width) {
        const int32_t x = BlendSpan<kOrder.size>(original, processed, mask, width);
        Portable::Blend(original + kOrder.size * x, processed + kOrder.size * x, mask + x, width - x);
    }
};

}  // namespace
}  // namespace velumo::avx2

namespace velumo {

using namespace avx2;

const Kernels kAvx2Kernels = {
    "avx2", EveryLayout<PixelRows>(), SlideSums, nullptr, nullptr, SlideAndSmoothRow, BlurRow, SharpenRow,
    sse2::SlideCounts, CountBlurRow,
};

}  // namespace velumo

#endif  // VELUMO_X86_KERNELS
