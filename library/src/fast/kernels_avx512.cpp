// AVX-512 kernels (F, BW, VL and VBMI): sixteen pixels per step in 32-bit
// lanes, thirty-two in 16-bit lanes, 64 bytes per tone-curve lookup. Byte
// permutes across the whole register pick and place the bytes of every
// layout, and masked loads and stores finish each row inside the vector
// steps, so no kernel reads or writes a byte beyond its row. Compiled with
// -mavx512f -mavx512bw -mavx512vl -mavx512vbmi and reached only on CPUs (and
// systems) that run them.
#include "kernels_portable.h"
#include "pixel_rules.h"
#include "portability.h"

#if VELUMO_X86_KERNELS

// GCC 12 takes the intrinsics' own undefined start values, which their
// instructions never read, for uninitialised variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>

namespace velumo::avx512 {
namespace {

using colour::kHalf;
using colour::kShift;

__m512i Set(int32_t value) { return _mm512_set1_epi32(value); }

// The first `count` of 64 bytes (or of 16); counts above the register's
// size take it whole.
__mmask64 FirstBytes(int32_t count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

__mmask16 FirstLanes(int32_t count) {
    return count >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << count) - 1);
}

// `count` (at most 16) bytes widened to 32-bit lanes, the others zero;
// like the stores, masked only at the ends of rows.
__m512i Widen16(const uint8_t* p, int32_t count) {
    const __m128i bytes = count >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                      : _mm_maskz_loadu_epi8(FirstLanes(count), p);
    return _mm512_cvtepu8_epi32(bytes);
}

__m512i Load16x32(const uint32_t* p, int32_t count) {
    return count >= 16 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(FirstLanes(count), p);
}

// Masked stores finish rows only: on some processors they take several
// times as long as plain ones. Each stores the first `count` bytes (or
// 32-bit lanes).
void Store16(uint8_t* p, __m128i bytes, int32_t count) {
    if (count >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    } else {
        _mm_mask_storeu_epi8(p, FirstLanes(count), bytes);
    }
}

void Store32(uint8_t* p, __m256i bytes, int32_t count) {
    if (count >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
    } else {
        _mm256_mask_storeu_epi8(p, (__mmask32{1} << count) - 1, bytes);
    }
}

void Store64(uint8_t* p, __m512i bytes, int32_t count) {
    if (count >= 64) {
        _mm512_storeu_si512(p, bytes);
    } else {
        _mm512_mask_storeu_epi8(p, FirstBytes(count), bytes);
    }
}

void Store16x32(uint32_t* p, __m512i values, int32_t count) {
    if (count >= 16) {
        _mm512_storeu_si512(p, values);
    } else {
        _mm512_mask_storeu_epi32(p, FirstLanes(count), values);
    }
}

// Sixteen 32-bit lanes, each within 0..255, stored as `count` bytes.
void StoreBytes16(uint8_t* p, __m512i values, int32_t count) {
    Store16(p, _mm512_cvtepi32_epi8(values), count);
}

__m512i LoadIndices(const std::array<int8_t, 64>& indices) { return _mm512_loadu_si512(indices.data()); }

// A sample v of 0..255 as the pair (v, 128 v) in its 32-bit lane (see
// rules::CoefficientPair), from v in both 16-bit halves. The pair also
// orders as v does: it is v (2^23 + 1), below 2^31.
__m512i PairOfBothHalves(__m512i samples) {
    return _mm512_mask_slli_epi16(samples, 0xAAAAAAAA, samples, 7);
}

// The same pair from v zero-extended to 32 bits.
__m512i PairOf(__m512i samples) { return _mm512_or_si512(samples, _mm512_slli_epi32(samples, 23)); }

constexpr int32_t PairValue(int32_t sample) { return sample * ((1 << 23) + 1); }

__m512i Times(__m512i pair, int32_t coefficient) {
    return _mm512_madd_epi16(pair, Set(rules::CoefficientPair(coefficient)));
}

// A coefficient of one half (2^19) is a shift of the pair, whose high half
// the shift drops.
__m512i Product(int32_t coefficient, __m512i pair) {
    constexpr int32_t kShiftOnly = 1 << (kShift - 1);
    return coefficient == kShiftOnly ? _mm512_slli_epi32(pair, kShift - 1) : Times(pair, coefficient);
}

// (sum + rounding) >> 20; the rounding term may carry the chroma offset
// (rules::kStoredChromaRounding, rules::InverseRounding).
__m512i Rounded(__m512i sum, int32_t rounding) {
    return _mm512_srai_epi32(_mm512_add_epi32(sum, Set(rounding)), kShift);
}


// Where the bytes of the layout's pixels go. Byte 4j + 2h of the result
// (h = 0, 1) takes byte k of pixel j, the other bytes are zeroed.
template <PixelLayout kLayout>
constexpr std::array<int8_t, 64> ChannelPicks(int32_t k) {
    constexpr int32_t kSize = OrderOf(kLayout).size;
    std::array<int8_t, 64> pick{};
    for (int32_t j = 0; j < 16; ++j) {
        pick[4 * j] = static_cast<int8_t>(kSize * j + k);
        pick[4 * j + 2] = static_cast<int8_t>(kSize * j + k);
    }
    return pick;
}

constexpr __mmask64 kEvenWords = 0x5555555555555555ull;

// The blue, green and red bytes of sixteen pixels of the layout, as pairs.
template <PixelLayout kLayout>
struct Colours16 {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);
    static constexpr std::array<int8_t, 64> kBlue = ChannelPicks<kLayout>(kOrder.blue);
    static constexpr std::array<int8_t, 64> kGreen = ChannelPicks<kLayout>(1);
    static constexpr std::array<int8_t, 64> kRed = ChannelPicks<kLayout>(kOrder.red);

