// The GStreamer element velumo driven through GstHarness, and once through
// gst-launch-1.0: every frame must carry the core's bytes for the same
// picture, whatever the format, stride, settings or thread count.
#include "bus_error.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "sample_portrait.h"
#include "velumo_core.h"
#include "whole_frame.h"

#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using velumo::PixelLayout;

// A frame in memory: rows of `stride` bytes, the tail of each row included.
struct Frame {
    int32_t width = 0, height = 0, stride = 0, channels = 0;
    std::vector<uint8_t> bytes;

    Raster AsRaster() {
        return Raster{width, height, stride, channels, DepthU8, bytes.data(), 0};
    }
    // The pixel bytes alone, row after row.
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> pixels;
        const auto rowBytes = static_cast<std::size_t>(width) * channels;
        for (int32_t y = 0; y < height; ++y) {
            const auto row = bytes.begin() + static_cast<std::ptrdiff_t>(y) * stride;
            pixels.insert(pixels.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
        }
        return pixels;
    }
};

struct Format {
    const char* name;
    GstVideoFormat format;
    PixelLayout layout;
};

constexpr Format kFormats[] = {
    {"BGR", GST_VIDEO_FORMAT_BGR, PixelLayout::Bgr},
    {"RGB", GST_VIDEO_FORMAT_RGB, PixelLayout::Rgb},
    {"BGRx", GST_VIDEO_FORMAT_BGRx, PixelLayout::Bgrx},
    {"BGRA", GST_VIDEO_FORMAT_BGRA, PixelLayout::Bgrx},
    {"RGBx", GST_VIDEO_FORMAT_RGBx, PixelLayout::Rgbx},
    {"RGBA", GST_VIDEO_FORMAT_RGBA, PixelLayout::Rgbx},
};

bool RedFirst(PixelLayout layout) {
    return layout == PixelLayout::Rgb || layout == PixelLayout::Rgbx;
}

// Skin tones with noise, red above green above blue, so that swapped
// channels change the skin mask; random fourth bytes and row tails.
Frame SkinNoise(int32_t width, int32_t height, PixelLayout layout, int32_t extraStride,
                uint32_t seed) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = velumo::ChannelsOf(layout);
    frame.stride = (width * frame.channels + 3) / 4 * 4 + extraStride;
    frame.bytes.resize(static_cast<std::size_t>(frame.stride) * height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255), red(150, 245), spread(-12, 12);
    for (auto& value : frame.bytes) value = static_cast<uint8_t>(byte(random));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = frame.bytes.data() + static_cast<std::ptrdiff_t>(y) * frame.stride +
                             x * frame.channels;
            const int r = red(random);
            const int g = r * 70 / 100 + spread(random), b = r * 55 / 100 + spread(random);
            pixel[0] = static_cast<uint8_t>(RedFirst(layout) ? r : b);
            pixel[1] = static_cast<uint8_t>(g);
            pixel[2] = static_cast<uint8_t>(RedFirst(layout) ? b : r);
        }
    }
    return frame;
}

struct Settings {
    int32_t smooth = LevelDefaultSmooth, method = WhitenLogCurve, whiten = LevelDefaultWhiten;
};

// What the core makes of the frame, on this thread alone.
Frame CoreResult(Frame source, PixelLayout layout, Settings settings = {}) {
    Frame result = source;
    Raster in = source.AsRaster(), out = result.AsRaster();
    EXPECT_EQ(velumo::RetouchPixels(&in, &out, layout, settings.smooth, settings.method,
                                    settings.whiten, 1),
              StatusOk);
    return result;
}

std::size_t DifferingBytes(const Frame& a, const Frame& b) {
    const std::vector<uint8_t> first = a.Pixels(), second = b.Pixels();
    if (first.size() != second.size()) return std::max(first.size(), second.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i];
    return differing;
}

std::string CapsOf(const char* format, int32_t width, int32_t height) {
    return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=30/1";
}

// The sample portrait less its last column, an odd width, in GStreamer's
// BGR layout: rows padded to 4 bytes, top row first.
Frame OddWidthPortrait() {
    const BgrPicture portrait = SamplePortrait();
    Frame frame;
    frame.width = portrait.width - 1;
    frame.height = portrait.height;
    frame.channels = 3;
    frame.stride = (frame.width * 3 + 3) / 4 * 4;
    frame.bytes.resize(static_cast<std::size_t>(frame.stride) * frame.height);
    for (int32_t y = 0; y < frame.height; ++y) {
        const auto row = portrait.bytes.begin() + static_cast<std::ptrdiff_t>(y) * portrait.stride;
        std::copy(row, row + frame.width * 3, frame.bytes.begin() + y * frame.stride);
    }
    return frame;
}

