// A small OBS host for the filter: libobs starts, opens and initialises the
// module from the build tree, lists the filter and creates it, and the test
// drives the filter's frame callback with frames as sources hand them over.
// RGB frames must come out as the core's own result; YUV frames as the
// converter's conversion back of the core's result on the converted frame,
// through the frame's matrix and range; refused frames unchanged, with one
// line in OBS's log. Face-aware, the sample portrait in every format keeps
// its own bytes away from the face and takes the default retouch's in the
// middle of it.
#include "faces/detector.h"
#include "frames/yuv_frames.h"
#include "sample_portrait.h"
#include "velumo_core.h"

#include <obs-module.h>
#include <obs.h>
#include <util/base.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr char kFilterId[] = "velumo_filter";

// The filter's callbacks as the module registers them. This host stands
// between the module and libobs's obs_register_source_s (the host exports
// its own, which the module's reference binds to), keeps a copy of the
// filter's record and passes every call on.
obs_source_info registeredFilter{};

// The module's lines in OBS's log, kept for the checks; libobs's own threads
// log beside them at any time.
std::mutex logMutex;
std::vector<std::string> logLines;

void KeepLogLine(int level, const char* format, va_list arguments, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (level <= LOG_WARNING) std::fprintf(stderr, "libobs: %s\n", line);
    if (std::string_view(line).starts_with("[obs-velumo]")) {
        const std::lock_guard<std::mutex> lock(logMutex);
        logLines.emplace_back(line);
    }
}

std::vector<std::string> LogLinesFrom(std::size_t first) {
    const std::lock_guard<std::mutex> lock(logMutex);
    return {logLines.begin() + static_cast<std::ptrdiff_t>(std::min(first, logLines.size())), logLines.end()};
}

std::size_t LogLength() {
    const std::lock_guard<std::mutex> lock(logMutex);
    return logLines.size();
}

}  // namespace

extern "C" EXPORT void obs_register_source_s(const obs_source_info* info, size_t size) {
    using Register = void (*)(const obs_source_info*, size_t);
    static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "obs_register_source_s"));
    if (info->id != nullptr && std::string_view(info->id) == kFilterId) {
        std::memcpy(&registeredFilter, info, std::min(size, sizeof registeredFilter));
    }
    next(info, size);
}

namespace {

struct Settings {
    int smoothLevel, whitenLevel;
    const char* method;
    int threads;

    int32_t WhitenMethod() const { return std::string_view(method) == "balance" ? WhitenColourBalance : WhitenLogCurve; }
};

constexpr Settings kDefaults{LevelDefaultSmooth, LevelDefaultWhiten, "log", 0};

// One libobs for the whole run: started with a configuration folder of its
// own, the module opened from the build tree with its data from the source
// tree.
class ObsHost : public ::testing::Environment {
public:
    void SetUp() override {
        base_set_log_handler(KeepLogLine, nullptr);
        char folder[] = "/tmp/velumo-obs-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        configFolder_ = folder;
        ASSERT_TRUE(obs_startup("en-US", configFolder_.c_str(), nullptr)) << "libobs needs a display: run under xvfb-run -a";
        obs_module_t* module = nullptr;
        ASSERT_EQ(obs_open_module(&module, VELUMO_OBS_MODULE, VELUMO_OBS_DATA), MODULE_SUCCESS);
        ASSERT_TRUE(obs_init_module(module));
    }

