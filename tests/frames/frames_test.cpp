// The video frames module against swscale's own conversion of the whole
// frame into roomy buffers: its bands give the same bytes in both
// directions, narrow frames in planes of exactly their size are neither
// read nor written past their ends (the address sanitizer watches), frames
// with no rows leave nothing behind in the helper threads, and a retouched
// frame is one conversion, the core's retouch and one conversion back.
#include "whole_frame.h"

#include "frames/instruction_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velumo_frames_test;
using velumo_frames::Matrix;
using velumo_frames::BgrTerms;
using velumo_frames::YuvConverter;

// Both directions through the converter against the whole frame's:
// `frame` to B,G,R rows, and those rows back into a frame whose planes held
// other bytes.
void ExpectBothDirectionsExact(Planes& frame, int bands, int threads, int padding) {
    const WholeFrame whole(frame);
    const Bgr expectedBgr = whole.ToBgr(frame);
    Planes back(frame.format, frame.width, frame.height, frame.colorimetry, padding, 99);
    const Planes expectedBack = whole.FromBgr(expectedBgr, back);

    YuvConverter converter;
    ASSERT_EQ(converter.Prepare(frame.Frame(), bands), StatusOk);
    Bgr bgr(frame.width, frame.height, padding, 0xa5);
    converter.ToBgr(frame.Frame(), bgr.Rows(), threads);
    EXPECT_TRUE(bgr.SamePixels(expectedBgr));
    Bgr from = expectedBgr;
    converter.FromBgr(from.Rows(), back.Frame(), threads);
    EXPECT_EQ(back.FirstDifference(expectedBack), std::nullopt);
}

// Every format, both ranges, band counts that split the rows unevenly and
// heights that are odd or no multiple of a band.
TEST(YuvConverter, BandsGiveTheBytesOfOneConversion) {
    const Colorimetry colorimetries[] = {{Matrix::Bt709, false}, {Matrix::Bt601, true}};
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{130, 454}, {77, 361}, {202, 270}};
    for (const YuvFormat format : kFormats) {
        for (const Colorimetry& colorimetry : colorimetries) {
            for (const Size& size : sizes) {
                Planes frame(format, size.width, size.height, colorimetry, 32, size.width);
                for (const int bands : {3, 7, 16}) {
                    SCOPED_TRACE(NameOf(format) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " in " + std::to_string(bands) + " bands" +
                                 (colorimetry.fullRange ? ", full range" : ""));
                    ExpectBothDirectionsExact(frame, bands, 4, 32);
                    YuvConverter converter;
                    ASSERT_EQ(converter.Prepare(frame.Frame(), bands), StatusOk);
                    const bool wholeChromaRows = size.height % 2 == 0 || ChromaShift(format, 1) == 0;
                    EXPECT_EQ(converter.Bands() > 1, wholeChromaRows);
                }
            }
        }
    }
}

// swscale's vector code runs past narrow rows. Planes and rows allocated at
// exactly their size, with no padding, at every width to 32 and every
// height to 32: under the address sanitizer a byte read or written past
// them stops the test, and the bytes are those of a conversion with room.
TEST(YuvConverter, NarrowFramesStayInsideTheirPlanes) {
    for (const YuvFormat format : kFormats) {
        for (int width = 1; width <= 32; ++width) {
            for (int height = 0; height <= 32; ++height) {
                SCOPED_TRACE(NameOf(format) + " " + std::to_string(width) + "x" + std::to_string(height));
                Planes frame(format, width, height, {Matrix::Bt601, false}, 0, width * 33 + height);
                if (height == 0) {
                    YuvConverter converter;
                    EXPECT_EQ(converter.Prepare(frame.Frame(), 1), StatusOk);
                    EXPECT_EQ(converter.Bands(), 0);
                    continue;
                }
                ExpectBothDirectionsExact(frame, 1, 1, 0);
            }
        }
    }
}