// A buffer over a copy of the frame whose video meta gives its stride.
GstBuffer* BufferOf(const Frame& frame, GstVideoFormat format) {
    GstBuffer* buffer = gst_buffer_new_memdup(frame.bytes.data(), frame.bytes.size());
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {frame.stride};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format,
                                   static_cast<guint>(frame.width),
                                   static_cast<guint>(frame.height), 1, offsets, strides);
    return buffer;
}

// The frame of an output buffer, mapped through the caps on the element's
// source pad.
Frame FrameOf(GstHarness* harness, GstBuffer* buffer) {
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    GstVideoFrame mapped;
    Frame frame;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
        ADD_FAILURE() << "the output buffer cannot be mapped";
        return frame;
    }
    frame.width = GST_VIDEO_FRAME_WIDTH(&mapped);
    frame.height = GST_VIDEO_FRAME_HEIGHT(&mapped);
    frame.stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
    frame.channels = GST_VIDEO_FRAME_COMP_PSTRIDE(&mapped, 0);
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    frame.bytes.assign(data, data + static_cast<std::ptrdiff_t>(frame.stride) * frame.height);
    gst_video_frame_unmap(&mapped);
    return frame;
}

class GStreamerElement : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    void SetUp() override {
        GstElementFactory* factory = gst_element_factory_find("velumo");
        ASSERT_NE(factory, nullptr) << "GST_PLUGIN_PATH must name the build's plug-in folder";
        GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
        const std::string file = gst_plugin_get_filename(plugin);
        gst_object_unref(plugin);
        gst_object_unref(factory);
        ASSERT_EQ(file, VELUMO_GST_PLUGIN_FILE) << "another velumo plug-in was found first";
    }

    void TearDown() override {
        for (GstHarness* harness : harnesses_) gst_harness_teardown(harness);
    }

    // Frames from a source that is not live, unless asked.
    GstHarness* Start(const char* format, int32_t width, int32_t height, bool live = false) {
        GstHarness* harness = gst_harness_new("velumo");
        harnesses_.push_back(harness);
        gst_harness_set_live(harness, live);
        gst_harness_set_src_caps_str(harness, CapsOf(format, width, height).c_str());
        return harness;
    }

    // Pushes one frame and returns the frame that comes out.
    static Frame Retouch(GstHarness* harness, const Frame& frame, GstVideoFormat format) {
        EXPECT_EQ(gst_harness_push(harness, BufferOf(frame, format)), GST_FLOW_OK);
        GstBuffer* buffer = gst_harness_pull(harness);
        if (buffer == nullptr) {
            ADD_FAILURE() << "no frame came out";
            return {};
        }
        Frame out = FrameOf(harness, buffer);
        gst_buffer_unref(buffer);
        return out;
    }

    std::vector<GstHarness*> harnesses_;
};

// Odd widths and heights, padded strides beyond GStreamer's own, every
// format of the caps: the core's bytes, the fourth byte kept.
TEST_F(GStreamerElement, EveryFormatGivesTheCoresBytes) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const Frame source = SkinNoise(641, 359, format.layout, 36, 7);
        const Frame out = Retouch(Start(format.name, 641, 359), source, format.format);
        EXPECT_EQ(DifferingBytes(out, CoreResult(source, format.layout)), 0u);
        if (velumo::ChannelsOf(format.layout) == 4) {
            const std::vector<uint8_t> in = source.Pixels(), made = out.Pixels();
            std::size_t changedFourth = 0;
            for (std::size_t i = 3; i < made.size(); i += 4) changedFourth += made[i] != in[i];
            EXPECT_EQ(changedFourth, 0u);
        }
    }
}