    void TearDown() override {
        obs_shutdown();
        std::filesystem::remove_all(configFolder_);
    }

private:
    std::string configFolder_;
};

// A filter created by libobs, whose frame callback the test calls as
// libobs's video thread does, and whose settings reach it through its
// update callback, as they do before a frame.
class Filter {
public:
    Filter() : source_(obs_source_create(kFilterId, "retouch", nullptr, nullptr)) {}
    ~Filter() { obs_source_release(source_); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool Created() const { return source_ != nullptr && obs_obj_get_data(source_) != nullptr; }

    void Apply(const Settings& settings, bool faceAware = false, int faceInterval = 5) {
        obs_data_t* data = obs_data_create();
        obs_data_set_int(data, "smooth_level", settings.smoothLevel);
        obs_data_set_int(data, "whiten_level", settings.whitenLevel);
        obs_data_set_string(data, "whiten_method", settings.method);
        obs_data_set_int(data, "threads", settings.threads);
        obs_data_set_bool(data, "face_aware", faceAware);
        obs_data_set_int(data, "face_interval", faceInterval);
        registeredFilter.update(obs_obj_get_data(source_), data);
        obs_data_release(data);
    }

    // The filter hands back the frame it was given, changed in place.
    void Run(obs_source_frame& frame) {
        EXPECT_EQ(registeredFilter.filter_video(obs_obj_get_data(source_), &frame), &frame);
    }

private:
    obs_source_t* source_;
};

// More than swscale reads or writes past the end of the rows of a narrow
// frame: the references convert with this much room.
constexpr std::size_t kSwscaleRoom = 64;

// Skin-coloured noise around a face-sized oval on a green backdrop: red,
// green and blue all differ, so swapped channels change what is skin.
std::vector<uint8_t> PortraitBgr(int width, int height, int stride, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-14, 14);
    // swscale reads past the last row of narrow frames.
    std::vector<uint8_t> rows(static_cast<std::size_t>(stride) * height + kSwscaleRoom);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / (width * 0.35), dy = (y - height / 2.0) / (height * 0.42);
            const bool face = dx * dx + dy * dy < 1.0;
            const int blue = face ? 120 : 60, green = face ? 150 : 135, red = face ? 212 : 70;
            uint8_t* pixel = &rows[static_cast<std::size_t>(y) * stride + 3 * x];
            for (const int channel : {0, 1, 2}) {
                const int value = (channel == 0 ? blue : channel == 1 ? green : red) + noise(random);
                pixel[channel] = static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return rows;
}

// The planes of a frame, each row followed by `padding` bytes that are
// never pixels.
struct FrameBuffer {
    video_format format;
    uint32_t width, height;
    std::vector<std::vector<uint8_t>> planes;
    std::vector<uint32_t> linesizes;

    obs_source_frame Frame() {
        obs_source_frame frame{};
        frame.format = format;
        frame.width = width;
        frame.height = height;
        for (std::size_t i = 0; i < planes.size(); ++i) {
            frame.data[i] = planes[i].data();
            frame.linesize[i] = linesizes[i];
        }
        return frame;
    }
};

// ---- Frames that the core takes directly --------------------------------

struct RgbCase {
    video_format format;
    velumo::PixelLayout layout;
    uint32_t width, height, padding;
    Settings settings;
};

// Random bytes everywhere, then the colours of the B,G,R picture: the
// fourth byte and the padding stay random.
FrameBuffer RgbFrameOf(const RgbCase& c, const std::vector<uint8_t>& portrait, int bgrStride) {
    const int channels = velumo::ChannelsOf(c.layout);
    const uint32_t linesize = c.width * channels + c.padding;
    FrameBuffer buffer{c.format, c.width, c.height, {std::vector<uint8_t>(std::size_t{linesize} * c.height)}, {linesize}};
    std::mt19937 random(c.width * 31 + c.height);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::generate(buffer.planes[0].begin(), buffer.planes[0].end(), [&] { return static_cast<uint8_t>(anyByte(random)); });
    const bool rgbOrder = c.layout == velumo::PixelLayout::Rgbx;
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            const uint8_t* bgr = &portrait[y * bgrStride + 3 * x];
            uint8_t* pixel = &buffer.planes[0][y * linesize + x * channels];
            pixel[0] = rgbOrder ? bgr[2] : bgr[0];
            pixel[1] = bgr[1];
            pixel[2] = rgbOrder ? bgr[0] : bgr[2];
        }
    }
    return buffer;
}

FrameBuffer RgbFrame(const RgbCase& c) {
    const int bgrStride = static_cast<int>(c.width) * 3;
    return RgbFrameOf(c, PortraitBgr(c.width, c.height, bgrStride, c.height), bgrStride);
}

std::vector<uint8_t> CoreResult(const FrameBuffer& buffer, velumo::PixelLayout layout, const Settings& settings) {
    std::vector<uint8_t> result = buffer.planes[0];
    const int32_t channels = velumo::ChannelsOf(layout);
    const auto width = static_cast<int32_t>(buffer.width), height = static_cast<int32_t>(buffer.height);
    const auto stride = static_cast<int32_t>(buffer.linesizes[0]);
    const Raster source{width, height, stride, channels, DepthU8, const_cast<uint8_t*>(buffer.planes[0].data()), 0};
    Raster destination{width, height, stride, channels, DepthU8, result.data(), 0};
    EXPECT_EQ(velumo::RetouchPixels(&source, &destination, layout, settings.smoothLevel, settings.WhitenMethod(),
                                    settings.whitenLevel, settings.threads),
              StatusOk);
    return result;
}

// ---- YUV frames, through the converter ----------------------------------

struct YuvCase {
    video_format format;
    AVPixelFormat scaleFormat;
    video_colorspace colourSpace;
    int scaleColourSpace;
    bool fullRange;
    uint32_t width, height;
    Settings settings;
};

constexpr uint32_t kYuvPadding = kSwscaleRoom;

