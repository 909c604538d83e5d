// The OBS filter's retouch of frames at every width to 32 and every height
// to 32, in planes of exactly their size, as libobs allocates them: under
// the address sanitizer nothing may be read or written past them. RGB
// frames come out as the core retouches them, YUV frames as one conversion
// of the whole frame, the core's retouch and one conversion back, and
// frames with no rows pass unchanged, with a reason.
#include "frame_retouch.h"
#include "velumo_core.h"
#include "whole_frame.h"

#include <obs.h>

#include <gtest/gtest.h>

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

TEST(ObsFrameRetouch, NarrowRgbFramesAreTheCoresBytes) {
    struct Rgb {
        video_format format;
        velumo::PixelLayout layout;
    };
    const Rgb formats[] = {{VIDEO_FORMAT_BGRA, velumo::PixelLayout::Bgrx},
                           {VIDEO_FORMAT_BGRX, velumo::PixelLayout::Bgrx},
                           {VIDEO_FORMAT_RGBA, velumo::PixelLayout::Rgbx},
                           {VIDEO_FORMAT_BGR3, velumo::PixelLayout::Bgr}};
    velumo_obs::FrameRetoucher retoucher;
    for (const Rgb& rgb : formats) {
        for (uint32_t width = 1; width <= 32; ++width) {
            for (uint32_t height = 0; height <= 32; ++height) {
                SCOPED_TRACE(std::string(get_video_format_name(rgb.format)) + " " + std::to_string(width) + "x" +
                             std::to_string(height));
                std::vector<uint8_t> pixels = SkinPixels(width, height, rgb.layout);
                const std::vector<uint8_t> expected =
                    height == 0 ? pixels : CoreResult(pixels, width, height, rgb.layout);
                obs_source_frame frame{};
                frame.format = rgb.format;
                frame.width = width;
                frame.height = height;
                frame.data[0] = pixels.data();
                frame.linesize[0] = width * velumo::ChannelsOf(rgb.layout);
                EXPECT_EQ(retoucher.Retouch(frame, kSettings).has_value(), height == 0);
                EXPECT_TRUE(pixels == expected);
            }
        }
    }
}

TEST(ObsFrameRetouch, NarrowYuvFramesAreOneConversionTheCoresRetouchAndOneBack) {
    using velumo_frames::YuvFormat;
    struct Yuv {
        video_format format;
        YuvFormat frames;
    };
    const Yuv formats[] = {{VIDEO_FORMAT_NV12, YuvFormat::Nv12}, {VIDEO_FORMAT_I420, YuvFormat::I420},
                           {VIDEO_FORMAT_YUY2, YuvFormat::Yuy2}, {VIDEO_FORMAT_UYVY, YuvFormat::Uyvy},
                           {VIDEO_FORMAT_YVYU, YuvFormat::Yvyu}, {VIDEO_FORMAT_I422, YuvFormat::I422},
                           {VIDEO_FORMAT_I444, YuvFormat::I444}};
    velumo_obs::FrameRetoucher retoucher;
    for (const Yuv& yuv : formats) {
        for (int width = 1; width <= 32; ++width) {
            for (int height = 0; height <= 32; ++height) {
                SCOPED_TRACE(std::string(get_video_format_name(yuv.format)) + " " + std::to_string(width) + "x" +
                             std::to_string(height));
                velumo_frames_test::Planes planes = velumo_frames_test::PortraitFrame(
                    yuv.frames, width, height, {velumo_frames::Matrix::Bt709, false}, 0);
                const velumo_frames_test::Planes expected =
                    height == 0 ? planes : velumo_frames_test::ExpectedRetouch(planes, kSettings);
                obs_source_frame frame{};
                frame.format = yuv.format;
                frame.width = static_cast<uint32_t>(width);
                frame.height = static_cast<uint32_t>(height);
                for (std::size_t i = 0; i < planes.bytes.size(); ++i) {
                    frame.data[i] = planes.bytes[i].data();
                    frame.linesize[i] = static_cast<uint32_t>(planes.strides[i]);
                }
                ASSERT_TRUE(video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, yuv.format,
                                                                   frame.color_matrix, frame.color_range_min,
                                                                   frame.color_range_max));
                EXPECT_EQ(retoucher.Retouch(frame, kSettings).has_value(), height == 0);
                EXPECT_EQ(planes.FirstDifference(expected), std::nullopt);
            }
        }
    }
}

}  // namespace