// Each property set between two frames shapes the second one.
TEST_F(GStreamerElement, PropertyChangedWhilePlayingShapesTheNextFrame) {
    struct Change {
        const char* property;
        const char* value;
        Settings settings;
    };
    const Change changes[] = {
        {"smooth-level", "2", {2, WhitenLogCurve, LevelDefaultWhiten}},
        {"whiten-level", "10", {LevelDefaultSmooth, WhitenLogCurve, 10}},
        {"whiten-method", "balance", {LevelDefaultSmooth, WhitenColourBalance, LevelDefaultWhiten}},
    };
    const Frame source = SkinNoise(320, 181, PixelLayout::Bgrx, 0, 11);
    const Frame before = CoreResult(source, PixelLayout::Bgrx);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.property);
        GstHarness* harness = Start("BGRx", 320, 181);
        EXPECT_EQ(DifferingBytes(Retouch(harness, source, GST_VIDEO_FORMAT_BGRx), before), 0u);
        gst_util_set_object_arg(G_OBJECT(harness->element), change.property, change.value);
        const Frame after = Retouch(harness, source, GST_VIDEO_FORMAT_BGRx);
        EXPECT_NE(DifferingBytes(after, before), 0u);
        EXPECT_EQ(DifferingBytes(after, CoreResult(source, PixelLayout::Bgrx, change.settings)), 0u);
    }
}

// Hosts may set every property before every frame: the value it already
// has changes nothing and notifies no one; a new value notifies once.
TEST_F(GStreamerElement, SettingAPropertyToItsValueNotifiesNoOne) {
    struct Setting {
        const char* property;
        const char* current;
        const char* other;
    };
    const Setting settings[] = {
        {"smooth-level", "8", "3"},
        {"whiten-level", "5", "7"},
        {"whiten-method", "log", "balance"},
        {"threads", "0", "2"},
    };
    GstElement* element = gst_element_factory_make("velumo", nullptr);
    ASSERT_NE(element, nullptr);
    int notified = 0;
    g_signal_connect(element, "notify",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &notified);
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.property);
        gst_util_set_object_arg(G_OBJECT(element), setting.property, setting.current);
        EXPECT_EQ(notified, 0);
        gst_util_set_object_arg(G_OBJECT(element), setting.property, setting.other);
        EXPECT_EQ(notified, 1);
        notified = 0;
    }
    gst_object_unref(element);
}

// Two instances in one process, one thread and several, side by side.
TEST_F(GStreamerElement, InstancesWithDifferentThreadCountsAgree) {
    const Frame source = SkinNoise(1280, 720, PixelLayout::Bgr, 0, 5);
    GstHarness* single = Start("BGR", 1280, 720);
    GstHarness* several = Start("BGR", 1280, 720);
    g_object_set(single->element, "threads", 1, nullptr);
    g_object_set(several->element, "threads", 4, nullptr);
    const Frame expected = CoreResult(source, PixelLayout::Bgr);
    EXPECT_EQ(DifferingBytes(Retouch(single, source, GST_VIDEO_FORMAT_BGR), expected), 0u);
    EXPECT_EQ(DifferingBytes(Retouch(several, source, GST_VIDEO_FORMAT_BGR), expected), 0u);
}

// ---- YUV frames ----------------------------------------------------------

using velumo_frames::Matrix;
using velumo_frames::YuvFormat;
using velumo_frames_test::Planes;

struct YuvCapsFormat {
    const char* name;
    GstVideoFormat format;
    YuvFormat frames;
};

constexpr YuvCapsFormat kYuvFormats[] = {
    {"I420", GST_VIDEO_FORMAT_I420, YuvFormat::I420}, {"YV12", GST_VIDEO_FORMAT_YV12, YuvFormat::I420},
    {"NV12", GST_VIDEO_FORMAT_NV12, YuvFormat::Nv12}, {"YUY2", GST_VIDEO_FORMAT_YUY2, YuvFormat::Yuy2},
    {"UYVY", GST_VIDEO_FORMAT_UYVY, YuvFormat::Uyvy},
};

// Every matrix that caps can name, as "range:matrix:transfer:primaries";
// a range left unknown is video's limited one.
struct CapsColorimetry {
    const char* caps;
    velumo_frames::Colorimetry colorimetry;
};

constexpr CapsColorimetry kColorimetries[] = {
    {"2:4:5:4", {Matrix::Bt601, false}},     {"1:4:5:4", {Matrix::Bt601, true}},
    {"2:3:5:1", {Matrix::Bt709, false}},     {"1:3:5:1", {Matrix::Bt709, true}},
    {"2:6:5:7", {Matrix::Bt2020, false}},    {"1:6:5:7", {Matrix::Bt2020, true}},
    {"2:5:5:5", {Matrix::Smpte240m, false}}, {"1:5:5:5", {Matrix::Smpte240m, true}},
    {"2:2:5:2", {Matrix::Fcc, false}},       {"1:2:5:2", {Matrix::Fcc, true}},
    {"0:3:5:1", {Matrix::Bt709, false}},
};