int BgrStride(uint32_t width) { return static_cast<int>(width) * 3 + 7; }

// swscale between B,G,R rows and a YUV frame's planes, with the case's
// colour space and range on the YUV side.
void Scale(const YuvCase& c, bool toBgr, const uint8_t* const* from, const int* fromStrides, uint8_t* const* to,
           const int* toStrides) {
    const int width = static_cast<int>(c.width), height = static_cast<int>(c.height);
    const AVPixelFormat source = toBgr ? c.scaleFormat : AV_PIX_FMT_BGR24;
    const AVPixelFormat destination = toBgr ? AV_PIX_FMT_BGR24 : c.scaleFormat;
    const int flags = toBgr ? velumo_frames::kToBgrFlags : velumo_frames::kFromBgrFlags;
    SwsContext* context = sws_getContext(width, height, source, width, height, destination, flags, nullptr,
                                         nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    const int* table = sws_getCoefficients(c.scaleColourSpace);
    ASSERT_GE(sws_setColorspaceDetails(context, table, toBgr ? c.fullRange : 1, table, toBgr ? 1 : c.fullRange, 0,
                                       1 << 16, 1 << 16),
              0);
    EXPECT_EQ(sws_scale(context, from, fromStrides, 0, height, to, toStrides), height);
    sws_freeContext(context);
}

struct PlanePointers {
    uint8_t* data[4]{};
    int strides[4]{};
};

PlanePointers PointersOf(FrameBuffer& buffer) {
    PlanePointers pointers;
    for (std::size_t i = 0; i < buffer.planes.size(); ++i) {
        pointers.data[i] = buffer.planes[i].data();
        pointers.strides[i] = static_cast<int>(buffer.linesizes[i]);
    }
    return pointers;
}

// The B,G,R picture converted into the case's format.
FrameBuffer YuvFrameOf(const YuvCase& c, const std::vector<uint8_t>& portrait, int bgrStride) {
    FrameBuffer buffer{c.format, c.width, c.height, {}, {}};
    int minimal[4];
    EXPECT_GE(av_image_fill_linesizes(minimal, c.scaleFormat, static_cast<int>(c.width)), 0);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(c.scaleFormat);
    for (int i = 0; i < av_pix_fmt_count_planes(c.scaleFormat); ++i) {
        const int shift = i == 0 ? 0 : descriptor->log2_chroma_h;
        const uint32_t rows = (c.height + (1u << shift) - 1) >> shift;
        buffer.linesizes.push_back(static_cast<uint32_t>(minimal[i]) + kYuvPadding);
        buffer.planes.emplace_back(std::size_t{buffer.linesizes.back()} * rows, uint8_t{0x5a});
    }
    const uint8_t* from = portrait.data();
    PlanePointers planes = PointersOf(buffer);
    // swscale takes no frame without rows.
    if (c.height > 0) Scale(c, false, &from, &bgrStride, planes.data, planes.strides);
    return buffer;
}

FrameBuffer YuvFrame(const YuvCase& c) {
    const int bgrStride = BgrStride(c.width);
    return YuvFrameOf(c, PortraitBgr(c.width, c.height, bgrStride, c.width), bgrStride);
}

void SetMatrix(obs_source_frame& frame, const YuvCase& c) {
    frame.full_range = c.fullRange;
    ASSERT_TRUE(video_format_get_parameters_for_format(c.colourSpace, c.fullRange ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL,
                                                       c.format, frame.color_matrix, frame.color_range_min,
                                                       frame.color_range_max));
}

// The frame converted to B,G,R rows of BgrStride().
std::vector<uint8_t> ConvertedRows(const FrameBuffer& frame, const YuvCase& c) {
    const int bgrStride = BgrStride(c.width);
    std::vector<uint8_t> converted(std::size_t(bgrStride) * c.height + kSwscaleRoom);
    FrameBuffer input = frame;
    PlanePointers in = PointersOf(input);
    uint8_t* convertedRows = converted.data();
    Scale(c, true, in.data, in.strides, &convertedRows, &bgrStride);
    return converted;
}

// The frame converted to B,G,R, retouched by the core, and converted back.
FrameBuffer ConvertedResult(const FrameBuffer& frame, const YuvCase& c) {
    const int bgrStride = BgrStride(c.width);
    std::vector<uint8_t> converted = ConvertedRows(frame, c), retouched(converted.size());
    FrameBuffer result = frame;
    PlanePointers out = PointersOf(result);
    const auto width = static_cast<int32_t>(c.width), height = static_cast<int32_t>(c.height);
    const Raster source{width, height, bgrStride, 3, DepthU8, converted.data(), 0};
    Raster destination{width, height, bgrStride, 3, DepthU8, retouched.data(), 0};
    EXPECT_EQ(velumo::RetouchPixels(&source, &destination, velumo::PixelLayout::Bgr, c.settings.smoothLevel,
                                    c.settings.WhitenMethod(), c.settings.whitenLevel, c.settings.threads),
              StatusOk);
    const uint8_t* retouchedRows = retouched.data();
    Scale(c, false, &retouchedRows, &bgrStride, out.data, out.strides);
    return result;
}

// Where two buffers of rows first differ in their pixel bytes, or nothing:
// the bytes after each row's pixels are not the frame's, and swscale writes
// some of them.
std::optional<std::string> FirstDifference(const std::vector<uint8_t>& rows, const std::vector<uint8_t>& expected,
                                           std::size_t stride, std::size_t pixelBytes) {
    for (std::size_t at = 0; at < rows.size(); at += stride) {
        const auto row = rows.begin() + static_cast<std::ptrdiff_t>(at);
        const auto [differs, _] = std::mismatch(row, row + static_cast<std::ptrdiff_t>(pixelBytes),
                                                expected.begin() + static_cast<std::ptrdiff_t>(at));
        if (differs != row + static_cast<std::ptrdiff_t>(pixelBytes)) {
            return "row " + std::to_string(at / stride) + ", byte " + std::to_string(differs - row);
        }
    }
    return std::nullopt;
}

std::optional<std::string> FirstDifference(const FrameBuffer& frame, const FrameBuffer& expected,
                                           AVPixelFormat format) {
    int pixelBytes[4];
    EXPECT_GE(av_image_fill_linesizes(pixelBytes, format, static_cast<int>(frame.width)), 0);
    for (std::size_t i = 0; i < frame.planes.size(); ++i) {
        const std::optional<std::string> differs =
            FirstDifference(frame.planes[i], expected.planes[i], frame.linesizes[i], std::size_t(pixelBytes[i]));
        if (differs) return "plane " + std::to_string(i) + ", " + *differs;
    }
    return std::nullopt;
}

class ObsFilter : public ::testing::Test {
protected:
    Filter filter;
};

TEST_F(ObsFilter, IsListedWithItsNameFlagsAndControls) {
    bool listed = false;
    const char* id = nullptr;
    for (size_t i = 0; obs_enum_filter_types(i, &id); ++i) listed = listed || std::string_view(id) == kFilterId;
    EXPECT_TRUE(listed);
    ASSERT_NE(registeredFilter.filter_video, nullptr);
    EXPECT_EQ(obs_get_source_output_flags(kFilterId), uint32_t{OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC});
    // From the module's locale file: a missing file shows the key instead.
    EXPECT_STREQ(obs_source_get_display_name(kFilterId), "Skin Retouch (Velumo)");
    EXPECT_TRUE(filter.Created());

    struct Control {
        const char* name;
        int min, max, fallback;
    };
    obs_properties_t* properties = obs_get_source_properties(kFilterId);
    obs_data_t* defaults = obs_get_source_defaults(kFilterId);
    for (const Control& control : {Control{"smooth_level", 1, 10, 8}, Control{"whiten_level", 1, 10, 5},
                                   Control{"threads", 0, 64, 0}, Control{"face_interval", 1, 1000, 5}}) {
        obs_property_t* property = obs_properties_get(properties, control.name);
        ASSERT_NE(property, nullptr) << control.name;
        EXPECT_EQ(obs_property_int_min(property), control.min) << control.name;
        EXPECT_EQ(obs_property_int_max(property), control.max) << control.name;
        EXPECT_EQ(obs_data_get_int(defaults, control.name), control.fallback) << control.name;
    }
    obs_property_t* method = obs_properties_get(properties, "whiten_method");
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(obs_property_list_item_count(method), 2u);
    EXPECT_STREQ(obs_property_list_item_string(method, 0), "log");
    EXPECT_STREQ(obs_property_list_item_string(method, 1), "balance");
    EXPECT_STREQ(obs_data_get_string(defaults, "whiten_method"), "log");
    // Off unless asked for, so the filter's default bytes stay the core's.
    ASSERT_NE(obs_properties_get(properties, "face_aware"), nullptr);
    EXPECT_EQ(obs_property_get_type(obs_properties_get(properties, "face_aware")), OBS_PROPERTY_BOOL);
    EXPECT_FALSE(obs_data_get_bool(defaults, "face_aware"));
    // The dialog shows the search interval only while the mode is on.
    obs_property_t* interval = obs_properties_get(properties, "face_interval");
    for (const bool faceAware : {false, true, false}) {
        obs_data_set_bool(defaults, "face_aware", faceAware);
        EXPECT_TRUE(obs_property_modified(obs_properties_get(properties, "face_aware"), defaults));
        EXPECT_EQ(obs_property_visible(interval), faceAware);
    }
    obs_data_release(defaults);
    obs_properties_destroy(properties);
}

// Odd widths and padded lines, every layout, and settings changed between
// frames of one filter: each frame as the core retouches it, the fourth
// byte and the padding kept.
TEST_F(ObsFilter, RgbFramesComeOutAsTheCoreRetouchesThem) {
    using velumo::PixelLayout;
    const RgbCase cases[] = {
        {VIDEO_FORMAT_BGRA, PixelLayout::Bgrx, 203, 117, 20, kDefaults},
        {VIDEO_FORMAT_BGRX, PixelLayout::Bgrx, 203, 117, 12, {3, 9, "balance", 1}},
        {VIDEO_FORMAT_RGBA, PixelLayout::Rgbx, 161, 95, 4, {10, 1, "log", 3}},
        {VIDEO_FORMAT_RGBA, PixelLayout::Rgbx, 161, 95, 4, {10, 1, "log", 1}},
        {VIDEO_FORMAT_BGR3, PixelLayout::Bgr, 201, 99, 5, {6, 6, "balance", 0}},
    };
    for (const RgbCase& c : cases) {
        SCOPED_TRACE(std::string(get_video_format_name(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " smooth " + std::to_string(c.settings.smoothLevel));
        FrameBuffer buffer = RgbFrame(c);
        const std::vector<uint8_t> expected = CoreResult(buffer, c.layout, c.settings);
        ASSERT_NE(expected, buffer.planes[0]);
        filter.Apply(c.settings);
        obs_source_frame frame = buffer.Frame();
        filter.Run(frame);
        EXPECT_TRUE(buffer.planes[0] == expected);
    }
}

TEST_F(ObsFilter, YuvFramesComeOutAsTheConverterGivesBackTheCoresResult) {
    const YuvCase cases[] = {
        {VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, VIDEO_CS_709, SWS_CS_ITU709, false, 322, 182, kDefaults},
        {VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, VIDEO_CS_601, SWS_CS_ITU601, true, 322, 182, {4, 8, "balance", 2}},
        {VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P, VIDEO_CS_601, SWS_CS_ITU601, false, 250, 142, kDefaults},
        {VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422, VIDEO_CS_709, SWS_CS_ITU709, true, 250, 143, {9, 2, "log", 0}},
        {VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422, VIDEO_CS_SRGB, SWS_CS_ITU709, false, 196, 110, kDefaults},
        {VIDEO_FORMAT_I444, AV_PIX_FMT_YUV444P, VIDEO_CS_2100_HLG, SWS_CS_BT2020, false, 131, 99, kDefaults},
    };
    for (const YuvCase& c : cases) {
        SCOPED_TRACE(std::string(get_video_format_name(c.format)) + " " +
                     get_video_colorspace_name(c.colourSpace) + (c.fullRange ? " full" : " limited"));
        FrameBuffer buffer = YuvFrame(c);
        const FrameBuffer expected = ConvertedResult(buffer, c);
        ASSERT_NE(expected.planes, buffer.planes);
        filter.Apply(c.settings);
        obs_source_frame frame = buffer.Frame();
        SetMatrix(frame, c);
        filter.Run(frame);
        EXPECT_EQ(FirstDifference(buffer, expected, c.scaleFormat), std::nullopt);
    }
}

// A frame whose planes are exactly their rows of pixels, each followed by
// guard bytes that nothing may write.
class GuardedFrame {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xc3;

    // `frame`'s pixels in planes of `rowBytes` bytes a row.
    GuardedFrame(const FrameBuffer& frame, const std::vector<uint32_t>& rowBytes) : frame_(frame) {
        for (std::size_t i = 0; i < frame.planes.size(); ++i) {
            const std::size_t rows = frame.planes[i].size() / frame.linesizes[i];
            std::vector<uint8_t>& plane = frame_.planes[i];
            plane.assign(rowBytes[i] * rows + kGuard, kGuardByte);
            for (std::size_t y = 0; y < rows; ++y) {
                std::copy_n(&frame.planes[i][y * frame.linesizes[i]], rowBytes[i], &plane[y * rowBytes[i]]);
            }
            frame_.linesizes[i] = rowBytes[i];
        }
    }

    obs_source_frame Frame() { return frame_.Frame(); }

    // The planes without their guards; nothing when a guard byte changed.
    std::optional<FrameBuffer> Unguarded() const {
        FrameBuffer planes = frame_;
        for (std::vector<uint8_t>& plane : planes.planes) {
            if (std::any_of(plane.end() - kGuard, plane.end(), [](uint8_t b) { return b != kGuardByte; })) {
                return std::nullopt;
            }
            plane.resize(plane.size() - kGuard);
        }
        return planes;
    }

private:
    FrameBuffer frame_;
};

std::vector<uint32_t> RowBytesOf(AVPixelFormat format, uint32_t width) {
    int sizes[4];
    EXPECT_GE(av_image_fill_linesizes(sizes, format, static_cast<int>(width)), 0);
    return {sizes, sizes + av_pix_fmt_count_planes(format)};
}

// A frame with no rows passes unchanged and leaves nothing behind in the
// helper threads that every filter shares: the next frame converted in
// several bands, by another filter, comes out right.
TEST_F(ObsFilter, FrameWithNoRowsLeavesNothingBehind) {
    const Settings fourThreads{LevelDefaultSmooth, LevelDefaultWhiten, "log", 4};
    filter.Apply(fourThreads);
    const YuvCase empty{VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, VIDEO_CS_709, SWS_CS_ITU709, false, 640, 0, fourThreads};
    // Planes that are there, as libobs allocates them, and hold no row.
    GuardedFrame nothing(YuvFrame(empty), RowBytesOf(empty.scaleFormat, empty.width));
    obs_source_frame emptyFrame = nothing.Frame();
    SetMatrix(emptyFrame, empty);
    filter.Run(emptyFrame);
    EXPECT_TRUE(nothing.Unguarded());

    Filter other;
    other.Apply(fourThreads);
    const YuvCase c{VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, VIDEO_CS_709, SWS_CS_ITU709, false, 640, 480, fourThreads};
    FrameBuffer buffer = YuvFrame(c);
    const FrameBuffer expected = ConvertedResult(buffer, c);
    obs_source_frame frame = buffer.Frame();
    SetMatrix(frame, c);
    other.Run(frame);
    EXPECT_EQ(FirstDifference(buffer, expected, c.scaleFormat), std::nullopt);
}

// Frames that cannot be retouched pass unchanged, and the log says why once
// for a run of them.
TEST_F(ObsFilter, RefusedFramesPassUnchangedWithOneLogLine) {
    struct RefusedCase {
        const char* why;
        video_format format;
        uint32_t width, height, linesize;
        bool knownMatrix;
        const char* logged;
    };
    const RefusedCase cases[] = {
        {"ten-bit frames", VIDEO_FORMAT_P010, 64, 48, 128, true, "format P010 not taken"},
        {"a matrix of no colour space", VIDEO_FORMAT_NV12, 64, 48, 64, false, "colour matrix"},
        {"lines that overlap", VIDEO_FORMAT_BGRA, 64, 48, 200, true, "rows shorter than their pixels"},
        {"lines longer than a raster's", VIDEO_FORMAT_BGRA, 64, 2, 1u << 31, true, "frame too large"},
        {"more bytes than a raster's", VIDEO_FORMAT_BGRA, 46341, 46341, 46341 * 4, true, "frame too large"},
        {"a frame the library refuses", VIDEO_FORMAT_BGRA, 64, 0, 256, true, "size out of range"},
    };
    std::vector<uint8_t> pixels(64 * 48 * 4);
    std::iota(pixels.begin(), pixels.end(), uint8_t{7});
    const std::vector<uint8_t> original = pixels;
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.why);
        obs_source_frame frame{};
        frame.format = c.format;
        frame.width = c.width;
        frame.height = c.height;
        frame.data[0] = frame.data[1] = pixels.data();
        frame.linesize[0] = frame.linesize[1] = c.linesize;
        if (c.knownMatrix) {
            video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, c.format, frame.color_matrix,
                                                   frame.color_range_min, frame.color_range_max);
        }
        const std::size_t before = LogLength();
        filter.Run(frame);
        filter.Run(frame);
        EXPECT_TRUE(pixels == original);
        const std::vector<std::string> lines = LogLinesFrom(before);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("pass unchanged"), std::string::npos) << lines[0];
    }
}