// A frame with no rows is ready in no bands and converts nothing, on any
// number of threads; a frame with no columns is refused. Neither leaves
// anything behind in the helper threads that every converter shares: the
// next frame in several bands, of another converter, converts exactly.
TEST(YuvConverter, FramesWithNoRowsOrColumnsLeaveNothingBehind) {
    for (const int width : {640, 0}) {
        SCOPED_TRACE(std::to_string(width) + "x0");
        Planes empty(YuvFormat::Nv12, width, 0, {Matrix::Bt709, false}, 0, 1);
        YuvConverter converter;
        const Status prepared = converter.Prepare(empty.Frame(), 4);
        EXPECT_EQ(prepared, width == 0 ? StatusOutOfRange : StatusOk);
        if (prepared == StatusOk) {
            uint8_t untouched = 0x5a;
            converter.ToBgr(empty.Frame(), BgrRows{&untouched, 0}, 4);
            converter.FromBgr(BgrRows{&untouched, 0}, empty.Frame(), 4);
            EXPECT_EQ(untouched, 0x5a);
        }
    }
    Planes frame(YuvFormat::Nv12, 640, 480, {Matrix::Bt709, false}, 0, 2);
    ExpectBothDirectionsExact(frame, 4, 4, 0);
}

// ---- Our own conversions of 4:2:0 frames to B,G,R and back ------------------------

// Frames whose bytes are random, only 0 and 255, or one plane at an extreme
// and the others random: the sums and products at their ends.
enum class Fill { Random, Extremes, LumaZero, LumaFull, ChromaZero, ChromaFull };

void Refill(Planes& frame, Fill fill, uint32_t seed) {
    std::mt19937 random(seed);
    for (std::size_t plane = 0; plane < frame.bytes.size(); ++plane) {
        const bool luma = plane == 0;
        for (uint8_t& byte : frame.bytes[plane]) {
            const uint8_t any = static_cast<uint8_t>(random());
            switch (fill) {
                case Fill::Random: byte = any; break;
                case Fill::Extremes: byte = any & 1 ? 255 : 0; break;
                case Fill::LumaZero: byte = luma ? 0 : any; break;
                case Fill::LumaFull: byte = luma ? 255 : any; break;
                case Fill::ChromaZero: byte = luma ? any : 0; break;
                case Fill::ChromaFull: byte = luma ? any : 255; break;
            }
        }
    }
}

// The rows of the plain form, which processors without AVX2 run, of every
// row that our own conversion takes.
Bgr PlainRows(Planes& frame) {
    Bgr bgr(frame.width, frame.height, 0, 0);
    const BgrTerms terms =
        velumo_frames::BgrTermsOf(sws_getCoefficients(*velumo_frames::ScaleColourSpace(frame.colorimetry.matrix)),
                                  frame.colorimetry.fullRange);
    const bool pairs = frame.format == YuvFormat::Nv12;
    const YuvFrame planes = frame.Frame();
    for (int y = 0; y + 2 < frame.height; ++y) {
        const velumo_frames::ChromaRowPair chroma = velumo_frames::ChromaRowsOf(y);
        const auto chromaRow = [&](int plane, int row) { return planes.planes[plane] + row * planes.strides[plane]; };
        velumo_frames::ChromaSitedRow row{planes.planes[0] + y * planes.strides[0],
                                          {chromaRow(1, chroma.first), chromaRow(1, chroma.second)},
                                          {chromaRow(pairs ? 1 : 2, chroma.first) + pairs,
                                           chromaRow(pairs ? 1 : 2, chroma.second) + pairs},
                                          pairs ? 2 : 1};
        velumo_frames::RowToBgrPlain(row, 0, frame.width, terms, bgr.bytes.data() + y * bgr.stride);
    }
    return bgr;
}

bool SameRowsAbove(const Bgr& a, const Bgr& b, int end) {
    Bgr top = a, other = b;
    top.height = other.height = end;
    return top.SamePixels(other);
}

// B,G,R rows of random bytes, or of only 0 and 255.
Bgr RandomBgr(int width, int height, bool extremes, uint32_t seed) {
    Bgr bgr(width, height, 8, 0);
    std::mt19937 random(seed);
    for (uint8_t& byte : bgr.bytes) {
        const auto any = static_cast<uint8_t>(random());
        byte = extremes ? (any & 1 ? 255 : 0) : any;
    }
    return bgr;
}