// A buffer over the frame's planes, in GStreamer's order of them (YV12
// keeps V before U), whose video meta gives their offsets and strides.
GstBuffer* BufferOfYuv(const Planes& frame, GstVideoFormat format) {
    const GstVideoFormatInfo* info = gst_video_format_get_info(format);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
    gint strides[GST_VIDEO_MAX_PLANES] = {0};
    std::vector<uint8_t> bytes;
    for (guint plane = 0; plane < GST_VIDEO_FORMAT_INFO_N_PLANES(info); ++plane) {
        // The frame's plane p holds component p.
        guint held = 0;
        while (GST_VIDEO_FORMAT_INFO_PLANE(info, held) != plane) ++held;
        offsets[plane] = bytes.size();
        strides[plane] = frame.strides[held];
        bytes.insert(bytes.end(), frame.bytes[held].begin(), frame.bytes[held].end());
    }
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, static_cast<guint>(frame.width),
                                   static_cast<guint>(frame.height), GST_VIDEO_FORMAT_INFO_N_PLANES(info), offsets,
                                   strides);
    return buffer;
}

// An output buffer's planes in the frame's order, as the caps on the
// element's source pad map them.
Planes PlanesOf(GstHarness* harness, GstBuffer* buffer, const Planes& shape) {
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    GstVideoInfo info;
    EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    Planes planes = shape;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
        ADD_FAILURE() << "the output buffer cannot be mapped";
        return planes;
    }
    for (std::size_t i = 0; i < planes.bytes.size(); ++i) {
        const guint plane = GST_VIDEO_FRAME_COMP_PLANE(&mapped, i);
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, plane));
        planes.strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, plane);
        const int rows = velumo_frames_test::PlaneRows(shape.format, static_cast<int>(i), shape.height);
        planes.bytes[i].assign(data, data + std::ptrdiff_t{planes.strides[i]} * (rows - 1) +
                                         velumo_frames_test::RowBytes(shape.format, shape.width)[i]);
    }
    gst_video_frame_unmap(&mapped);
    return planes;
}

// Pushes a YUV frame: where the frame that comes out first differs from
// `expected`, or nothing.
std::optional<std::string> DifferenceOfOutput(GstHarness* harness, const Planes& source, GstVideoFormat format,
                                              const Planes& expected) {
    if (gst_harness_push(harness, BufferOfYuv(source, format)) != GST_FLOW_OK) return "the frame was refused";
    GstBuffer* out = gst_harness_pull(harness);
    if (out == nullptr) return "no frame came out";
    std::optional<std::string> difference = PlanesOf(harness, out, source).FirstDifference(expected);
    gst_buffer_unref(out);
    return difference;
}

// Every YUV format of the caps, every matrix and both ranges, at an odd
// size with strides padded beyond GStreamer's own: one conversion of the
// whole frame, the core's retouch and one conversion back, whatever the
// threads.
TEST_F(GStreamerElement, YuvFramesGiveOneConversionTheCoresRetouchAndOneConversionBack) {
    for (const YuvCapsFormat& format : kYuvFormats) {
        for (const CapsColorimetry& colorimetry : kColorimetries) {
            SCOPED_TRACE(std::string(format.name) + " colorimetry " + colorimetry.caps);
            constexpr int32_t kWidth = 161, kHeight = 93;
            const Planes source =
                velumo_frames_test::PortraitFrame(format.frames, kWidth, kHeight, colorimetry.colorimetry, 36);
            const velumo_frames::RetouchLevels levels{LevelDefaultSmooth, WhitenLogCurve, LevelDefaultWhiten, 3};
            const Planes expected = velumo_frames_test::ExpectedRetouch(source, levels);
            GstHarness* harness = gst_harness_new("velumo");
            harnesses_.push_back(harness);
            g_object_set(harness->element, "threads", levels.threads, nullptr);
            gst_harness_set_src_caps_str(harness, (CapsOf(format.name, kWidth, kHeight) + ",colorimetry=" +
                                                   colorimetry.caps)
                                                      .c_str());
            EXPECT_EQ(DifferenceOfOutput(harness, source, format.format, expected), std::nullopt);
        }
    }
}