    Colours16(const uint8_t* pixels, int32_t count) {
        const __m512i loaded = _mm512_maskz_loadu_epi8(FirstBytes(kOrder.size * count), pixels);
        const auto pairOf = [&loaded](const std::array<int8_t, 64>& pick) {
            return PairOfBothHalves(_mm512_maskz_permutexvar_epi8(kEvenWords, LoadIndices(pick), loaded));
        };
        blue = pairOf(kBlue);
        green = pairOf(kGreen);
        red = pairOf(kRed);
    }
    __m512i blue, green, red;
};

__mmask16 SkinLanes(__m512i blue, __m512i green, __m512i red) {
    return _mm512_cmpgt_epi32_mask(blue, Set(PairValue(20))) &
           _mm512_cmpgt_epi32_mask(green, Set(PairValue(40))) &
           _mm512_cmpgt_epi32_mask(red, Set(PairValue(50)));
}

__m128i SkinBytes(__mmask16 skin) {
    return _mm_mask_blend_epi8(skin, _mm_set1_epi8(static_cast<char>(rules::kNotSkin)),
                               _mm_set1_epi8(static_cast<char>(rules::kSkin)));
}

template <int32_t kFirst, int32_t kSecond, int32_t kThird>
__m512i Products(const __m512i& first, const __m512i& second, const __m512i& third) {
    return _mm512_add_epi32(_mm512_add_epi32(Product(kFirst, first), Product(kSecond, second)),
                            Product(kThird, third));
}

// After two rounds of packing, 128-bit lane i holds samples 4i..4i+3 of
// each of four planes in turn; this gathers plane p's sixteen samples into
// bytes 16p..16p+15.
constexpr std::array<int8_t, 64> PlaneGathering() {
    std::array<int8_t, 64> pick{};
    for (int32_t p = 0; p < 4; ++p) {
        for (int32_t j = 0; j < 16; ++j) pick[16 * p + j] = static_cast<int8_t>(16 * (j / 4) + 4 * p + j % 4);
    }
    return pick;
}
inline constexpr std::array<int8_t, 64> kPlaneGathering = PlaneGathering();

// Sixteen samples of each of four planes in 32-bit lanes, saturated to
// bytes; the fourth plane is optional.
void StorePlanes16(__m512i a, __m512i b, __m512i c, __m512i d, uint8_t* toA, uint8_t* toB,
                   uint8_t* toC, uint8_t* toDOrNull, int32_t count) {
    const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32(a, b), _mm512_packus_epi32(c, d));
    const __m512i planes = _mm512_permutexvar_epi8(LoadIndices(kPlaneGathering), packed);
    Store16(toA, _mm512_castsi512_si128(planes), count);
    Store16(toB, _mm512_extracti32x4_epi32(planes, 1), count);
    Store16(toC, _mm512_extracti32x4_epi32(planes, 2), count);
    if (toDOrNull != nullptr) Store16(toDOrNull, _mm512_extracti32x4_epi32(planes, 3), count);
}

template <PixelLayout kLayout, bool kWithMask>
void ConvertPixels(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                   uint8_t* mask, int32_t width) {
    using namespace colour;
    for (int32_t x = 0; x < width; x += 16) {
        const int32_t count = std::min(width - x, 16);
        const Colours16<kLayout> c(pixels + OrderOf(kLayout).size * x, count);
        const __m512i y = Rounded(Products<kLumaRed, kLumaGreen, kLumaBlue>(c.red, c.green, c.blue), kHalf);
        const __m512i cb = Rounded(Products<kBlueDiffRed, kBlueDiffGreen, kBlueDiffBlue>(c.red, c.green, c.blue),
                                   rules::kStoredChromaRounding);
        const __m512i cr = Rounded(Products<kRedDiffRed, kRedDiffGreen, kRedDiffBlue>(c.red, c.green, c.blue),
                                   rules::kStoredChromaRounding);
        const __m512i skin =
            kWithMask ? _mm512_mask_blend_epi32(SkinLanes(c.blue, c.green, c.red), Set(rules::kNotSkin),
                                                Set(rules::kSkin))
                      : cr;
        StorePlanes16(y, cb, cr, skin, luma + x, blueDiff + x, redDiff + x, kWithMask ? mask + x : nullptr,
                      count);
    }
}