// The converter's bytes against swscale's, both ways, in one band and in
// several (frames of fewer rows than two bands' worth are one band); and the
// plain form's to B,G,R, for the rows that our own conversion takes (16 or
// more even rows and columns, on processors where it runs).
void ExpectSwscalesBytes(Planes& frame, Fill fill, uint32_t seed) {
    SCOPED_TRACE(NameOf(frame.format) + " " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                 " matrix " + std::to_string(int(frame.colorimetry.matrix)) +
                 (frame.colorimetry.fullRange ? ", full range" : "") + ", fill " + std::to_string(int(fill)));
    Refill(frame, fill, seed);
    const Bgr expected = WholeFrame(frame).ToBgr(frame);
    const std::vector<int> bandCounts = frame.height >= 128 ? std::vector<int>{1, 4} : std::vector<int>{1};
    for (const int bands : bandCounts) {
        YuvConverter converter;
        ASSERT_EQ(converter.Prepare(frame.Frame(), bands), StatusOk);
        Bgr bgr(frame.width, frame.height, 8, 0xa5);
        converter.ToBgr(frame.Frame(), bgr.Rows(), bands);
        EXPECT_TRUE(bgr.SamePixels(expected)) << bands << " bands";
    }
    Bgr source = RandomBgr(frame.width, frame.height, fill == Fill::Extremes, seed);
    const Planes expectedBack = WholeFrame(frame).FromBgr(source, frame);
    for (const int bands : bandCounts) {
        YuvConverter converter;
        ASSERT_EQ(converter.Prepare(frame.Frame(), bands), StatusOk);
        Planes back(frame.format, frame.width, frame.height, frame.colorimetry, 8, seed + 1);
        converter.FromBgr(source.Rows(), back.Frame(), bands);
        EXPECT_EQ(back.FirstDifference(expectedBack), std::nullopt) << bands << " bands, from B,G,R";
    }
    const bool ours = frame.width % 2 == 0 && frame.height % 2 == 0 && frame.width >= 16 && frame.height >= 16;
    if (ours && velumo_frames::OwnConversionsRunHere()) {
        EXPECT_TRUE(SameRowsAbove(PlainRows(frame), expected, frame.height - 2));
    }
}

constexpr Matrix kMatrices[] = {Matrix::Bt601, Matrix::Bt709, Matrix::Bt2020, Matrix::Smpte240m, Matrix::Fcc};
constexpr Fill kFills[] = {Fill::Random,   Fill::Extremes,   Fill::LumaZero,
                           Fill::LumaFull, Fill::ChromaZero, Fill::ChromaFull};

// The plain steps from B,G,R, which processors without AVX2 run, give the
// values of every vector set this processor has (the fastest of which the
// tests above hold to swscale's) on rows of random and extreme pixels, at
// widths around the vector steps' strides, for every matrix and range.
std::vector<std::pair<std::string, const velumo_frames::FromBgrSteps*>> VectorFromBgrSteps() {
    std::vector<std::pair<std::string, const velumo_frames::FromBgrSteps*>> sets;
#if defined(VELUMO_FRAMES_X86_VECTORS)
    if (velumo_frames::HasAvx2ForFrames()) sets.emplace_back("AVX2", &velumo_frames::Avx2FromBgrSteps());
    if (velumo_frames::HasAvx512ForFrames()) sets.emplace_back("AVX-512", &velumo_frames::Avx512FromBgrSteps());
#endif
    return sets;
}