// Formats outside the caps are refused when the caps arrive.
TEST_F(GStreamerElement, OtherFormatsAreRefusedAtNegotiation) {
    for (const char* format : {"GRAY8", "ARGB", "xBGR", "RGB16", "AYUV", "NV21", "Y42B", "P010_10LE"}) {
        SCOPED_TRACE(format);
        GstHarness* harness = Start(format, 64, 48);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64 * 48 * 4, nullptr);
        EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_NOT_NEGOTIATED);
    }
}

// Buffers that do not hold the frame their caps or video meta describe:
// rows that overlap or run past the buffer, a buffer shorter than a frame,
// a plane that starts past the buffer. Each is an error on the bus, and no
// buffer is passed on, retouched or not.
TEST_F(GStreamerElement, FrameWhoseBufferDoesNotHoldItsRowsIsAnErrorOnTheBus) {
    struct Malformed {
        const char* what;
        bool meta;
        gsize offset;
        int32_t stride;
        std::size_t bytes;
    };
    constexpr int32_t kRowBytes = 641 * 3;
    constexpr std::size_t kFrameBytes = std::size_t{(kRowBytes + 3) / 4 * 4} * 359;
    const Malformed frames[] = {
        {"rows on top of each other", true, 0, 0, std::size_t{kRowBytes} * 359},
        {"rows shorter than the pixels", true, 0, kRowBytes - 3, std::size_t{kRowBytes} * 359},
        {"a buffer one byte short", true, 0, kRowBytes, std::size_t{kRowBytes} * 359 - 1},
        {"a short buffer and no meta", false, 0, 0, 100},
        {"a buffer one byte short and no meta", false, 0, 0, kFrameBytes - 1},
        {"a plane that starts past the buffer", true, std::size_t{kRowBytes} * 360, kRowBytes,
         std::size_t{kRowBytes} * 359},
    };
    for (const Malformed& frame : frames) {
        SCOPED_TRACE(frame.what);
        GstHarness* harness = Start("BGR", 641, 359);
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(harness->element, bus);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame.bytes, nullptr);
        gst_buffer_memset(buffer, 0, 0x80, frame.bytes);
        if (frame.meta) {
            gsize offsets[GST_VIDEO_MAX_PLANES] = {frame.offset};
            gint strides[GST_VIDEO_MAX_PLANES] = {frame.stride};
            gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_BGR,
                                           641, 359, 1, offsets, strides);
        }
        EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_ERROR);
        EXPECT_EQ(gst_harness_try_pull(harness), nullptr);
        ExpectErrorOnTheBus(bus, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT);
        EXPECT_EQ(gst_element_set_state(harness->element, GST_STATE_NULL),
                  GST_STATE_CHANGE_SUCCESS);
        gst_element_set_bus(harness->element, nullptr);
        gst_object_unref(bus);
    }
}

// A YUV frame whose video meta puts the rows of its chroma plane past the
// buffer: the same error, whichever plane it is.
TEST_F(GStreamerElement, YuvPlaneRunningPastTheBufferIsAnErrorOnTheBus) {
    GstHarness* harness = Start("NV12", 64, 48);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    constexpr gsize kBytes = 64 * 48 * 3 / 2;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kBytes, nullptr);
    gst_buffer_memset(buffer, 0, 0x80, kBytes);
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, 64 * 48 + 64};
    gint strides[GST_VIDEO_MAX_PLANES] = {64, 64};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, 64, 48, 2, offsets,
                                   strides);
    EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_ERROR);
    EXPECT_EQ(gst_harness_try_pull(harness), nullptr);
    ExpectErrorOnTheBus(bus, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT);
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
}

// A file source straight into caps gives a byte segment, which carries no
// stream time: frames in it are retouched with no critical logged.
TEST_F(GStreamerElement, FramesOfAByteSegmentLogNoCritical) {
    const guint handler = g_log_set_handler(
        "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
            ADD_FAILURE() << message;
        },
        nullptr);
    GstHarness* harness = Start("BGR", 64, 48);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    ASSERT_TRUE(gst_harness_push_event(harness, gst_event_new_segment(&segment)));
    const Frame source = SkinNoise(64, 48, PixelLayout::Bgr, 0, 3);
    for (GstClockTime frame = 0; frame < 3; ++frame) {
        GstBuffer* buffer = BufferOf(source, GST_VIDEO_FORMAT_BGR);
        GST_BUFFER_PTS(buffer) = frame * GST_SECOND / 30;
        ASSERT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(DifferingBytes(FrameOf(harness, out), CoreResult(source, PixelLayout::Bgr)), 0u);
        gst_buffer_unref(out);
    }
    g_log_remove_handler("GStreamer", handler);
}

