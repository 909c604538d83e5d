// The OBS filter's retouch of frames at every width to 32 and every height
// to 32, in planes of exactly their size, as libobs allocates them: under
// the address sanitizer nothing may be read or written past them. RGB
// frames come out as the core retouches them, YUV frames as one conversion
// of the whole frame, the core's retouch and one conversion back, and
// frames with no rows pass unchanged, with a reason. The face-aware mix of
// YUV frames is every byte's plain mix through the weight of its pixels.
#include "frame_retouch.h"
#include "velumo_core.h"
#include "whole_frame.h"
#include "yuv_face_mix.h"

#include <obs.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr velumo_obs::RetouchSettings kSettings{LevelDefaultSmooth, WhitenLogCurve, LevelDefaultWhiten, 1};

// Skin tones with noise, red above green above blue, in the layout's
// order: swapped channels would change what is skin.
std::vector<uint8_t> SkinPixels(uint32_t width, uint32_t height, velumo::PixelLayout layout) {
    const int channels = velumo::ChannelsOf(layout);
    const bool redFirst = layout == velumo::PixelLayout::Rgbx;
    std::vector<uint8_t> pixels(std::size_t{width} * height * channels);
    std::mt19937 random(width * 33 + height);
    std::uniform_int_distribution<int> red(150, 245), spread(-12, 12), any(0, 255);
    for (std::size_t at = 0; at < pixels.size(); at += channels) {
        const int r = red(random), g = r * 70 / 100 + spread(random), b = r * 55 / 100 + spread(random);
        pixels[at] = static_cast<uint8_t>(redFirst ? r : b);
        pixels[at + 1] = static_cast<uint8_t>(g);
        pixels[at + 2] = static_cast<uint8_t>(redFirst ? b : r);
        if (channels == 4) pixels[at + 3] = static_cast<uint8_t>(any(random));
    }
    return pixels;
}

std::vector<uint8_t> CoreResult(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                velumo::PixelLayout layout) {
    std::vector<uint8_t> result = pixels;
    const int32_t channels = velumo::ChannelsOf(layout);
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    const Raster source{w, h, w * channels, channels, DepthU8, const_cast<uint8_t*>(pixels.data()), 0};
    Raster destination{w, h, w * channels, channels, DepthU8, result.data(), 0};
    EXPECT_EQ(velumo::RetouchPixels(&source, &destination, layout, kSettings.smoothLevel, kSettings.whitenMethod,
                                    kSettings.whitenLevel, 1),
              StatusOk);
    return result;
}

struct Rgb {
    video_format format;
    velumo::PixelLayout layout;
};
constexpr Rgb kRgbFormats[] = {{VIDEO_FORMAT_BGRA, velumo::PixelLayout::Bgrx},
                               {VIDEO_FORMAT_BGRX, velumo::PixelLayout::Bgrx},
                               {VIDEO_FORMAT_RGBA, velumo::PixelLayout::Rgbx},
                               {VIDEO_FORMAT_BGR3, velumo::PixelLayout::Bgr}};

struct Yuv {
    video_format format;
    velumo_frames::YuvFormat frames;
};
using velumo_frames::YuvFormat;
constexpr Yuv kYuvFormats[] = {{VIDEO_FORMAT_NV12, YuvFormat::Nv12}, {VIDEO_FORMAT_I420, YuvFormat::I420},
                               {VIDEO_FORMAT_YUY2, YuvFormat::Yuy2}, {VIDEO_FORMAT_UYVY, YuvFormat::Uyvy},
                               {VIDEO_FORMAT_YVYU, YuvFormat::Yvyu}, {VIDEO_FORMAT_I422, YuvFormat::I422},
                               {VIDEO_FORMAT_I444, YuvFormat::I444}};

std::string FrameName(video_format format, uint32_t width, uint32_t height) {
    return std::string(get_video_format_name(format)) + " " + std::to_string(width) + "x" + std::to_string(height);
}

// An OBS frame over packed pixels.
obs_source_frame RgbFrameOver(const Rgb& rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels) {
    obs_source_frame frame{};
    frame.format = rgb.format;
    frame.width = width;
    frame.height = height;
    frame.data[0] = pixels.data();
    frame.linesize[0] = width * velumo::ChannelsOf(rgb.layout);
    return frame;
}

// An OBS frame over the planes.
obs_source_frame FrameOver(video_format format, velumo_frames_test::Planes& planes) {
    obs_source_frame frame{};
    frame.format = format;
    frame.width = static_cast<uint32_t>(planes.width);
    frame.height = static_cast<uint32_t>(planes.height);
    for (std::size_t i = 0; i < planes.bytes.size(); ++i) {
        frame.data[i] = planes.bytes[i].data();
        frame.linesize[i] = static_cast<uint32_t>(planes.strides[i]);
    }
    EXPECT_TRUE(video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, format, frame.color_matrix,
                                                       frame.color_range_min, frame.color_range_max));
    return frame;
}