TEST(FromBgrSteps, PlainStepsGiveTheValuesOfEveryVectorSet) {
    const velumo_frames::FromBgrSteps& plain = velumo_frames::PlainFromBgrSteps();
    uint32_t seed = 3;
    for (const auto& [name, vector] : VectorFromBgrSteps()) {
        const velumo_frames::FromBgrSteps& fast = *vector;
        for (const Matrix matrix : kMatrices) {
            for (const bool fullRange : {false, true}) {
                const velumo_frames::YuvTerms terms = velumo_frames::YuvTermsOf(
                    sws_getCoefficients(*velumo_frames::ScaleColourSpace(matrix)), fullRange);
                for (const int width : {16, 30, 32, 34, 62, 64, 66, 98, 128}) {
                    SCOPED_TRACE(name + ", matrix " + std::to_string(int(matrix)) + (fullRange ? ", full range" : "") +
                                 ", width " + std::to_string(width));
                    const Bgr bgr = RandomBgr(width, 4, seed % 2 == 0, seed);
                    ++seed;
                    std::array<std::vector<uint8_t>, 2> luma;
                    std::array<std::vector<int16_t>, 2> u, v, columnsU, columnsV;
                    std::array<std::vector<uint8_t>, 2> uBytes, vBytes, pairBytes;
                    for (int form = 0; form < 2; ++form) {
                        const velumo_frames::FromBgrSteps& steps = form == 0 ? plain : fast;
                        // Four rows' chroma, so that the rows step has rows of
                        // their own; the luma of the last.
                        luma[form].assign(width, 0);
                        u[form].assign(width + 2, 0);
                        v[form].assign(width + 2, 0);
                        columnsU[form].assign(4 * width / 2, 0);
                        columnsV[form].assign(4 * width / 2, 0);
                        for (int row = 0; row < 4; ++row) {
                            const velumo_frames::ChromaOfPixels pixels{u[form].data(), v[form].data()};
                            steps.pixels(bgr.bytes.data() + row * bgr.stride, 0, width, terms, luma[form].data(), pixels);
                            pixels.u[0] = pixels.u[1];
                            pixels.v[0] = pixels.v[1];
                            pixels.u[width + 1] = pixels.u[width];
                            pixels.v[width + 1] = pixels.v[width];
                            steps.columns(pixels, 0, width / 2, fullRange, columnsU[form].data() + row * width / 2,
                                          columnsV[form].data() + row * width / 2);
                        }
                        velumo_frames::FilteredRows rows{};
                        for (int k = 0; k < 4; ++k) {
                            rows.u[k] = columnsU[form].data() + k * width / 2;
                            rows.v[k] = columnsV[form].data() + k * width / 2;
                        }
                        uBytes[form].assign(width / 2, 0);
                        vBytes[form].assign(width / 2, 0);
                        pairBytes[form].assign(width, 0);
                        steps.rows(rows, 0, width / 2, uBytes[form].data(), vBytes[form].data(), 1);
                        steps.rows(rows, 0, width / 2, pairBytes[form].data(), pairBytes[form].data() + 1, 2);
                    }
                    EXPECT_EQ(luma[0], luma[1]);
                    EXPECT_EQ(u[0], u[1]);
                    EXPECT_EQ(v[0], v[1]);
                    EXPECT_EQ(columnsU[0], columnsU[1]);
                    EXPECT_EQ(columnsV[0], columnsV[1]);
                    EXPECT_EQ(uBytes[0], uBytes[1]);
                    EXPECT_EQ(vBytes[0], vBytes[1]);
                    EXPECT_EQ(pairBytes[0], pairBytes[1]);
                }
            }
        }
    }
}

// The plain form to B,G,R gives the bytes of every vector form this
// processor has, on rows of random and extreme samples, planar and in U,V
// pairs, at widths around the vector forms' strides, for every matrix and
// range.
TEST(RowToBgr, PlainFormGivesTheBytesOfEveryVectorForm) {
    using RowForm = void (*)(const velumo_frames::ChromaSitedRow&, int, const velumo_frames::BgrTerms&, uint8_t*);
    std::vector<std::pair<std::string, RowForm>> forms;
#if defined(VELUMO_FRAMES_X86_VECTORS)
    if (velumo_frames::HasAvx2ForFrames()) forms.emplace_back("AVX2", velumo_frames::RowToBgrAvx2);
    if (velumo_frames::HasAvx512ForFrames()) forms.emplace_back("AVX-512", velumo_frames::RowToBgrAvx512);
#endif
    uint32_t seed = 5;
    for (const auto& [name, form] : forms) {
        for (const Matrix matrix : kMatrices) {
            for (const bool fullRange : {false, true}) {
                const BgrTerms terms = velumo_frames::BgrTermsOf(
                    sws_getCoefficients(*velumo_frames::ScaleColourSpace(matrix)), fullRange);
                for (const int width : {16, 30, 32, 34, 62, 64, 66, 98, 128}) {
                    for (const int chromaStep : {1, 2}) {
                        SCOPED_TRACE(name + ", matrix " + std::to_string(int(matrix)) +
                                     (fullRange ? ", full range" : "") + ", width " + std::to_string(width) +
                                     ", chroma step " + std::to_string(chromaStep));
                        // Luma, then two chroma rows (U and V each, or
                        // their pairs), as one row of random bytes.
                        const Bgr samples = RandomBgr(width, 1, seed % 3 == 0, seed);
                        ++seed;
                        const uint8_t* bytes = samples.bytes.data();
                        const uint8_t* chroma = bytes + width;
                        const int plane = width / 2 * chromaStep;
                        velumo_frames::ChromaSitedRow row{bytes, {chroma, chroma + plane}, {}, chromaStep};
                        if (chromaStep == 1) {
                            row.v[0] = chroma + 2 * plane;
                            row.v[1] = chroma + 3 * plane;
                        } else {
                            row.v[0] = row.u[0] + 1;
                            row.v[1] = row.u[1] + 1;
                        }
                        std::vector<uint8_t> plain(3 * width, 0), vector(3 * width, 1);
                        velumo_frames::RowToBgrPlain(row, 0, width, terms, plain.data());
                        form(row, width, terms, vector.data());
                        EXPECT_EQ(plain, vector);
                    }
                }
            }
        }
    }
}