// The messages of the element's log category at INFO and above, gathered
// while an instance lives.
class ElementLog {
public:
    ElementLog() {
        gst_debug_set_threshold_for_name("velumo", GST_LEVEL_INFO);
        gst_debug_add_log_function(&ElementLog::Gather, this, nullptr);
    }
    ~ElementLog() {
        gst_debug_remove_log_function_by_data(this);
        gst_debug_set_threshold_for_name("velumo", GST_LEVEL_NONE);
    }
    bool Holds(const std::string& text) const {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    static void Gather(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                       GObject*, GstDebugMessage* message, gpointer self) {
        if (level <= GST_LEVEL_INFO && std::string(gst_debug_category_get_name(category)) == "velumo") {
            static_cast<ElementLog*>(self)->lines_.push_back(gst_debug_message_get(message));
        }
    }
    std::vector<std::string> lines_;
};

// face-aware=true on the portrait: the face module's result for the boxes
// its detector finds on a 640-pixel copy, on the first frame and on the
// next search's; in it, the input's bytes away from the face and the
// default retouch's in the middle of the face.
// The face module's result for the portrait's one face, as a 640-pixel
// copy shows it.
Frame FaceAwareResult(Frame source, faces::FaceBox& face) {
    Raster in = source.AsRaster();
    std::vector<faces::FaceBox> boxes;
    EXPECT_EQ(faces::FindFaces(&in, PixelLayout::Bgr, faces::kVideoLongSide, boxes), StatusOk);
    EXPECT_EQ(boxes.size(), 1u);
    face = boxes.empty() ? faces::FaceBox{} : boxes[0];
    Frame expected = CoreResult(source, PixelLayout::Bgr);
    Raster out = expected.AsRaster();
    EXPECT_EQ(faces::KeepRetouchInFaces(&in, &out, PixelLayout::Bgr, boxes), StatusOk);
    return expected;
}

TEST_F(GStreamerElement, FaceAwareKeepsTheRetouchToTheFace) {
    const Frame source = OddWidthPortrait();
    faces::FaceBox face;
    const Frame expected = FaceAwareResult(source, face);
    const Frame retouched = CoreResult(source, PixelLayout::Bgr);

    GstHarness* harness = Start("BGR", source.width, source.height);
    g_object_set(harness->element, "face-aware", TRUE, "face-interval", 3, nullptr);
    Frame made;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        made = Retouch(harness, source, GST_VIDEO_FORMAT_BGR);
        ASSERT_EQ(DifferingBytes(made, expected), 0u);
    }
    const auto at = [](const Frame& frame, int32_t x, int32_t y) {
        return frame.bytes.data() + std::size_t(y) * frame.stride + std::size_t(x) * 3;
    };
    // Outside the box widened by half its width each side and reaching from
    // half its height above to one and a half below: the input; inside its
    // middle half: the retouch.
    std::size_t away = 0, inFace = 0;
    for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x) {
            const int64_t cx = 2 * x + 1, cy = 2 * y + 1;
            const bool outside = cx < 2 * face.x - face.width || cx > 2 * face.x + 3 * face.width ||
                                 cy < 2 * face.y - face.height || cy > 2 * face.y + 5 * face.height;
            const bool middle = 4 * cx >= 8 * face.x + 2 * face.width && 4 * cx <= 8 * face.x + 6 * face.width &&
                                4 * cy >= 8 * face.y + 2 * face.height && 4 * cy <= 8 * face.y + 6 * face.height;
            if (outside) {
                ASSERT_TRUE(std::equal(at(made, x, y), at(made, x, y) + 3, at(source, x, y))) << x << "," << y;
            }
            if (middle) {
                ASSERT_TRUE(std::equal(at(made, x, y), at(made, x, y) + 3, at(retouched, x, y))) << x << "," << y;
            }
            away += outside;
            inFace += middle;
        }
    }
    EXPECT_GT(away, 0u);
    EXPECT_GT(inFace, 0u);
    EXPECT_GT(DifferingBytes(made, source), 0u);
    EXPECT_GT(DifferingBytes(made, retouched), 0u);
}