TEST(ObsFrameRetouch, NarrowRgbFramesAreTheCoresBytes) {
    velumo_obs::FrameRetoucher retoucher;
    for (const Rgb& rgb : kRgbFormats) {
        for (uint32_t width = 1; width <= 32; ++width) {
            for (uint32_t height = 0; height <= 32; ++height) {
                SCOPED_TRACE(FrameName(rgb.format, width, height));
                std::vector<uint8_t> pixels = SkinPixels(width, height, rgb.layout);
                const std::vector<uint8_t> expected =
                    height == 0 ? pixels : CoreResult(pixels, width, height, rgb.layout);
                obs_source_frame frame = RgbFrameOver(rgb, width, height, pixels);
                EXPECT_EQ(retoucher.Retouch(frame, kSettings).has_value(), height == 0);
                EXPECT_TRUE(pixels == expected);
            }
        }
    }
}

TEST(ObsFrameRetouch, NarrowYuvFramesAreOneConversionTheCoresRetouchAndOneBack) {
    velumo_obs::FrameRetoucher retoucher;
    for (const Yuv& yuv : kYuvFormats) {
        for (int width = 1; width <= 32; ++width) {
            for (int height = 0; height <= 32; ++height) {
                SCOPED_TRACE(FrameName(yuv.format, width, height));
                velumo_frames_test::Planes planes = velumo_frames_test::PortraitFrame(
                    yuv.frames, width, height, {velumo_frames::Matrix::Bt709, false}, 0);
                const velumo_frames_test::Planes expected =
                    height == 0 ? planes : velumo_frames_test::ExpectedRetouch(planes, kSettings);
                obs_source_frame frame = FrameOver(yuv.format, planes);
                EXPECT_EQ(retoucher.Retouch(frame, kSettings).has_value(), height == 0);
                EXPECT_EQ(planes.FirstDifference(expected), std::nullopt);
            }
        }
    }
}

// Face-aware, frames too small to hold a face, in planes of exactly their
// size, searched on the helper thread at every frame: they pass unchanged,
// and nothing reads or writes past their planes or the filter's own.
TEST(ObsFrameRetouch, NarrowFaceAwareFramesWithoutAFacePassUnchanged) {
    velumo_obs::FrameRetoucher retoucher;
    for (const Yuv& yuv : kYuvFormats) {
        for (int width = 1; width <= 32; width += 3) {
            for (int height = 0; height <= 32; height += 4) {
                SCOPED_TRACE(FrameName(yuv.format, width, height));
                velumo_frames_test::Planes planes(yuv.frames, width, height, {velumo_frames::Matrix::Bt709, false}, 0,
                                                  uint32_t(width + height));
                const velumo_frames_test::Planes original = planes;
                obs_source_frame frame = FrameOver(yuv.format, planes);
                velumo_obs::FaceRequest faces{1};
                EXPECT_EQ(retoucher.Retouch(frame, kSettings, &faces).has_value(), height == 0);
                EXPECT_EQ(planes.FirstDifference(original), std::nullopt);
            }
        }
    }
    for (const Rgb& rgb : kRgbFormats) {
        for (uint32_t width = 1; width <= 32; width += 3) {
            for (uint32_t height = 0; height <= 32; height += 4) {
                SCOPED_TRACE(FrameName(rgb.format, width, height));
                std::vector<uint8_t> pixels = SkinPixels(width, height, rgb.layout);
                const std::vector<uint8_t> original = pixels;
                obs_source_frame frame = RgbFrameOver(rgb, width, height, pixels);
                velumo_obs::FaceRequest faces{1};
                EXPECT_EQ(retoucher.Retouch(frame, kSettings, &faces).has_value(), height == 0);
                EXPECT_TRUE(pixels == original);
            }
        }
    }
}