// ---- The face-aware mode -------------------------------------------------

// A frame of the sample portrait in a format the filter takes, the
// default retouch of it, and the B,G,R picture that the filter searches.
struct FacePortrait {
    FrameBuffer input, retouched;
    std::vector<uint8_t> searched;
    int searchedStride;
    velumo::PixelLayout searchedLayout;
    std::optional<YuvCase> yuv;
};

// The portrait's rows with the room swscale reads past them.
std::vector<uint8_t> PortraitRows(const BgrPicture& portrait) {
    std::vector<uint8_t> rows = portrait.bytes;
    rows.resize(rows.size() + kSwscaleRoom);
    return rows;
}

struct FaceFormat {
    video_format format;
    AVPixelFormat scaleFormat;
    velumo::PixelLayout layout;  // for RGB formats; YUV ones are searched as B,G,R
};

FacePortrait FacePortraitIn(const FaceFormat& f) {
    const BgrPicture portrait = SamplePortrait(BgrStride(0));
    const auto width = static_cast<uint32_t>(portrait.width), height = static_cast<uint32_t>(portrait.height);
    if (f.format == VIDEO_FORMAT_BGRA || f.format == VIDEO_FORMAT_BGRX || f.format == VIDEO_FORMAT_RGBA ||
        f.format == VIDEO_FORMAT_BGR3) {
        const RgbCase c{f.format, f.layout, width, height, 8, kDefaults};
        FrameBuffer input = RgbFrameOf(c, PortraitRows(portrait), portrait.stride);
        FrameBuffer retouched = input;
        retouched.planes[0] = CoreResult(input, f.layout, kDefaults);
        const std::vector<uint8_t> searched = input.planes[0];
        return {std::move(input), std::move(retouched), searched, static_cast<int>(c.width * velumo::ChannelsOf(f.layout) + c.padding),
                f.layout, std::nullopt};
    }
    const YuvCase c{f.format, f.scaleFormat, VIDEO_CS_709, SWS_CS_ITU709, false, width, height, kDefaults};
    FrameBuffer input = YuvFrameOf(c, PortraitRows(portrait), portrait.stride);
    FrameBuffer retouched = ConvertedResult(input, c);
    std::vector<uint8_t> searched = ConvertedRows(input, c);
    return {std::move(input), std::move(retouched), std::move(searched), BgrStride(c.width), velumo::PixelLayout::Bgr, c};
}