// Behind a live source no frame waits for a search: the first frame, with
// no face known yet, passes unchanged, and the face found on the helper
// thread reaches a later frame with the same bytes as in step.
TEST_F(GStreamerElement, FaceAwareBehindALiveSourceSearchesOnAHelperThread) {
    const Frame source = OddWidthPortrait();
    faces::FaceBox face;
    const Frame expected = FaceAwareResult(source, face);
    GstHarness* harness = Start("BGR", source.width, source.height, true);
    g_object_set(harness->element, "face-aware", TRUE, "face-interval", 1, nullptr);
    Frame made = Retouch(harness, source, GST_VIDEO_FORMAT_BGR);
    EXPECT_EQ(DifferingBytes(made, source), 0u);
    // The search takes tens of milliseconds; ten seconds is a hang.
    for (int frame = 0; frame < 1000 && DifferingBytes(made, expected) != 0; ++frame) {
        g_usleep(10000);
        made = Retouch(harness, source, GST_VIDEO_FORMAT_BGR);
    }
    EXPECT_EQ(DifferingBytes(made, expected), 0u);
}

// The sample portrait converted into a YUV format.
Planes PortraitInYuv(YuvFormat format, velumo_frames::Colorimetry colorimetry, int padding) {
    const Frame portrait = OddWidthPortrait();
    velumo_frames_test::Bgr bgr(portrait.width, portrait.height, 0, 0);
    for (int32_t y = 0; y < portrait.height; ++y) {
        std::copy_n(portrait.bytes.begin() + std::ptrdiff_t{y} * portrait.stride, portrait.width * 3,
                    bgr.bytes.begin() + std::ptrdiff_t{y} * bgr.stride);
    }
    Planes frame(format, portrait.width, portrait.height, colorimetry, padding, 9);
    return velumo_frames_test::WholeFrame(frame).FromBgr(bgr, frame);
}

// What face-aware makes of a YUV frame: one conversion of the whole frame,
// the face module's result on it for the faces its 640-pixel copy shows,
// and one conversion back.
Planes FaceAwareYuvResult(const Planes& source) {
    const velumo_frames_test::WholeFrame whole(source);
    velumo_frames_test::Bgr converted = whole.ToBgr(source);
    const Frame frame{source.width, source.height, converted.stride, 3, converted.bytes};
    faces::FaceBox face;
    converted.bytes = FaceAwareResult(frame, face).bytes;
    return whole.FromBgr(converted, source);
}

// Every YUV format of the caps, each with another colorimetry: every frame
// of a search and of the frames between is the face-aware result in B,G,R
// converted back, neither the source nor the whole frame's retouch.
TEST_F(GStreamerElement, FaceAwareMixesYuvFramesInBgrAndConvertsThemBack) {
    for (std::size_t i = 0; i < std::size(kYuvFormats); ++i) {
        const YuvCapsFormat& format = kYuvFormats[i];
        const CapsColorimetry& colorimetry = kColorimetries[(3 * i) % std::size(kColorimetries)];
        SCOPED_TRACE(std::string(format.name) + " colorimetry " + colorimetry.caps);
        const Planes source = PortraitInYuv(format.frames, colorimetry.colorimetry, 20);
        const Planes expected = FaceAwareYuvResult(source);
        const Planes whole = velumo_frames_test::ExpectedRetouch(
            source, {LevelDefaultSmooth, WhitenLogCurve, LevelDefaultWhiten, 1});
        ASSERT_NE(expected.FirstDifference(whole), std::nullopt);
        ASSERT_NE(expected.FirstDifference(source), std::nullopt);
        GstHarness* harness = gst_harness_new("velumo");
        harnesses_.push_back(harness);
        gst_harness_set_live(harness, FALSE);
        g_object_set(harness->element, "face-aware", TRUE, "face-interval", 3, nullptr);
        gst_harness_set_src_caps_str(
            harness,
            (CapsOf(format.name, source.width, source.height) + ",colorimetry=" + colorimetry.caps).c_str());
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(DifferenceOfOutput(harness, source, format.format, expected), std::nullopt);
        }
    }
}