// I420 and NV12 at every size to 64 by 64 (ours from 16 even rows and
// columns, swscale's elsewhere), each with the next matrix, range
// and fill in turn.
TEST(YuvConverter, OwnConversionsGiveSwscalesBytesAtEverySmallSize) {
    uint32_t seed = 1;
    for (const YuvFormat format : {YuvFormat::I420, YuvFormat::Nv12}) {
        for (int width = 1; width <= 64; ++width) {
            for (int height = 1; height <= 64; ++height, ++seed) {
                const Colorimetry colorimetry{kMatrices[seed % std::size(kMatrices)], seed / 5 % 2 == 1};
                Planes frame(format, width, height, colorimetry, 8, seed);
                ExpectSwscalesBytes(frame, kFills[seed / 3 % std::size(kFills)], seed);
            }
        }
    }
}

// I420 at 1080p, in planes of exactly their size, with every matrix and
// range, each with the next fill in turn; NV12, which differs only in where
// its chroma lies, with one matrix in both ranges.
TEST(YuvConverter, OwnConversionsGiveSwscalesBytesOnVideoFrames) {
    uint32_t seed = 1;
    for (const YuvFormat format : {YuvFormat::I420, YuvFormat::Nv12}) {
        for (const Matrix matrix : kMatrices) {
            if (format == YuvFormat::Nv12 && matrix != Matrix::Bt709) continue;
            for (const bool fullRange : {false, true}) {
                Planes frame(format, 1920, 1080, {matrix, fullRange}, 0, ++seed);
                ExpectSwscalesBytes(frame, kFills[seed % std::size(kFills)], seed);
            }
        }
    }
}

// ---- The retouch of a frame ---------------------------------------------

TEST(YuvRetoucher, GivesOneConversionTheCoresRetouchAndOneConversionBack) {
    struct Case {
        YuvFormat format;
        int width, height;
        Colorimetry colorimetry;
        velumo_frames::RetouchLevels levels;
    };
    const Case cases[] = {
        {YuvFormat::Nv12, 321, 240, {Matrix::Bt709, false}, {LevelDefaultSmooth, WhitenLogCurve, 5, 4}},
        {YuvFormat::I420, 250, 143, {Matrix::Bt601, true}, {3, WhitenColourBalance, 9, 0}},
        {YuvFormat::Uyvy, 97, 130, {Matrix::Bt2020, false}, {10, WhitenLogCurve, 1, 2}},
    };
    velumo_frames::YuvRetoucher retoucher;
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Planes frame = PortraitFrame(c.format, c.width, c.height, c.colorimetry, 20);
        const Planes expected = ExpectedRetouch(frame, c.levels);
        ASSERT_NE(frame.FirstDifference(expected), std::nullopt);
        Planes destination(c.format, c.width, c.height, c.colorimetry, 12, 5);
        EXPECT_EQ(retoucher.Retouch(frame.Frame(), destination.Frame(), c.levels), StatusOk);
        EXPECT_EQ(destination.FirstDifference(expected), std::nullopt);
        EXPECT_EQ(retoucher.Retouch(frame.Frame(), frame.Frame(), c.levels), StatusOk);
        EXPECT_EQ(frame.FirstDifference(expected), std::nullopt) << "in place";
    }
}

// The destination is written only when the core's retouch succeeded.
TEST(YuvRetoucher, RefusedFramesLeaveTheDestinationAlone) {
    struct Case {
        const char* why;
        int destinationWidth;
        velumo_frames::RetouchLevels levels;
        Status status;
    };
    const Case cases[] = {
        {"a level out of range", 64, {11, WhitenLogCurve, 5, 1}, StatusOutOfRange},
        {"a destination of another size", 62, {8, WhitenLogCurve, 5, 1}, StatusMismatch},
    };
    velumo_frames::YuvRetoucher retoucher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Planes frame = PortraitFrame(YuvFormat::I420, 64, 48, {Matrix::Bt709, false}, 0);
        Planes destination(YuvFormat::I420, c.destinationWidth, 48, {Matrix::Bt709, false}, 0, 8);
        const Planes before = destination;
        EXPECT_EQ(retoucher.Retouch(frame.Frame(), destination.Frame(), c.levels), c.status);
        EXPECT_EQ(destination.bytes, before.bytes);
    }
}

}  // namespace