// After packing blue and green, then red twice, 128-bit lane i holds
// blue, green and red of pixels 4i..4i+3 in bytes 0-3, 4-7 and 8-11 of the
// lane. This places them in the layout's order; the fourth bytes of 4-byte
// pixels come from the second source, the original pixels.
template <PixelLayout kLayout>
constexpr std::array<int8_t, 64> Interleaving() {
    constexpr PixelOrder kOrder = OrderOf(kLayout);
    std::array<int8_t, 64> pick{};
    for (int32_t j = 0; j < 16; ++j) {
        const int32_t lane = 16 * (j / 4) + j % 4;
        pick[kOrder.size * j + kOrder.blue] = static_cast<int8_t>(lane);
        pick[kOrder.size * j + 1] = static_cast<int8_t>(lane + 4);
        pick[kOrder.size * j + kOrder.red] = static_cast<int8_t>(lane + 8);
        if (kOrder.size == 4) pick[4 * j + 3] = static_cast<int8_t>(64 + 4 * j + 3);
    }
    return pick;
}

// The bytes of 4-byte pixels that hold no colour.
constexpr __mmask64 kFourthBytes = 0x8888888888888888ull;

template <PixelLayout kLayout>
void MergePixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                 const uint8_t* original, uint8_t* pixels, int32_t width) {
    using namespace colour;
    constexpr int32_t kSize = OrderOf(kLayout).size;
    static constexpr std::array<int8_t, 64> kInterleaving = Interleaving<kLayout>();
    const __m512i interleaving = LoadIndices(kInterleaving);
    for (int32_t x = 0; x < width; x += 16) {
        const int32_t count = std::min(width - x, 16);
        const __m512i y = Widen16(luma + x, count);
        const __m512i cb = PairOf(Widen16(blueDiff + x, count));
        const __m512i cr = PairOf(Widen16(redDiff + x, count));
        const __m512i b = _mm512_add_epi32(
            y, Rounded(Times(cb, kBlueFromBlueDiff), rules::InverseRounding(kBlueFromBlueDiff)));
        const __m512i g = _mm512_add_epi32(
            y, Rounded(_mm512_add_epi32(Times(cb, kGreenFromBlueDiff), Times(cr, kGreenFromRedDiff)),
                       rules::InverseRounding(kGreenFromBlueDiff + kGreenFromRedDiff)));
        const __m512i r =
            _mm512_add_epi32(y, Rounded(Times(cr, kRedFromRedDiff), rules::InverseRounding(kRedFromRedDiff)));
        const __m512i planar =
            _mm512_packus_epi16(_mm512_packs_epi32(b, g), _mm512_packs_epi32(r, r));
        uint8_t* to = pixels + kSize * x;
        if constexpr (kSize == 4) {
            const __m512i fourth = _mm512_maskz_loadu_epi8(FirstBytes(4 * count) & kFourthBytes, original + 4 * x);
            Store64(to, _mm512_permutex2var_epi8(planar, interleaving, fourth), 4 * count);
        } else {
            // Where the row goes on, 64 bytes: the 16 after the pixels are
            // the next step's and are written again by it.
            const int32_t room = 3 * (width - x);
            Store64(to, _mm512_permutexvar_epi8(interleaving, planar), room >= 64 ? 64 : 3 * count);
        }
    }
}

// The table's entry for each of 64 bytes: two permutes of two 128-entry
// halves, and the byte's top bit picks the half.
VELUMO_ALWAYS_INLINE __m512i Mapped(const __m512i table[4], __m512i values) {
    const __m512i low = _mm512_permutex2var_epi8(table[0], values, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], values, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), low, high);
}

// Maps the first `count` bytes; with kKeepFourth every fourth byte keeps
// its value.
template <bool kKeepFourth>
void MapBytes(uint8_t* bytes, const uint8_t* entries, int32_t count) {
    const __m512i table[4] = {_mm512_loadu_si512(entries), _mm512_loadu_si512(entries + 64),
                              _mm512_loadu_si512(entries + 128), _mm512_loadu_si512(entries + 192)};
    constexpr __mmask64 kKept = kKeepFourth ? kFourthBytes : 0;
    for (int32_t i = 0; i < count; i += 64) {
        const __m512i values = _mm512_maskz_loadu_epi8(FirstBytes(count - i), bytes + i);
        Store64(bytes + i, _mm512_mask_blend_epi8(kKept, Mapped(table, values), values), count - i);
    }
}

// Pixels per group of the blend: 64 three-byte pixels fill three
// registers, 16 four-byte pixels one.
template <int32_t kSize>
constexpr int32_t kGroupPixels = kSize == 4 ? 16 : 64;