// Frames without a face pass unchanged through face-aware mode, RGB and
// YUV alike (a YUV frame keeps its own bytes, not those of a conversion
// there and back), the log says so, and nothing is posted on the bus.
TEST_F(GStreamerElement, FaceAwareLeavesFacelessFramesAlone) {
    const ElementLog log;
    const Frame skin = SkinNoise(320, 240, PixelLayout::Bgr, 0, 5);
    GstHarness* harness = Start("BGR", 320, 240);
    g_object_set(harness->element, "face-aware", TRUE, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(DifferingBytes(Retouch(harness, skin, GST_VIDEO_FORMAT_BGR), skin), 0u);
    }
    EXPECT_TRUE(log.Holds("no face found"));

    for (const YuvCapsFormat& format : kYuvFormats) {
        SCOPED_TRACE(format.name);
        const Planes source = velumo_frames_test::PortraitFrame(format.frames, 160, 96, {Matrix::Bt709, false}, 4);
        GstHarness* yuv = Start(format.name, 160, 96);
        GstBus* bus = gst_bus_new();
        gst_element_set_bus(yuv->element, bus);
        g_object_set(yuv->element, "face-aware", TRUE, nullptr);
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(DifferenceOfOutput(yuv, source, format.format, source), std::nullopt);
        }
        EXPECT_EQ(gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR)), nullptr)
            << "nothing to warn about";
        gst_element_set_state(yuv->element, GST_STATE_NULL);
        gst_element_set_bus(yuv->element, nullptr);
        gst_object_unref(bus);
    }
}

// Runs gst-launch-1.0 with `pipeline`, from `input`'s bytes in a file to
// the bytes it writes to another, both in the build folder.
std::vector<uint8_t> BytesThroughPipeline(const std::vector<uint8_t>& input, const std::string& name,
                                          const std::string& pipeline) {
    const std::string before = VELUMO_TEST_OUTPUT_DIR "/" + name + "-before.raw";
    const std::string after = VELUMO_TEST_OUTPUT_DIR "/" + name + "-after.raw";
    std::ofstream(before, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    const std::string command = "gst-launch-1.0 -q filesrc location=" + before + " ! " + pipeline +
                                " ! filesink location=" + after;
    gchar** argv = nullptr;
    EXPECT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr));
    gint status = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                      nullptr, &status, &error);
    g_strfreev(argv);
    if (!ran) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    std::ifstream file(after, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The element as a user runs it: an odd-width BGR picture (rows padded to 4
// bytes) from a file, between two videoconverts, to a file.
TEST_F(GStreamerElement, PipelineThroughVideoconvertKeepsTheCoresBytes) {
    const Frame source = OddWidthPortrait();
    ASSERT_EQ(source.width % 4, 3);
    const std::string size = "width=" + std::to_string(source.width) +
                             " height=" + std::to_string(source.height);
    Frame out = source;
    out.bytes = BytesThroughPipeline(source.bytes, "portrait",
                                     "rawvideoparse format=bgr framerate=1/1 " + size +
                                         " ! videoconvert ! velumo ! videoconvert ! video/x-raw,format=BGR");
    ASSERT_EQ(out.bytes.size(), source.bytes.size());
    EXPECT_EQ(DifferingBytes(out, CoreResult(source, PixelLayout::Bgr)), 0u);
}

// A camera's NV12 straight into the element and out of it, with no
// videoconvert: the bytes of one conversion, the retouch and one conversion
// back, in GStreamer's layout of the frame (the planes one after the other
// at this size).
TEST_F(GStreamerElement, PipelineOfNv12NeedsNoVideoconvert) {
    const Planes source = velumo_frames_test::PortraitFrame(YuvFormat::Nv12, 320, 240, {Matrix::Bt709, false}, 0);
    const Planes expected = velumo_frames_test::ExpectedRetouch(
        source, {LevelDefaultSmooth, WhitenLogCurve, LevelDefaultWhiten, 1});
    const auto concatenated = [](const Planes& planes) {
        std::vector<uint8_t> bytes;
        for (const std::vector<uint8_t>& plane : planes.bytes) bytes.insert(bytes.end(), plane.begin(), plane.end());
        return bytes;
    };
    const std::vector<uint8_t> out =
        BytesThroughPipeline(concatenated(source), "nv12",
                             "rawvideoparse format=nv12 width=320 height=240 framerate=1/1 colorimetry=bt709"
                             " ! video/x-raw,format=NV12 ! velumo");
    EXPECT_TRUE(out == concatenated(expected));
}

}  // namespace
