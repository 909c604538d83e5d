// The video frames module against swscale's own conversion of the whole
// frame into roomy buffers: its bands give the same bytes in both
// directions, narrow frames in planes of exactly their size are neither
// read nor written past their ends (the address sanitizer watches), frames
// with no rows leave nothing behind in the helper threads, and a retouched
// frame is one conversion, the core's retouch and one conversion back.
#include "frames/band_threads.h"
#include "frames/yuv_retouch.h"
#include "velumo_core.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using velumo_frames::BgrRows;
using velumo_frames::Colorimetry;
using velumo_frames::Matrix;
using velumo_frames::YuvConverter;
using velumo_frames::YuvFormat;
using velumo_frames::YuvFrame;

constexpr YuvFormat kFormats[] = {YuvFormat::Nv12, YuvFormat::I420, YuvFormat::Yuy2, YuvFormat::Uyvy,
                                  YuvFormat::Yvyu, YuvFormat::I422, YuvFormat::I444};

std::string NameOf(YuvFormat format) { return av_get_pix_fmt_name(*velumo_frames::ScalePixelFormat(format)); }

int ChromaShift(YuvFormat format, int plane) {
    return plane == 0 ? 0 : av_pix_fmt_desc_get(*velumo_frames::ScalePixelFormat(format))->log2_chroma_h;
}

int PlaneRows(YuvFormat format, int plane, int height) {
    const int shift = ChromaShift(format, plane);
    return (height + (1 << shift) - 1) >> shift;
}

// The bytes of a row of pixels in each plane.
std::vector<int> RowBytes(YuvFormat format, int width) {
    int sizes[4];
    EXPECT_GE(av_image_fill_linesizes(sizes, *velumo_frames::ScalePixelFormat(format), width), 0);
    return {sizes, sizes + velumo_frames::PlaneCount(format)};
}

// A frame's planes, each row followed by `padding` bytes and each plane
// allocated at exactly its size.
struct Planes {
    YuvFormat format;
    int width, height;
    Colorimetry colorimetry;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<int> strides;

    Planes(YuvFormat f, int w, int h, Colorimetry c, int padding, uint32_t seed)
        : format(f), width(w), height(h), colorimetry(c) {
        std::mt19937 random(seed);
        for (const int rowBytes : RowBytes(format, width)) {
            strides.push_back(rowBytes + padding);
            bytes.emplace_back(std::size_t(strides.back()) * PlaneRows(format, int(bytes.size()), height));
            for (uint8_t& byte : bytes.back()) byte = static_cast<uint8_t>(random());
        }
    }

    YuvFrame Frame() {
        YuvFrame frame{format, width, height, colorimetry, {}, {}};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            frame.planes[i] = bytes[i].data();
            frame.strides[i] = strides[i];
        }
        return frame;
    }

    // Where the pixel bytes of two frames first differ, or nothing; the
    // bytes after each row's pixels are not compared.
    std::optional<std::string> FirstDifference(const Planes& other) const {
        const std::vector<int> rowBytes = RowBytes(format, width);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            for (int y = 0; y < PlaneRows(format, int(i), height); ++y) {
                const auto* a = &bytes[i][std::size_t(y) * strides[i]];
                const auto* b = &other.bytes[i][std::size_t(y) * other.strides[i]];
                if (!std::equal(a, a + rowBytes[i], b)) {
                    return "plane " + std::to_string(i) + ", row " + std::to_string(y);
                }
            }
        }
        return std::nullopt;
    }
};

// B,G,R rows allocated at exactly their size.
struct Bgr {
    int width, height, stride;
    std::vector<uint8_t> bytes;

    Bgr(int w, int h, int padding, uint8_t fill) : width(w), height(h), stride(w * 3 + padding) {
        bytes.assign(std::size_t(stride) * height, fill);
    }
    BgrRows Rows() { return BgrRows{bytes.data(), stride}; }

    bool SamePixels(const Bgr& other) const {
        for (int y = 0; y < height; ++y) {
            const auto* a = &bytes[std::size_t(y) * stride];
            if (!std::equal(a, a + width * 3, &other.bytes[std::size_t(y) * other.stride])) return false;
        }
        return true;
    }
};

// swscale over the whole frame, with the module's flags and the frame's
// colorimetry, between buffers with room to spare: 64 bytes past every row
// and a row past the last.
class WholeFrame {
public:
    explicit WholeFrame(const Planes& frame) : frame_(frame) {}

    Bgr ToBgr(const Planes& from) const {
        Bgr roomy(frame_.width, frame_.height + 1, 64, 0);
        Planes source = Roomy(from);
        uint8_t* out[4] = {roomy.bytes.data()};
        const int outStrides[4] = {roomy.stride};
        Scale(true, Pointers(source).data(), Strides(source).data(), out, outStrides);
        Bgr result(frame_.width, frame_.height, 0, 0);
        for (int y = 0; y < frame_.height; ++y) {
            std::copy_n(&roomy.bytes[std::size_t(y) * roomy.stride], frame_.width * 3,
                        &result.bytes[std::size_t(y) * result.stride]);
        }
        return result;
    }