// Which of the group's mask samples weighs each byte of register `part`;
// fourth bytes get none (see BlendPixels).
template <int32_t kSize>
constexpr std::array<int8_t, 64> WeightPicks(int32_t part) {
    std::array<int8_t, 64> pick{};
    for (int32_t i = 0; i < 64; ++i) pick[i] = static_cast<int8_t>((64 * part + i) / kSize);
    return pick;
}

// floor(e / 255) of e = original (255 - w) + processed w, in 16-bit lanes.
__m512i MixedWords(__m512i original, __m512i processed, __m512i weight) {
    const __m512i e = _mm512_add_epi16(_mm512_mullo_epi16(original, _mm512_sub_epi16(_mm512_set1_epi16(255), weight)),
                                       _mm512_mullo_epi16(processed, weight));
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(_mm512_srli_epi16(e, 8), e), _mm512_set1_epi16(1)), 8);
}

// The first `count` bytes of 64 blended; the bytes of each 128-bit lane are
// widened and narrowed in place, so their order comes back as it was.
void BlendBytes(const uint8_t* original, uint8_t* processed, __m512i weights, int32_t count) {
    const __m512i zero = _mm512_setzero_si512();
    const __mmask64 bytes = FirstBytes(count);
    const __m512i from = _mm512_maskz_loadu_epi8(bytes, original);
    const __m512i before = _mm512_maskz_loadu_epi8(bytes, processed);
    const __m512i low = MixedWords(_mm512_unpacklo_epi8(from, zero), _mm512_unpacklo_epi8(before, zero),
                                   _mm512_unpacklo_epi8(weights, zero));
    const __m512i high = MixedWords(_mm512_unpackhi_epi8(from, zero), _mm512_unpackhi_epi8(before, zero),
                                    _mm512_unpackhi_epi8(weights, zero));
    Store64(processed, _mm512_packus_epi16(low, high), count);
}

// A group of pixels per step, skipped where every mask sample is 255 (skin
// keeps the processed pixels). Fourth bytes get weight 255, which keeps
// them.
template <int32_t kSize>
void BlendPixels(const uint8_t* original, uint8_t* processed, const uint8_t* mask, int32_t width) {
    constexpr int32_t kGroup = kGroupPixels<kSize>;
    constexpr int32_t kParts = kSize == 4 ? 1 : 3;
    static constexpr std::array<int8_t, 64> kPicks[3] = {WeightPicks<kSize>(0), WeightPicks<kSize>(1),
                                                         WeightPicks<kSize>(2)};
    constexpr __mmask64 kUnweighted = kSize == 4 ? kFourthBytes : 0;
    const __m512i full = _mm512_set1_epi8(-1);
    for (int32_t x = 0; x < width; x += kGroup) {
        const int32_t count = std::min(width - x, kGroup);
        const __mmask64 samples = FirstBytes(count);
        const __m512i weights = _mm512_maskz_loadu_epi8(samples, mask + x);
        if ((_mm512_cmpeq_epi8_mask(weights, full) | ~samples) == ~__mmask64{0}) continue;
        for (int32_t part = 0; part < kParts; ++part) {
            const int32_t at = kSize * x + 64 * part;
            const int32_t bytes = kSize * count - 64 * part;
            if (bytes <= 0) break;
            const __m512i w = _mm512_mask_permutexvar_epi8(full, ~kUnweighted, LoadIndices(kPicks[part]), weights);
            BlendBytes(original + at, processed + at, w, bytes);
        }
    }
}

// Running totals of sixteen values in four shifts across the register.
__m512i RunningTotals16(__m512i values) {
    const __m512i zero = _mm512_setzero_si512();
    values = _mm512_add_epi32(values, _mm512_alignr_epi32(values, zero, 15));
    values = _mm512_add_epi32(values, _mm512_alignr_epi32(values, zero, 14));
    values = _mm512_add_epi32(values, _mm512_alignr_epi32(values, zero, 12));
    return _mm512_add_epi32(values, _mm512_alignr_epi32(values, zero, 8));
}

// The running totals of sixteen values after `carry` (the previous total
// in every lane), which becomes the last of them. The block's own totals
// and their last do not wait on the carry, so consecutive blocks wait on
// one addition only.
__m512i RunningTotalsAfter(__m512i values, __m512i& carry) {
    const __m512i own = RunningTotals16(values);
    const __m512i totals = _mm512_add_epi32(own, carry);
    carry = _mm512_add_epi32(carry, _mm512_permutexvar_epi32(Set(15), own));
    return totals;
}

// Stores `count` running totals after `carry` and returns the last in
// every lane.
__m512i StoreRunningTotals(uint32_t* p, __m512i values, __m512i carry, int32_t count) {
    Store16x32(p, RunningTotalsAfter(values, carry), count);
    return carry;
}