std::vector<faces::FaceBox> FacesOf(const FacePortrait& portrait) {
    const Raster picture{static_cast<int32_t>(portrait.input.width), static_cast<int32_t>(portrait.input.height),
                         portrait.searchedStride, velumo::ChannelsOf(portrait.searchedLayout), DepthU8,
                         const_cast<uint8_t*>(portrait.searched.data()), 0};
    std::vector<faces::FaceBox> boxes;
    EXPECT_EQ(faces::FindFaces(&picture, portrait.searchedLayout, faces::kVideoLongSide, boxes), StatusOk);
    return boxes;
}

// Every byte of every plane, with the pixels it belongs to (libav's
// description of the format): where all of them lie outside every box's
// bounds it must be the input's byte, where all lie in a box's middle half
// the default retouch's.
struct FaceCheck {
    std::size_t away = 0, inFace = 0;
    std::optional<std::string> wrong;
};

FaceCheck CheckAgainstFaces(const FrameBuffer& made, const FacePortrait& portrait, AVPixelFormat format,
                            const std::vector<faces::FaceBox>& boxes) {
    FaceCheck check;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const auto width = static_cast<int32_t>(made.width), height = static_cast<int32_t>(made.height);
    for (int c = 0; c < descriptor->nb_components && !check.wrong; ++c) {
        const AVComponentDescriptor& component = descriptor->comp[c];
        const bool chroma = (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 && (c == 1 || c == 2);
        const int across = chroma ? descriptor->log2_chroma_w : 0, down = chroma ? descriptor->log2_chroma_h : 0;
        const std::size_t stride = made.linesizes[component.plane];
        for (int32_t row = 0; (row << down) < height && !check.wrong; ++row) {
            for (int32_t i = 0; (i << across) < width; ++i) {
                bool allAway = true, allInFace = true;
                for (int32_t y = row << down; y < std::min((row + 1) << down, height); ++y) {
                    for (int32_t x = i << across; x < std::min((i + 1) << across, width); ++x) {
                        allAway = allAway && std::all_of(boxes.begin(), boxes.end(), [&](const faces::FaceBox& b) { return OutsideBounds(b, x, y); });
                        allInFace = allInFace && std::any_of(boxes.begin(), boxes.end(), [&](const faces::FaceBox& b) { return InMiddleHalf(b, x, y); });
                    }
                }
                const std::size_t at = std::size_t(row) * stride + std::size_t(component.offset) + std::size_t(i) * std::size_t(component.step);
                const uint8_t byte = made.planes[component.plane][at];
                if ((allAway && byte != portrait.input.planes[component.plane][at]) ||
                    (allInFace && byte != portrait.retouched.planes[component.plane][at])) {
                    check.wrong = "component " + std::to_string(c) + " of sample " + std::to_string(i) + " in row " +
                                  std::to_string(row) + (allAway ? ": not the input's" : ": not the retouch's");
                    break;
                }
                check.away += allAway;
                check.inFace += allInFace;
            }
        }
    }
    return check;
}

// Frames of the portrait until the face found on the helper thread reaches
// one: the first ones, with no face known yet, pass unchanged.
FrameBuffer FaceAwareFrame(Filter& filter, const FacePortrait& portrait) {
    FrameBuffer made = portrait.input;
    // A search takes tens of milliseconds; ten seconds is a hang.
    for (int round = 0; round < 1000 && made.planes == portrait.input.planes; ++round) {
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        made = portrait.input;
        obs_source_frame frame = made.Frame();
        if (portrait.yuv) SetMatrix(frame, *portrait.yuv);
        filter.Run(frame);
    }
    return made;
}

TEST_F(ObsFilter, FaceAwareKeepsTheRetouchToTheFaceInEveryFormat) {
    using velumo::PixelLayout;
    const FaceFormat formats[] = {
        {VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA, PixelLayout::Bgrx}, {VIDEO_FORMAT_BGRX, AV_PIX_FMT_BGR0, PixelLayout::Bgrx},
        {VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA, PixelLayout::Rgbx}, {VIDEO_FORMAT_BGR3, AV_PIX_FMT_BGR24, PixelLayout::Bgr},
        {VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, PixelLayout::Bgr},  {VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P, PixelLayout::Bgr},
        {VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422, PixelLayout::Bgr}, {VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422, PixelLayout::Bgr},
        {VIDEO_FORMAT_YVYU, AV_PIX_FMT_YVYU422, PixelLayout::Bgr}, {VIDEO_FORMAT_I422, AV_PIX_FMT_YUV422P, PixelLayout::Bgr},
        {VIDEO_FORMAT_I444, AV_PIX_FMT_YUV444P, PixelLayout::Bgr},
    };
    for (const FaceFormat& f : formats) {
        SCOPED_TRACE(get_video_format_name(f.format));
        const FacePortrait portrait = FacePortraitIn(f);
        const std::vector<faces::FaceBox> boxes = FacesOf(portrait);
        ASSERT_EQ(boxes.size(), 1u);
        Filter faceAware;
        faceAware.Apply(kDefaults, true, 2);
        const FrameBuffer made = FaceAwareFrame(faceAware, portrait);
        const FaceCheck check = CheckAgainstFaces(made, portrait, f.scaleFormat, boxes);
        EXPECT_EQ(check.wrong, std::nullopt);
        EXPECT_GT(check.away, 0u);
        EXPECT_GT(check.inFace, 0u);
        EXPECT_NE(made.planes, portrait.input.planes);
        EXPECT_NE(made.planes, portrait.retouched.planes);
    }
}

// A picture without a face passes unchanged, RGB or YUV, and the log says
// so once, not for every frame; off again, the frame is retouched whole.
TEST_F(ObsFilter, FaceAwareLeavesAPictureWithoutAFaceUnchangedAndSaysSoOnce) {
    const RgbCase rgb{VIDEO_FORMAT_BGRA, velumo::PixelLayout::Bgrx, 320, 240, 4, kDefaults};
    const YuvCase yuv{VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, VIDEO_CS_709, SWS_CS_ITU709, false, 320, 240, kDefaults};
    const FrameBuffer frames[] = {RgbFrame(rgb), YuvFrame(yuv)};
    for (const FrameBuffer& input : frames) {
        SCOPED_TRACE(get_video_format_name(input.format));
        const bool isYuv = input.format == VIDEO_FORMAT_NV12;
        Filter faceAware;
        faceAware.Apply(kDefaults, true, 1);
        const std::size_t before = LogLength();
        const auto run = [&](FrameBuffer& buffer) {
            obs_source_frame frame = buffer.Frame();
            if (isYuv) SetMatrix(frame, yuv);
            faceAware.Run(frame);
        };
        const auto noFaceLines = [&] {
            const std::vector<std::string> lines = LogLinesFrom(before);
            return std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("no face found") != std::string::npos; });
        };
        for (int round = 0; round < 1000 && noFaceLines() == 0; ++round) {
            FrameBuffer made = input;
            run(made);
            ASSERT_TRUE(made.planes == input.planes) << "frame " << round;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int round = 0; round < 20; ++round) {
            FrameBuffer made = input;
            run(made);
            ASSERT_TRUE(made.planes == input.planes) << "frame " << round << " after the line";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(noFaceLines(), 1);
        faceAware.Apply(kDefaults, false, 1);
        FrameBuffer whole = input;
        run(whole);
        EXPECT_TRUE(whole.planes == (isYuv ? ConvertedResult(input, yuv).planes
                                          : std::vector<std::vector<uint8_t>>{CoreResult(input, rgb.layout, kDefaults)}));
    }
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ObsHost);
    return RUN_ALL_TESTS();
}