// The plain form of the YUV mix, from libav's description of the format:
// each component sample's pixels, the smallest of their tracked weights,
// and the rounded mix of the input's byte and the retouch's.
velumo_frames_test::Planes ReferenceMix(const velumo_frames_test::Planes& input,
                                        const velumo_frames_test::Planes& retouched,
                                        std::span<const faces::TrackedFace> tracked) {
    velumo_frames_test::Planes mixed = input;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*velumo_frames::ScalePixelFormat(input.format));
    for (int c = 0; c < descriptor->nb_components; ++c) {
        const AVComponentDescriptor& component = descriptor->comp[c];
        const int across = c == 0 ? 0 : descriptor->log2_chroma_w, down = c == 0 ? 0 : descriptor->log2_chroma_h;
        for (int row = 0; (row << down) < input.height; ++row) {
            for (int i = 0; (i << across) < input.width; ++i) {
                int weight = 255;
                for (int y = row << down; y < std::min((row + 1) << down, input.height); ++y) {
                    for (int x = i << across; x < std::min((i + 1) << across, input.width); ++x) {
                        weight = std::min<int>(weight, faces::TrackedWeightAt(tracked, x, y));
                    }
                }
                const std::size_t offset = std::size_t(component.offset) + std::size_t(i) * std::size_t(component.step);
                const std::size_t at = std::size_t(row) * std::size_t(input.strides[component.plane]) + offset;
                const std::size_t from = std::size_t(row) * std::size_t(retouched.strides[component.plane]) + offset;
                const int in = input.bytes[component.plane][at], ret = retouched.bytes[component.plane][from];
                mixed.bytes[component.plane][at] = static_cast<uint8_t>((in * (255 - weight) + ret * weight + 127) / 255);
            }
        }
    }
    return mixed;
}

// Faces of full strength (the face module's region plane) and fading ones
// (the weight pixel by pixel), boxes reaching past the edges, over frames
// of every format at narrow and odd sizes in planes of exactly their size.
TEST(ObsFrameRetouch, YuvFaceMixIsEveryBytesMixThroughItsPixelsWeights) {
    using faces::FaceBox;
    using faces::TrackedFace;
    const auto faceSets = [](int w, int h) {
        return std::vector<std::vector<TrackedFace>>{
            {},
            {{FaceBox{w / 4, h / 4, w / 2 + 1, h / 2 + 1}, 255}},
            {{FaceBox{-w / 3, h / 2, w / 2 + 1, h / 3 + 1}, 255}, {FaceBox{w / 2, -1, w / 3 + 1, h / 2 + 2}, 90}},
            {{FaceBox{0, 0, w, h}, 0}},
        };
    };
    for (const velumo_frames::YuvFormat format : velumo_frames_test::kFormats) {
        for (const int width : {1, 2, 3, 5, 8, 13, 32, 33}) {
            // The tallest in bands of rows on several threads.
            for (const int height : {1, 2, 3, 7, 16, 17, 75}) {
                for (const std::vector<TrackedFace>& tracked : faceSets(width, height)) {
                    const int32_t threads = height == 75 ? 4 : 1;
                    SCOPED_TRACE(velumo_frames_test::NameOf(format) + " " + std::to_string(width) + "x" +
                                 std::to_string(height) + ", " + std::to_string(tracked.size()) + " faces");
                    const velumo_frames::Colorimetry colorimetry{velumo_frames::Matrix::Bt709, false};
                    velumo_frames_test::Planes frame(format, width, height, colorimetry, 0, uint32_t(width * 40 + height));
                    velumo_frames_test::Planes retouched(format, width, height, colorimetry, 3, uint32_t(height * 40 + width));
                    const velumo_frames_test::Planes expected = ReferenceMix(frame, retouched, tracked);
                    ASSERT_EQ(velumo_obs::KeepYuvRetouchInFaces(retouched.Frame(), frame.Frame(), tracked, threads), StatusOk);
                    EXPECT_EQ(frame.FirstDifference(expected), std::nullopt);
                }
            }
        }
    }
}

TEST(ObsFrameRetouch, YuvFaceMixRefusesFacesTheRetouchRefuses) {
    velumo_frames_test::Planes frame(velumo_frames::YuvFormat::Nv12, 16, 16, {velumo_frames::Matrix::Bt709, false}, 0, 1);
    velumo_frames_test::Planes retouched = frame;
    for (uint8_t& byte : retouched.bytes[0]) byte = static_cast<uint8_t>(byte ^ 0x55);
    const velumo_frames_test::Planes original = frame;
    const std::vector<faces::TrackedFace> refused[] = {
        {{faces::FaceBox{2, 2, 8, 8}, 256}},   // a strength above 255
        {{faces::FaceBox{2, 2, 0, 8}, 255}},   // a box without area
        {{faces::FaceBox{20, 2, 4, 4}, 255}},  // a box beside the frame
    };
    for (const auto& tracked : refused) {
        EXPECT_EQ(velumo_obs::KeepYuvRetouchInFaces(retouched.Frame(), frame.Frame(), tracked, 1), StatusOutOfRange);
        EXPECT_EQ(frame.FirstDifference(original), std::nullopt);
    }
}

}  // namespace