// Adds delta to `count` column sums and returns the new sums.
__m512i AddTo(uint32_t* p, __m512i delta, int32_t count) {
    const __m512i sums = _mm512_add_epi32(Load16x32(p, count), delta);
    Store16x32(p, sums, count);
    return sums;
}

void SlideSums(const uint8_t* entering, const uint8_t* leaving, uint32_t* sums, uint32_t* prefix,
               int32_t width) {
    __m512i carry = Set(static_cast<int32_t>(prefix[0]));
    for (int32_t x = 0; x < width; x += 16) {
        const int32_t count = width - x;
        const __m512i updated =
            AddTo(sums + x, _mm512_sub_epi32(Widen16(entering + x, count), Widen16(leaving + x, count)), count);
        carry = StoreRunningTotals(prefix + x + 1, updated, carry, count);
    }
}

// Short counts as rules::ByCountWidth tells them.
template <bool kShortCount>
__m512i CountTimes(__m512i estimate, __m512i count) {
    return kShortCount ? _mm512_madd_epi16(estimate, count) : _mm512_mullo_epi32(estimate, count);
}

// floor(value / count) from a float estimate and one check, exact under
// the same bounds as the scalar rule.
template <bool kShortCount>
__m512i FlooredQuotient(__m512i value, __m512i count, __m512 raisedReciprocal) {
    const __m512i estimate =
        _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(value), raisedReciprocal));
    const __mmask16 over = _mm512_cmpgt_epi32_mask(CountTimes<kShortCount>(estimate, count), value);
    return _mm512_mask_sub_epi32(estimate, over, estimate, Set(1));
}

__m512i WindowSums(const uint32_t* prefix, int32_t x, int32_t side, int32_t count) {
    return _mm512_sub_epi32(Load16x32(prefix + x + side, count), Load16x32(prefix + x, count));
}

// trunc(magnitude * spread / (spread + noise)) in double precision, exact
// for the same reason as the scalar rule.
__m256i ExactStep(__m256i magnitude, __m256i spread, __m512d noise) {
    const __m512d t = _mm512_cvtepi32_pd(spread);
    const __m512d numerator = _mm512_mul_pd(_mm512_cvtepi32_pd(magnitude), t);
    return _mm512_cvttpd_epi32(_mm512_div_pd(numerator, _mm512_add_pd(t, noise)));
}

__m512i ExactSteps(__m512i magnitude, __m512i spread, __m512d noise) {
    const __m256i low = ExactStep(_mm512_castsi512_si256(magnitude), _mm512_castsi512_si256(spread), noise);
    const __m256i high =
        ExactStep(_mm512_extracti64x4_epi64(magnitude, 1), _mm512_extracti64x4_epi64(spread, 1), noise);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// 1 / divisor from the processor's estimate, whose relative error the
// instruction set bounds by 2^-14, and one Newton step: within 4 * 2^-24
// relative (the estimate's error squared and three roundings).
__m512 Reciprocal(__m512 divisor) {
    const __m512 estimate = _mm512_rcp14_ps(divisor);
    const __m512 product = _mm512_mul_ps(divisor, estimate);
    return _mm512_mul_ps(estimate, _mm512_sub_ps(_mm512_set1_ps(2.0f), product));
}

// The gains of sixteen pixels, on the way: their estimate and the lanes
// that lie too close to an integer for it.
struct GainEstimate {
    __m512i mean, offset, magnitude, spread;
    __m512 estimate;
    __mmask16 risky;
};

// The quotient in single precision, within 9 * 2^-24 relative of the exact
// one (at most 255), so within 1.4e-4: wherever it lies at least 2^-12
// from every integer from 1 up, it truncates to the same integer. Closer
// lanes take the exact double division instead.
template <bool kShortCount>
VELUMO_ALWAYS_INLINE GainEstimate EstimateGains(const uint8_t* source, __m512i sum, __m512i squares,
                                                int32_t count, const SmoothConstants& constants) {
    GainEstimate gains;
    gains.mean = FlooredQuotient<kShortCount>(sum, Set(constants.count), _mm512_set1_ps(constants.reciprocal));
    gains.spread = _mm512_sub_epi32(squares, _mm512_mullo_epi32(gains.mean, sum));
    gains.offset = _mm512_sub_epi32(Widen16(source, count), gains.mean);
    gains.magnitude = _mm512_abs_epi32(gains.offset);
    const __m512 t = _mm512_cvtepi32_ps(gains.spread);
    gains.estimate = _mm512_mul_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(gains.magnitude), t),
                                   Reciprocal(_mm512_add_ps(t, _mm512_set1_ps(constants.noiseEstimate))));
    const __m512 nearest = _mm512_roundscale_ps(gains.estimate, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 distance = _mm512_abs_ps(_mm512_sub_ps(gains.estimate, nearest));
    gains.risky = _mm512_cmp_ps_mask(distance, _mm512_set1_ps(1.0f / 4096), _CMP_LT_OQ) &
                  _mm512_cmp_ps_mask(nearest, _mm512_set1_ps(1.0f), _CMP_GE_OQ);
    return gains;
}

