// Our own conversion of 4:2:0 frames (I420 and NV12) to B,G,R rows, with
// exactly the bytes of swscale's 8-pixel vector path for this module's
// flags: luma and chroma are taken at 8 times their value, every term is a
// 16-bit product keeping its high half, sums wrap at 16 bits and the result
// saturates to a byte. A luma row takes its chroma from the chroma row below
// the first one it lies across, or the mean of two rows (at 4 times their
// sum) when it lies closer to them. swscale's scalar path (the frame's last
// two rows, odd widths) and its filters for low frames are other arithmetic:
// the converter leaves those to swscale.
#pragma once

#include <cstdint>

namespace velumo_frames {

// The 16-bit terms of one matrix and range.
struct BgrTerms {
    int16_t luma, lumaOffset, vToR, uToB, vToG, uToG;
};

// `table` as swscale's coefficient tables hold it (V to R, U to B, U to G,
// V to G, scaled by 2^16), for Y,U,V over 0 to 255 or over video range.
BgrTerms BgrTermsOf(const int* table, bool fullRange);

// One luma row and its two chroma rows (the same row twice for one): U and V
// in planes of their own (step 1) or in U,V pairs (step 2, V one byte after
// U).
struct ChromaSitedRow {
    const uint8_t* luma;
    const uint8_t* u[2];
    const uint8_t* v[2];
    int chromaStep;
};

// The chroma rows, as `ChromaSitedRow::u` takes them, of luma row `row`
// (of a frame of even height, not one of its last two rows).
struct ChromaRowPair {
    int first, second;
};
ChromaRowPair ChromaRowsOf(int row);

// Pixels [from, width) of `row` into `bgr` (3 bytes each, from pixel 0).
void RowToBgrPlain(const ChromaSitedRow& row, int from, int width, const BgrTerms& terms, uint8_t* bgr);

// The whole row, on the fastest instruction set of the processor.
void RowToBgr(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr);

#if defined(VELUMO_FRAMES_X86_VECTORS)
// The AVX2 and AVX-512 (F, BW, VBMI) forms of RowToBgr, for processors
// that have them.
void RowToBgrAvx2(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr);
void RowToBgrAvx512(const ChromaSitedRow& row, int width, const BgrTerms& terms, uint8_t* bgr);
#endif

}  // namespace velumo_frames
