#include "clips/clip_formats.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace clips {

namespace {

using velumo_frames::Matrix;
using velumo_frames::YuvFormat;

struct PixelPair {
    AVPixelFormat av;
    FrameLayout layout;
};

constexpr std::array kPixelFormats{
    PixelPair{AV_PIX_FMT_YUV420P, {YuvFormat::I420, false}},  PixelPair{AV_PIX_FMT_YUVJ420P, {YuvFormat::I420, true}},
    PixelPair{AV_PIX_FMT_YUV422P, {YuvFormat::I422, false}},  PixelPair{AV_PIX_FMT_YUVJ422P, {YuvFormat::I422, true}},
    PixelPair{AV_PIX_FMT_YUV444P, {YuvFormat::I444, false}},  PixelPair{AV_PIX_FMT_YUVJ444P, {YuvFormat::I444, true}},
    PixelPair{AV_PIX_FMT_NV12, {YuvFormat::Nv12, false}},     PixelPair{AV_PIX_FMT_YUYV422, {YuvFormat::Yuy2, false}},
    PixelPair{AV_PIX_FMT_UYVY422, {YuvFormat::Uyvy, false}},  PixelPair{AV_PIX_FMT_YVYU422, {YuvFormat::Yvyu, false}},
};

struct MatrixPair {
    AVColorSpace av;
    Matrix matrix;
};

constexpr std::array kMatrices{
    MatrixPair{AVCOL_SPC_BT709, Matrix::Bt709},          MatrixPair{AVCOL_SPC_BT470BG, Matrix::Bt601},
    MatrixPair{AVCOL_SPC_SMPTE170M, Matrix::Bt601},      MatrixPair{AVCOL_SPC_BT2020_NCL, Matrix::Bt2020},
    MatrixPair{AVCOL_SPC_BT2020_CL, Matrix::Bt2020},     MatrixPair{AVCOL_SPC_SMPTE240M, Matrix::Smpte240m},
    MatrixPair{AVCOL_SPC_FCC, Matrix::Fcc},
};

// The encoders of the codecs that a clip keeps, and the names they go by.
struct EncoderName {
    AVCodecID codec;
    const char* alias;
    const char* encoder;
};

constexpr std::array kEncoders{
    EncoderName{AV_CODEC_ID_H264, "h264", "libx264"},     EncoderName{AV_CODEC_ID_HEVC, "hevc", "libx265"},
    EncoderName{AV_CODEC_ID_VP9, "vp9", "libvpx-vp9"},    EncoderName{AV_CODEC_ID_AV1, "av1", "libsvtav1"},
    EncoderName{AV_CODEC_ID_FFV1, "ffv1", "ffv1"},
};

constexpr std::array kFallbacks{"libx264", "libvpx-vp9", "ffv1"};

bool ContainerTakes(const AVOutputFormat& container, AVCodecID codec) {
    // A muxer that keeps no list of the codecs it takes (MPEG-TS) is tried.
    return avformat_query_codec(&container, codec, FF_COMPLIANCE_NORMAL) != 0;
}

const AVCodec* NamedEncoder(const std::string& name) {
    for (const EncoderName& known : kEncoders) {
        if (name == known.alias) return avcodec_find_encoder_by_name(known.encoder);
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
    return encoder != nullptr && encoder->type == AVMEDIA_TYPE_VIDEO ? encoder : nullptr;
}

const AVCodec* EncoderOf(AVCodecID codec) {
    for (const EncoderName& known : kEncoders) {
        if (known.codec == codec) return avcodec_find_encoder_by_name(known.encoder);
    }
    return nullptr;
}

}  // namespace

std::optional<FrameLayout> LayoutOf(AVPixelFormat format) {
    for (const PixelPair& pair : kPixelFormats) {
        if (pair.av == format) return pair.layout;
    }
    return std::nullopt;
}

velumo_frames::Colorimetry ColorimetryOf(const AVFrame& frame, const FrameLayout& layout) {
    const auto named = std::find_if(kMatrices.begin(), kMatrices.end(),
                                    [&](const MatrixPair& pair) { return pair.av == frame.colorspace; });
    const Matrix matrix = named != kMatrices.end()          ? named->matrix
                          : std::max(frame.width, frame.height) > 720 ? Matrix::Bt709
                                                                      : Matrix::Bt601;
    return {matrix, layout.alwaysFullRange || frame.color_range == AVCOL_RANGE_JPEG};
}

velumo_frames::YuvFrame FrameOf(const AVFrame& frame, const FrameLayout& layout) {
    velumo_frames::YuvFrame described{layout.format, frame.width, frame.height, ColorimetryOf(frame, layout), {}, {}};
    for (int plane = 0; plane < velumo_frames::PlaneCount(layout.format); ++plane) {
        described.planes[plane] = frame.data[plane];
        described.strides[plane] = frame.linesize[plane];
    }
    return described;
}

const AVCodec* ChooseEncoder(const std::optional<std::string>& asked, AVCodecID input,
                             const AVOutputFormat& container, std::string& reason) {
    const AVCodec* encoder = nullptr;
    if (asked) {
        encoder = NamedEncoder(*asked);
        if (encoder == nullptr) reason = "there is no video encoder named " + *asked;
    } else {
        encoder = EncoderOf(input);
        if (encoder == nullptr || !ContainerTakes(container, encoder->id)) {
            const auto fallback = std::find_if(kFallbacks.begin(), kFallbacks.end(), [&](const char* name) {
                const AVCodec* found = avcodec_find_encoder_by_name(name);
                return found != nullptr && ContainerTakes(container, found->id);
            });
            encoder = fallback != kFallbacks.end() ? avcodec_find_encoder_by_name(*fallback) : nullptr;
            if (encoder == nullptr) reason = std::string("no encoder at hand makes video that ") + container.name + " holds";
        }
    }
    if (encoder != nullptr && !ContainerTakes(container, encoder->id)) {
        reason = std::string("the container ") + container.name + " cannot hold " + encoder->name + " video";
        return nullptr;
    }
    return encoder;
}

bool NeedsEvenChroma(const AVCodec& encoder) {
    static constexpr std::array<std::string_view, 3> kEvenOnly{"libx264", "libx265", "libsvtav1"};
    return std::find(kEvenOnly.begin(), kEvenOnly.end(), encoder.name) != kEvenOnly.end();
}

bool HasOddChroma(YuvFormat format, int width, int height) {
    const bool halfHeight = format == YuvFormat::I420 || format == YuvFormat::Nv12;
    return (format != YuvFormat::I444 && width % 2 != 0) || (halfHeight && height % 2 != 0);
}

std::string ErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace clips