VELUMO_ALWAYS_INLINE void StoreSmoothed(const GainEstimate& gains, uint8_t* destination, int32_t count,
                                        const SmoothConstants& constants) {
    const __m512i step = gains.risky != 0
                             ? ExactSteps(gains.magnitude, gains.spread, _mm512_set1_pd(constants.noise))
                             : _mm512_cvttps_epi32(gains.estimate);
    const __mmask16 negative = _mm512_cmplt_epi32_mask(gains.offset, _mm512_setzero_si512());
    const __m512i signedStep = _mm512_mask_sub_epi32(step, negative, _mm512_setzero_si512(), step);
    StoreBytes16(destination, _mm512_add_epi32(gains.mean, signedStep), count);
}

// Sixteen 16-bit column sums in 32-bit lanes; the padding after the row
// keeps every load of sixteen inside the column row.
__m512i LoadColumnSums(const uint16_t* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

void StoreColumnSums(uint16_t* p, __m512i sums, int32_t count) {
    const __m256i words = _mm512_cvtepi32_epi16(sums);
    if (count >= 16) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), words);
    } else {
        _mm256_mask_storeu_epi16(p, FirstLanes(count), words);
    }
}

struct SumsAndSquares {
    __m512i sums, squares;
};

// Thirty-two pixels per step where the stretch allows, so that the long
// chain of one group's estimate overlaps the other's.
template <bool kShortCount>
void SmoothStretch(const uint8_t* source, const uint32_t* windowSums, const uint32_t* windowSquares,
                   uint8_t* destination, int32_t width, const SmoothConstants& constants) {
    const auto estimate = [&](int32_t x, int32_t count) {
        return EstimateGains<kShortCount>(source + x, _mm512_load_si512(windowSums + x),
                                          _mm512_load_si512(windowSquares + x), count, constants);
    };
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const GainEstimate first = estimate(x, 16);
        const GainEstimate second = estimate(x + 16, 16);
        StoreSmoothed(first, destination + x, 16, constants);
        StoreSmoothed(second, destination + x + 16, 16, constants);
    }
    for (; x < width; x += 16) StoreSmoothed(estimate(x, width - x), destination + x, width - x, constants);
}

// Slides `count` columns from x down one row. a^2 - b^2 is (a - b)(a + b):
// the high halves of a + b are zero, so the multiply-add is the product of
// a - b (-255..255) and a + b.
VELUMO_ALWAYS_INLINE void SlideColumns(const uint8_t* entering, const uint8_t* leaving, uint16_t* sums,
                                       uint32_t* squares, int32_t x, int32_t count) {
    const __m512i a = Widen16(entering + x, count);
    const __m512i b = Widen16(leaving + x, count);
    const __m512i difference = _mm512_sub_epi32(a, b);
    StoreColumnSums(sums + x, _mm512_add_epi32(LoadColumnSums(sums + x), difference), count);
    AddTo(squares + x, _mm512_madd_epi16(difference, _mm512_add_epi32(a, b)), count);
}

// The windows of a row, carried from step to step: each window is the one
// before it plus the column it takes in minus the one it drops.
struct Windows {
    __m512i sums, squares;

    VELUMO_ALWAYS_INLINE SumsAndSquares Next(const SumsAndSquares& added, const uint16_t* columnSums,
                                             const uint32_t* columnSquares, int32_t dropped) {
        const __m512i sumSteps = _mm512_sub_epi32(added.sums, LoadColumnSums(columnSums + dropped));
        const __m512i squareSteps = _mm512_sub_epi32(added.squares, _mm512_loadu_si512(columnSquares + dropped));
        return SumsAndSquares{RunningTotalsAfter(sumSteps, sums), RunningTotalsAfter(squareSteps, squares)};
    }
};

