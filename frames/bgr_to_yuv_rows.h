// Our own conversion of B,G,R rows to 4:2:0 frames (I420 and NV12), with
// exactly the bytes of swscale for this module's flags, even widths and
// heights: every pixel's luma and chroma at 14 bits (U and V over the whole
// width, as swscale reads them before subsampling), chroma filtered by
// 1,3,3,1 eighths across each pair of columns and then of rows (taps past
// an edge fold onto the edge), rounded at 15 and then 8 bits. swscale's
// tables are always of video range; for full range it widens the 15-bit
// values before the rows are filtered.
#pragma once

#include <cstdint>

namespace velumo_frames {

// Luma and chroma at 14 bits: the weighted sum at 2^15 with its bias (16,
// video range's black, or 128, and a half), shifted by 9.
inline constexpr int32_t kLumaBias = (32 << 14) + (1 << 8);
inline constexpr int32_t kChromaBias = (256 << 14) + (1 << 8);
inline constexpr int kTo14Bits = 9;

// swscale's widening of 15-bit values of video range to full range:
// (min(value, limit) * scale - offset) >> shift.
struct RangeWidening {
    int32_t limit, scale, offset;
    int shift;
};
inline constexpr RangeWidening kLumaWidening{30189, 19077, 39057361, 14};
inline constexpr RangeWidening kChromaWidening{30775, 4663, 9289992, 12};

struct YuvTerms {
    // Of R, G and B, for Y, U and V, scaled by 2^15.
    int32_t ry, gy, by, ru, gu, bu, rv, gv, bv;
    bool fullRange;
};

// `table` as swscale's coefficient tables hold it.
YuvTerms YuvTermsOf(const int* table, bool fullRange);

// The 14-bit U and V of every pixel of a B,G,R row, with the edge pixels'
// repeated one place past each end: `u` and `v` hold `width + 2` values,
// from pixel -1.
struct ChromaOfPixels {
    int16_t* u;
    int16_t* v;
};

// Four column-filtered rows of U and of V, at 15 bits: the rows above and
// below one chroma row, rows[0] and rows[3] the outer ones.
struct FilteredRows {
    const int16_t* u[4];
    const int16_t* v[4];
};

// Each step from element `from` of its row: the luma bytes (when `luma` is
// not null) and the chroma of a row of `width` B,G,R pixels; the
// column-filtered chroma of `samples` (half the width) from those; one row
// of `samples` U and V bytes, each `step` bytes apart in its plane (2 for
// U,V pairs).
struct FromBgrSteps {
    void (*pixels)(const uint8_t* bgr, int from, int width, const YuvTerms& terms, uint8_t* luma,
                   const ChromaOfPixels& chroma);
    void (*columns)(const ChromaOfPixels& pixels, int from, int samples, bool fullRange, int16_t* u, int16_t* v);
    void (*rows)(const FilteredRows& rows, int from, int samples, uint8_t* u, uint8_t* v, int step);
};

// The plain steps, and those of the fastest instruction set of the
// processor.
const FromBgrSteps& PlainFromBgrSteps();
const FromBgrSteps& FastFromBgrSteps();

#if defined(VELUMO_FRAMES_X86_VECTORS)
// For processors with AVX2, and with AVX-512 F, BW and VBMI besides.
const FromBgrSteps& Avx2FromBgrSteps();
const FromBgrSteps& Avx512FromBgrSteps();
#endif

}  // namespace velumo_frames