    // `from` written into a copy of `into`.
    Planes FromBgr(const Bgr& from, const Planes& into) const {
        Bgr source(frame_.width, frame_.height + 1, 64, 0);
        for (int y = 0; y < frame_.height; ++y) {
            std::copy_n(&from.bytes[std::size_t(y) * from.stride], frame_.width * 3,
                        &source.bytes[std::size_t(y) * source.stride]);
        }
        Planes roomy = Roomy(into);
        const uint8_t* in[4] = {source.bytes.data()};
        const int inStrides[4] = {source.stride};
        Scale(false, in, inStrides, Pointers(roomy).data(), Strides(roomy).data());
        Planes result = into;
        const std::vector<int> rowBytes = RowBytes(frame_.format, frame_.width);
        for (std::size_t i = 0; i < result.bytes.size(); ++i) {
            for (int y = 0; y < PlaneRows(frame_.format, int(i), frame_.height); ++y) {
                std::copy_n(&roomy.bytes[i][std::size_t(y) * roomy.strides[i]], rowBytes[i],
                            &result.bytes[i][std::size_t(y) * result.strides[i]]);
            }
        }
        return result;
    }

private:
    Planes Roomy(const Planes& from) const {
        Planes roomy(frame_.format, frame_.width, frame_.height + 2, frame_.colorimetry, 64, 0);
        roomy.height = frame_.height;
        const std::vector<int> rowBytes = RowBytes(frame_.format, frame_.width);
        for (std::size_t i = 0; i < from.bytes.size(); ++i) {
            for (int y = 0; y < PlaneRows(frame_.format, int(i), frame_.height); ++y) {
                std::copy_n(&from.bytes[i][std::size_t(y) * from.strides[i]], rowBytes[i],
                            &roomy.bytes[i][std::size_t(y) * roomy.strides[i]]);
            }
        }
        return roomy;
    }

    // As swscale takes them: four entries, the unused ones null.
    static std::array<uint8_t*, 4> Pointers(Planes& planes) {
        std::array<uint8_t*, 4> pointers{};
        for (std::size_t i = 0; i < planes.bytes.size(); ++i) pointers[i] = planes.bytes[i].data();
        return pointers;
    }
    static std::array<int, 4> Strides(const Planes& planes) {
        std::array<int, 4> strides{};
        std::copy(planes.strides.begin(), planes.strides.end(), strides.begin());
        return strides;
    }

    void Scale(bool toBgr, const uint8_t* const* from, const int* fromStrides, uint8_t* const* to,
               const int* toStrides) const {
        const AVPixelFormat yuv = *velumo_frames::ScalePixelFormat(frame_.format);
        const AVPixelFormat source = toBgr ? yuv : AV_PIX_FMT_BGR24, destination = toBgr ? AV_PIX_FMT_BGR24 : yuv;
        SwsContext* context = sws_getContext(frame_.width, frame_.height, source, frame_.width, frame_.height,
                                             destination,
                                             toBgr ? velumo_frames::kToBgrFlags : velumo_frames::kFromBgrFlags,
                                             nullptr, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        const int* table = sws_getCoefficients(*velumo_frames::ScaleColourSpace(frame_.colorimetry.matrix));
        const int yuvRange = frame_.colorimetry.fullRange;
        ASSERT_GE(sws_setColorspaceDetails(context, table, toBgr ? yuvRange : 1, table, toBgr ? 1 : yuvRange, 0,
                                           1 << 16, 1 << 16),
                  0);
        EXPECT_EQ(sws_scale(context, from, fromStrides, 0, frame_.height, to, toStrides), frame_.height);
        sws_freeContext(context);
    }

    const Planes& frame_;
};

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
    const Size sizes[] = {{130, 454}, {77, 1081}, {202, 270}};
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

// Several callers at once, as converters of several streams: every band of
// every call runs exactly once, and a call returns only when its own are
// done.
TEST(BandThreads, EveryBandOfCallsAtOnceRunsOnce) {
    velumo_frames::BandThreads threads(3);
    constexpr int kCallers = 4, kCalls = 50, kBands = 9;
    std::vector<std::thread> callers;
    std::vector<int> faults(kCallers, 0);
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < kCalls; ++call) {
                std::vector<std::atomic<int>> runs(kBands);
                threads.Run(kBands, [&](int band) { runs[band].fetch_add(1); });
                const auto wrong = [](const std::atomic<int>& r) { return r.load() != 1; };
                faults[caller] += static_cast<int>(std::count_if(runs.begin(), runs.end(), wrong));
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(faults, std::vector<int>(kCallers, 0));
}

// ---- The retouch of a frame ---------------------------------------------

// Skin-coloured noise converted into the format, so that the retouch has
// skin to work on.
Planes PortraitFrame(YuvFormat format, int width, int height, Colorimetry colorimetry, int padding) {
    Bgr portrait(width, height, 0, 0);
    std::mt19937 random(width * 7 + height);
    std::uniform_int_distribution<int> red(150, 245), spread(-12, 12);
    for (int i = 0; i + 2 < int(portrait.bytes.size()); i += 3) {
        const int r = red(random);
        portrait.bytes[i] = static_cast<uint8_t>(r * 55 / 100 + spread(random));
        portrait.bytes[i + 1] = static_cast<uint8_t>(r * 70 / 100 + spread(random));
        portrait.bytes[i + 2] = static_cast<uint8_t>(r);
    }
    Planes frame(format, width, height, colorimetry, padding, 3);
    return WholeFrame(frame).FromBgr(portrait, frame);
}

// One conversion of the whole frame, the core's retouch on one thread, one
// conversion back.
Planes ExpectedRetouch(const Planes& frame, const velumo_frames::RetouchLevels& levels) {
    const WholeFrame whole(frame);
    Bgr converted = whole.ToBgr(frame);
    Bgr retouched = converted;
    const Raster source{frame.width, frame.height, converted.stride, 3, DepthU8, converted.bytes.data(), 0};
    Raster destination{frame.width, frame.height, retouched.stride, 3, DepthU8, retouched.bytes.data(), 0};
    EXPECT_EQ(velumo::RetouchPixels(&source, &destination, velumo::PixelLayout::Bgr, levels.smoothLevel,
                                    levels.whitenMethod, levels.whitenLevel, 1),
              StatusOk);
    return whole.FromBgr(retouched, frame);
}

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