// A row goes in stretches that stay in the first-level cache: the columns
// slide ahead of the windows that take them in (a window that read a
// column just stored, from another offset, would wait for the store to
// reach the cache), then the stretch's windows are found, then smoothed.
// The windows wait on one another by one addition, the rule not at all;
// in one loop the two chains would fill the processor's window of
// instructions before they overlapped.
template <bool kShortCount>
void SlideAndSmoothSpan(const uint8_t* entering, const uint8_t* leaving, const uint8_t* source,
                        uint16_t* sums, uint32_t* squares, uint8_t* destination, int32_t width,
                        const SmoothConstants& constants) {
    const int32_t radius = constants.side / 2;
    const portable::SmoothWindow start = portable::StartSmoothRow(entering, leaving, sums, squares, width, radius);
    Windows windows{Set(static_cast<int32_t>(start.sum)), Set(static_cast<int32_t>(start.squares))};
    alignas(64) uint32_t windowSums[portable::kStretchWindows];
    alignas(64) uint32_t windowSquares[portable::kStretchWindows];
    int32_t x = 0;
    for (int32_t slid = std::min(radius, width); x < width;) {
        const int32_t end = std::min(slid + portable::kSlideAhead, width);
        for (; slid < end; slid += 16) SlideColumns(entering, leaving, sums, squares, slid, end - slid);
        slid = end;
        if (slid == width) portable::PadSmoothRowEnd(sums, squares, width, radius);
        const int32_t ready = slid == width ? width - x : std::max(0, (slid - radius - x) / 16 * 16);
        for (int32_t i = 0; i < ready; i += 16) {
            const int32_t at = x + i;
            const SumsAndSquares added{LoadColumnSums(sums + at + radius), _mm512_loadu_si512(squares + at + radius)};
            const SumsAndSquares window = windows.Next(added, sums, squares, at - radius - 1);
            _mm512_store_si512(windowSums + i, window.sums);
            _mm512_store_si512(windowSquares + i, window.squares);
        }
        SmoothStretch<kShortCount>(source + x, windowSums, windowSquares, destination + x, ready, constants);
        x += ready;
    }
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
void BlurSpan(const uint32_t* prefix, uint8_t* destination, int32_t width, const BlurConstants& constants) {
    const __m512i count = Set(constants.count);
    const __m512i half = Set(static_cast<int32_t>(constants.half));
    const __m512 reciprocal = _mm512_set1_ps(constants.reciprocal);
    for (int32_t x = 0; x < width; x += 16) {
        const int32_t lanes = width - x;
        const __m512i rounded = _mm512_add_epi32(WindowSums(prefix, x, constants.side, lanes), half);
        StoreBytes16(destination + x, FlooredQuotient<kShortCount>(rounded, count, reciprocal), lanes);
    }
}

void BlurRow(const uint32_t* prefix, uint8_t* destination, int32_t width, const BlurConstants& constants) {
    rules::ByCountWidth(constants.count, [&](auto shortCount) {
        BlurSpan<decltype(shortCount)::value>(prefix, destination, width, constants);
    });
}

// Lane i takes lane i - 2^k, for k = 0 to 4.
constexpr std::array<std::array<int16_t, 32>, 5> WordShifts() {
    std::array<std::array<int16_t, 32>, 5> from{};
    for (int k = 0; k < 5; ++k) {
        for (int i = 0; i < 32; ++i) from[k][i] = static_cast<int16_t>(i >= (1 << k) ? i - (1 << k) : 0);
    }
    return from;
}
inline constexpr std::array<std::array<int16_t, 32>, 5> kWordShifts = WordShifts();

// Running totals of 32 16-bit values, modulo 2^16: five shifts by lanes.
__m512i RunningTotals32(__m512i values) {
    for (int k = 0; k < 5; ++k) {
        const __mmask32 moved = ~((__mmask32{1} << (1 << k)) - 1);
        values = _mm512_add_epi16(
            values, _mm512_maskz_permutexvar_epi16(moved, _mm512_loadu_si512(kWordShifts[k].data()), values));
    }
    return values;
}

// Skin samples (255) have their top bit set, the others (25) clear: the
// column counts move by a masked add and subtract, 64 columns at a time,
// and their running totals go 32 at a time in 16-bit lanes.
void SlideCounts(const uint8_t* entering, const uint8_t* leaving, uint8_t* counts, uint16_t* prefix,
                 int32_t width) {
    const __m512i one = _mm512_set1_epi8(1);
    __m512i carry = _mm512_set1_epi16(static_cast<int16_t>(prefix[0]));
    for (int32_t x = 0; x < width; x += 64) {
        const int32_t count = width - x;
        const __mmask64 columns = FirstBytes(count);
        __m512i c = _mm512_maskz_loadu_epi8(columns, counts + x);
        c = _mm512_mask_add_epi8(c, _mm512_movepi8_mask(_mm512_maskz_loadu_epi8(columns, entering + x)), c, one);
        c = _mm512_mask_sub_epi8(c, _mm512_movepi8_mask(_mm512_maskz_loadu_epi8(columns, leaving + x)), c, one);
        Store64(counts + x, c, count);
        for (int32_t half = 0; half < 2 && 32 * half < count; ++half) {
            const __m512i words = _mm512_cvtepu8_epi16(
                half == 0 ? _mm512_castsi512_si256(c) : _mm512_extracti64x4_epi64(c, 1));
            const __m512i own = RunningTotals32(words);
            const __m512i totals = _mm512_add_epi16(own, carry);
            const int32_t lanes = count - 32 * half;
            uint16_t* to = prefix + x + 32 * half + 1;
            if (lanes >= 32) {
                _mm512_storeu_si512(to, totals);
            } else {
                _mm512_mask_storeu_epi16(to, (__mmask32{1} << lanes) - 1, totals);
            }
            carry = _mm512_add_epi16(carry, _mm512_permutexvar_epi16(_mm512_set1_epi16(31), own));
        }
    }
}

// 25 + floor((230 K + half) / count), sixteen pixels per step; K is below
// 2^16.
template <bool kShortCount>
void CountBlurSpan(const uint16_t* prefix, uint8_t* destination, int32_t width,
                   const BlurConstants& constants) {
    const __m512i count = Set(constants.count);
    const __m512i half = Set(static_cast<int32_t>(constants.half));
    const __m512 reciprocal = _mm512_set1_ps(constants.reciprocal);
    for (int32_t x = 0; x < width; x += 16) {
        const __mmask16 lanes = FirstLanes(width - x);
        const __m256i skin = _mm256_sub_epi16(_mm256_maskz_loadu_epi16(lanes, prefix + x + constants.side),
                                              _mm256_maskz_loadu_epi16(lanes, prefix + x));
        const __m512i value =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_cvtepu16_epi32(skin), Set(rules::kSkinStep)), half);
        StoreBytes16(destination + x,
                     _mm512_add_epi32(FlooredQuotient<kShortCount>(value, count, reciprocal), Set(rules::kNotSkin)),
                     width - x);
    }
}

