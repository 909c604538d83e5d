#include "whole_frame.h"

#include "velumo_core.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace velumo_frames_test {
namespace {

// As swscale takes them: four entries, the unused ones null.
std::array<uint8_t*, 4> Pointers(Planes& planes) {
    std::array<uint8_t*, 4> pointers{};
    for (std::size_t i = 0; i < planes.bytes.size(); ++i) pointers[i] = planes.bytes[i].data();
    return pointers;
}

std::array<int, 4> Strides(const Planes& planes) {
    std::array<int, 4> strides{};
    std::copy(planes.strides.begin(), planes.strides.end(), strides.begin());
    return strides;
}

// Rows of `from` copied into `to`, `bytes` of each.
void CopyRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int rows, int bytes) {
    for (int y = 0; y < rows; ++y) {
        std::copy_n(from + std::size_t(y) * fromStride, bytes, to + std::size_t(y) * toStride);
    }
}

void CopyPixels(const Planes& from, Planes& to) {
    const std::vector<int> rowBytes = RowBytes(from.format, from.width);
    for (std::size_t i = 0; i < from.bytes.size(); ++i) {
        CopyRows(from.bytes[i].data(), from.strides[i], to.bytes[i].data(), to.strides[i],
                 PlaneRows(from.format, int(i), from.height), rowBytes[i]);
    }
}

}  // namespace

std::string NameOf(YuvFormat format) { return av_get_pix_fmt_name(*velumo_frames::ScalePixelFormat(format)); }

int ChromaShift(YuvFormat format, int plane) {
    return plane == 0 ? 0 : av_pix_fmt_desc_get(*velumo_frames::ScalePixelFormat(format))->log2_chroma_h;
}

int PlaneRows(YuvFormat format, int plane, int height) {
    const int shift = ChromaShift(format, plane);
    return (height + (1 << shift) - 1) >> shift;
}

std::vector<int> RowBytes(YuvFormat format, int width) {
    int sizes[4];
    EXPECT_GE(av_image_fill_linesizes(sizes, *velumo_frames::ScalePixelFormat(format), width), 0);
    return {sizes, sizes + velumo_frames::PlaneCount(format)};
}

Planes::Planes(YuvFormat f, int w, int h, Colorimetry c, int padding, uint32_t seed)
    : format(f), width(w), height(h), colorimetry(c) {
    std::mt19937 random(seed);
    for (const int rowBytes : RowBytes(format, width)) {
        strides.push_back(rowBytes + padding);
        bytes.emplace_back(std::size_t(strides.back()) * PlaneRows(format, int(bytes.size()), height));
        for (uint8_t& byte : bytes.back()) byte = static_cast<uint8_t>(random());
    }
}

YuvFrame Planes::Frame() {
    YuvFrame frame{format, width, height, colorimetry, {}, {}};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        frame.planes[i] = bytes[i].data();
        frame.strides[i] = strides[i];
    }
    return frame;
}

std::optional<std::string> Planes::FirstDifference(const Planes& other) const {
    const std::vector<int> rowBytes = RowBytes(format, width);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int y = 0; y < PlaneRows(format, int(i), height); ++y) {
            const auto* a = &bytes[i][std::size_t(y) * strides[i]];
            const auto* b = &other.bytes[i][std::size_t(y) * other.strides[i]];
            if (!std::equal(a, a + rowBytes[i], b)) return "plane " + std::to_string(i) + ", row " + std::to_string(y);
        }
    }
    return std::nullopt;
}

Bgr::Bgr(int w, int h, int padding, uint8_t fill) : width(w), height(h), stride(w * 3 + padding) {
    bytes.assign(std::size_t(stride) * height, fill);
}

bool Bgr::SamePixels(const Bgr& other) const {
    for (int y = 0; y < height; ++y) {
        const auto* a = &bytes[std::size_t(y) * stride];
        if (!std::equal(a, a + width * 3, &other.bytes[std::size_t(y) * other.stride])) return false;
    }
    return true;
}

// Room for swscale: 64 bytes past every row and a row past the last.
Bgr WholeFrame::ToBgr(const Planes& from) const {
    Bgr roomy(shape_.width, shape_.height + 1, 64, 0);
    Planes source = Roomy(from);
    uint8_t* out[4] = {roomy.bytes.data()};
    const int outStrides[4] = {roomy.stride};
    Scale(true, Pointers(source).data(), Strides(source).data(), out, outStrides);
    Bgr result(shape_.width, shape_.height, 0, 0);
    CopyRows(roomy.bytes.data(), roomy.stride, result.bytes.data(), result.stride, shape_.height, shape_.width * 3);
    return result;
}

Planes WholeFrame::FromBgr(const Bgr& from, const Planes& into) const {
    Bgr source(shape_.width, shape_.height + 1, 64, 0);
    CopyRows(from.bytes.data(), from.stride, source.bytes.data(), source.stride, shape_.height, shape_.width * 3);
    Planes roomy = Roomy(into);
    const uint8_t* in[4] = {source.bytes.data()};
    const int inStrides[4] = {source.stride};
    Scale(false, in, inStrides, Pointers(roomy).data(), Strides(roomy).data());
    Planes result = into;
    CopyPixels(roomy, result);
    return result;
}

Planes WholeFrame::Roomy(const Planes& from) const {
    Planes roomy(shape_.format, shape_.width, shape_.height + 2, shape_.colorimetry, 64, 0);
    roomy.height = shape_.height;
    CopyPixels(from, roomy);
    return roomy;
}

// A frame of no rows has nothing to convert, and swscale takes none.
void WholeFrame::Scale(bool toBgr, const uint8_t* const* from, const int* fromStrides, uint8_t* const* to,
                       const int* toStrides) const {
    if (shape_.height == 0) return;
    const AVPixelFormat yuv = *velumo_frames::ScalePixelFormat(shape_.format);
    const AVPixelFormat source = toBgr ? yuv : AV_PIX_FMT_BGR24, destination = toBgr ? AV_PIX_FMT_BGR24 : yuv;
    SwsContext* context =
        sws_getContext(shape_.width, shape_.height, source, shape_.width, shape_.height, destination,
                       toBgr ? velumo_frames::kToBgrFlags : velumo_frames::kFromBgrFlags, nullptr, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    const int* table = sws_getCoefficients(*velumo_frames::ScaleColourSpace(shape_.colorimetry.matrix));
    const int yuvRange = shape_.colorimetry.fullRange;
    ASSERT_GE(sws_setColorspaceDetails(context, table, toBgr ? yuvRange : 1, table, toBgr ? 1 : yuvRange, 0, 1 << 16,
                                       1 << 16),
              0);
    EXPECT_EQ(sws_scale(context, from, fromStrides, 0, shape_.height, to, toStrides), shape_.height);
    sws_freeContext(context);
}

Planes PortraitFrame(YuvFormat format, int width, int height, Colorimetry colorimetry, int padding) {
    Bgr portrait(width, height, 0, 0);
    std::mt19937 random(width * 7 + height);
    std::uniform_int_distribution<int> red(150, 245), spread(-12, 12);
    for (std::size_t i = 0; i + 2 < portrait.bytes.size(); i += 3) {
        const int r = red(random);
        portrait.bytes[i] = static_cast<uint8_t>(r * 55 / 100 + spread(random));
        portrait.bytes[i + 1] = static_cast<uint8_t>(r * 70 / 100 + spread(random));
        portrait.bytes[i + 2] = static_cast<uint8_t>(r);
    }
    Planes frame(format, width, height, colorimetry, padding, 3);
    return WholeFrame(frame).FromBgr(portrait, frame);
}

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

}  // namespace velumo_frames_test