void CountBlurRow(const uint16_t* prefix, uint8_t* destination, int32_t width,
                  const BlurConstants& constants) {
    rules::ByCountWidth(constants.count, [&](auto shortCount) {
        CountBlurSpan<decltype(shortCount)::value>(prefix, destination, width, constants);
    });
}

// `count` (at most 32) bytes widened to 16-bit lanes.
__m512i Widen32(const uint8_t* p, int32_t count) {
    const __mmask32 lanes = count >= 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
    return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, p));
}

// Thirty-two pixels per step in 16-bit lanes: 8c - s lies in -1020..2040.
// The first and the last pixel replicate their edge neighbours; the ones
// between read only inside the rows.
void SharpenRow(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* destination, int32_t width) {
    rules::SharpenSpan(above, row, below, destination, width, 0, 1);
    const __m512i zero = _mm512_setzero_si512();
    for (int32_t x = 1; x + 1 < width; x += 32) {
        const int32_t count = width - 1 - x;
        const __m512i diagonals =
            _mm512_add_epi16(_mm512_add_epi16(Widen32(above + x - 1, count), Widen32(above + x + 1, count)),
                             _mm512_add_epi16(Widen32(below + x - 1, count), Widen32(below + x + 1, count)));
        const __m512i eight = _mm512_slli_epi16(Widen32(row + x, count), 3);
        const __m512i sharpened = _mm512_max_epi16(_mm512_srai_epi16(_mm512_sub_epi16(eight, diagonals), 2), zero);
        Store32(destination + x, _mm512_cvtusepi16_epi8(sharpened), count);
    }
    if (width > 1) rules::SharpenSpan(above, row, below, destination, width, width - 1, width);
}

template <PixelLayout kLayout>
struct PixelRows {
    static constexpr PixelOrder kOrder = OrderOf(kLayout);

    static void ToYCbCr(const uint8_t* pixels, uint8_t* luma, uint8_t* blueDiff, uint8_t* redDiff,
                        uint8_t* maskOrNull, int32_t width) {
        if (maskOrNull != nullptr) {
            ConvertPixels<kLayout, true>(pixels, luma, blueDiff, redDiff, maskOrNull, width);
        } else {
            ConvertPixels<kLayout, false>(pixels, luma, blueDiff, redDiff, nullptr, width);
        }
    }

    static void ToPixels(const uint8_t* luma, const uint8_t* blueDiff, const uint8_t* redDiff,
                         const uint8_t* original, uint8_t* pixels, int32_t width) {
        MergePixels<kLayout>(luma, blueDiff, redDiff, original, pixels, width);
    }

    static void Skin(const uint8_t* pixels, uint8_t* mask, int32_t width) {
        for (int32_t x = 0; x < width; x += 16) {
            const int32_t count = std::min(width - x, 16);
            const Colours16<kLayout> c(pixels + kOrder.size * x, count);
            Store16(mask + x, SkinBytes(SkinLanes(c.blue, c.green, c.red)), count);
        }
    }

    static void Curve(uint8_t* pixels, const uint8_t* table, int32_t width) {
        MapBytes<kOrder.size == 4>(pixels, table, kOrder.size * width);
    }

    // The colours of a pixel are mixed alike, whatever their order.
    static void Blend(const uint8_t* original, uint8_t* processed, const uint8_t* mask, int32_t width) {
        BlendPixels<kOrder.size>(original, processed, mask, width);
    }
};

}  // namespace
}  // namespace velumo::avx512

namespace velumo {

using namespace avx512;

const Kernels kAvx512Kernels = {
    "avx512", EveryLayout<PixelRows>(), SlideSums, nullptr, nullptr, SlideAndSmoothRow, BlurRow, SharpenRow,
    SlideCounts, CountBlurRow,
};

}  // namespace velumo

#endif  // VELUMO_X86_KERNELS
