// The frei0r filter loaded as a host loads it, with dlopen: what it tells
// about itself, how each parameter maps to a level, and frames equal byte for
// byte to the core's result on B,G,R,A pixels; with "faces" on, the sample
// portrait retouched in its face alone.
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "sample_portrait.h"
#include "skin_frames.h"

#include <frei0r.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using velumo::PixelLayout;

// The plug-in's entry points, looked up by name as hosts do.
class Plugin {
public:
    Plugin() : handle_(dlopen(VELUMO_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(dlerror());
        Bind(init, "f0r_init");
        Bind(pluginInfo, "f0r_get_plugin_info");
        Bind(paramInfo, "f0r_get_param_info");
        Bind(construct, "f0r_construct");
        Bind(destruct, "f0r_destruct");
        Bind(setParam, "f0r_set_param_value");
        Bind(getParam, "f0r_get_param_value");
        Bind(update, "f0r_update");
        init();
    }
    ~Plugin() { dlclose(handle_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    int (*init)();
    void (*pluginInfo)(f0r_plugin_info_t*);
    void (*paramInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);

private:
    template <typename Function>
    void Bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        if (!function) throw std::runtime_error(std::string("missing ") + name);
    }
    void* handle_;
};

Plugin& LoadedPlugin() {
    static Plugin plugin;
    return plugin;
}

enum Param { kSmoothing, kWhitening, kBalance, kFaces };

// One filter instance of a frame size, destroyed with the object.
class Instance {
public:
    Instance(int32_t width, int32_t height)
        : plugin_(LoadedPlugin()), instance_(plugin_.construct(width, height)) {}
    ~Instance() { plugin_.destruct(instance_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void Set(Param param, double value) { plugin_.setParam(instance_, &value, param); }
    double Get(Param param) {
        double value = std::numeric_limits<double>::quiet_NaN();
        plugin_.getParam(instance_, &value, param);
        return value;
    }
    void FilterInto(const Frame& in, Frame& out) {
        plugin_.update(instance_, 0.0, reinterpret_cast<const uint32_t*>(in.data()),
                       reinterpret_cast<uint32_t*>(out.data()));
    }
    Frame Filter(const Frame& in) {
        Frame out(in.size(), 0xEE);
        FilterInto(in, out);
        return out;
    }

private:
    Plugin& plugin_;
    f0r_instance_t instance_;
};

constexpr int32_t kWidth = 333, kHeight = 207;  // frei0r asks for multiples of 8; hosts do not

TEST(Frei0rFilter, DescribesItselfAsABgraFilterWithFourParameters) {
    f0r_plugin_info_t info{};
    LoadedPlugin().pluginInfo(&info);
    EXPECT_STREQ(info.name, "velumo");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_EQ(info.num_params, 4);
    const struct {
        const char* name;
        int type;
    } expected[] = {{"smoothing", F0R_PARAM_DOUBLE},
                    {"whitening", F0R_PARAM_DOUBLE},
                    {"balance", F0R_PARAM_BOOL},
                    {"faces", F0R_PARAM_BOOL}};
    for (int index = 0; index < 4; ++index) {
        f0r_param_info_t param{};
        LoadedPlugin().paramInfo(&param, index);
        EXPECT_STREQ(param.name, expected[index].name);
        EXPECT_EQ(param.type, expected[index].type) << param.name;
    }
}

// Hosts ask for the plug-in's description on one thread while another
// constructs instances (Kdenlive lists effects while a render starts):
// every answer is whole and the same while instances come and go.
TEST(Frei0rFilter, DescriptionHoldsWhileInstancesAreConstructed) {
    Plugin& plugin = LoadedPlugin();
    f0r_param_info_t expected[4]{};
    std::vector<std::string> names, explanations;
    for (int index = 0; index < 4; ++index) {
        plugin.paramInfo(&expected[index], index);
        names.emplace_back(expected[index].name);
        explanations.emplace_back(expected[index].explanation);
    }
    std::atomic<bool> reading{true};
    std::thread constructor([&] {
        while (reading) plugin.destruct(plugin.construct(16, 16));
    });
    int wrong = 0;
    for (int round = 0; round < 100000; ++round) {
        f0r_plugin_info_t info{};
        plugin.pluginInfo(&info);
        wrong += info.num_params != 4;
        for (int index = 0; index < 4; ++index) {
            f0r_param_info_t param{};
            plugin.paramInfo(&param, index);
            wrong += param.type != expected[index].type || param.name != names[index] ||
                     param.explanation != explanations[index];
        }
    }
    reading = false;
    constructor.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Frei0rFilter, DefaultsStandForLevelsEightAndFiveWithTheLogCurve) {
    Instance instance(kWidth, kHeight);
    EXPECT_DOUBLE_EQ(instance.Get(kSmoothing), 7.0 / 9.0);
    EXPECT_DOUBLE_EQ(instance.Get(kWhitening), 4.0 / 9.0);
    EXPECT_EQ(instance.Get(kBalance), 0.0);
    EXPECT_EQ(instance.Get(kFaces), 0.0);
    const Frame frame = SkinFrame(kWidth, kHeight, PixelLayout::Bgrx, 1);
    EXPECT_EQ(instance.Filter(frame),
              CoreResult(frame, kWidth, kHeight, PixelLayout::Bgrx, {8, WhitenLogCurve, 5}));
}

// Levels are 1 + round(9 x value), clamped to 0..1, since frei0r cannot
// refuse a value.
TEST(Frei0rFilter, ParametersMapToLevelsAndMethod) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double smoothing, whitening, balance;
        Retouch expected;
    } cases[] = {
        {0.0, 1.0, 0.0, {1, WhitenLogCurve, 10}},
        {1.0, 0.0, 1.0, {10, WhitenColourBalance, 1}},
        {0.3, 0.5, 0.0, {4, WhitenLogCurve, 6}},          // 2.7 and 4.5 round to 3 and 5
        {-0.5, 7.0, 1.0, {1, WhitenColourBalance, 10}},   // clamped
        {1.0 / 18.0 - 1e-9, nan, 0.2, {1, WhitenLogCurve, 1}},  // just below a half step; NaN as 0
    };
    const Frame frame = SkinFrame(kWidth, kHeight, PixelLayout::Bgrx, 2);
    Instance instance(kWidth, kHeight);
    for (const auto& c : cases) {
        instance.Set(kSmoothing, c.smoothing);
        instance.Set(kWhitening, c.whitening);
        instance.Set(kBalance, c.balance);
        const Retouch& e = c.expected;
        EXPECT_EQ(instance.Filter(frame), CoreResult(frame, kWidth, kHeight, PixelLayout::Bgrx, e))
            << "smoothing " << c.smoothing << ", whitening " << c.whitening << ", balance " << c.balance
            << ": expected levels " << e.smoothLevel << " and " << e.whitenLevel;
    }
}

// With "faces" on, a frame without a face passes unchanged, filtered into
// another buffer or in place; off again, the whole frame is retouched.
TEST(Frei0rFilter, FacesOnlyLeavesAFrameWithoutAFaceUnchanged) {
    const Frame frame = SkinFrame(kWidth, kHeight, PixelLayout::Bgrx, 4);
    Instance instance(kWidth, kHeight);
    instance.Set(kFaces, 1.0);
    EXPECT_EQ(instance.Get(kFaces), 1.0);
    for (int round = 0; round < 6; ++round) EXPECT_EQ(instance.Filter(frame), frame) << round;
    Frame inPlace = frame;
    instance.FilterInto(inPlace, inPlace);
    EXPECT_EQ(inPlace, frame);
    instance.Set(kFaces, 0.0);
    EXPECT_EQ(instance.Filter(frame), CoreResult(frame, kWidth, kHeight, PixelLayout::Bgrx, {8, WhitenLogCurve, 5}));
}

// Skin reads as skin only in the right channel order, so a swap changes the
// bytes; the fourth byte is copied whatever it holds.
TEST(Frei0rFilter, ReadsBlueGreenRedAlphaAndKeepsAlpha) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{64, 48}, std::pair{641, 359}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Frame frame = SkinFrame(width, height, PixelLayout::Bgrx, 3);
        const Frame asBgra = CoreResult(frame, width, height, PixelLayout::Bgrx, {8, WhitenLogCurve, 5});
        if (width > 1) {
            ASSERT_NE(asBgra, CoreResult(frame, width, height, PixelLayout::Rgbx, {8, WhitenLogCurve, 5}))
                << "the frame cannot show swapped channels";
        }
        const Frame out = Instance(width, height).Filter(frame);
        EXPECT_EQ(out, asBgra);
        for (std::size_t alpha = 3; alpha < frame.size(); alpha += 4)
            ASSERT_EQ(out[alpha], frame[alpha]) << "alpha of pixel " << alpha / 4;
    }
}

// Hosts close the plug-in when a filter ends (ffmpeg does) and may open it
// again; the core's helper threads are still finishing their last rows then.
[[noreturn]] void OpenFilterAndClose() {
    const Frame frame = SkinFrame(kWidth, kHeight, PixelLayout::Bgrx, 6);
    const Frame expected = CoreResult(frame, kWidth, kHeight, PixelLayout::Bgrx, {8, WhitenLogCurve, 5});
    for (int round = 0; round < 100; ++round) {
        Plugin plugin;
        const f0r_instance_t instance = plugin.construct(kWidth, kHeight);
        Frame out(frame.size());
        plugin.update(instance, 0.0, reinterpret_cast<const uint32_t*>(frame.data()),
                      reinterpret_cast<uint32_t*>(out.data()));
        plugin.destruct(instance);
        if (out != expected) std::_Exit(1);
    }
    std::_Exit(0);
}

TEST(Frei0rFilterDeathTest, SurvivesTheHostClosingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenFilterAndClose(), testing::ExitedWithCode(0), "");
}

// What the child writes to stderr while `run` goes, captured.
template <typename Run>
std::string CapturedStderr(Run run) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = memfd_create("stderr", 0);
    dup2(capture, STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    std::string text(static_cast<std::size_t>(lseek(capture, 0, SEEK_CUR)), '\0');
    pread(capture, text.data(), text.size(), 0);
    close(capture);
    close(saved);
    return text;
}

// The sample portrait as B,G,R,A frames, the fourth byte from the seed.
Frame PortraitFrame(const BgrPicture& portrait) {
    Frame frame(std::size_t(portrait.width) * std::size_t(portrait.height) * 4);
    for (std::size_t pixel = 0; pixel < frame.size() / 4; ++pixel) {
        std::copy_n(&portrait.bytes[pixel * 3], 3, &frame[pixel * 4]);
        frame[pixel * 4 + 3] = static_cast<uint8_t>(pixel * 37);
    }
    return frame;
}

// With "faces" on, every frame of the portrait, filtered into another
// buffer or in place, on searched frames and between them: the face
// module's result for the boxes that a 640-pixel copy shows, so the input's
// bytes outside the face's bounds and the default retouch's in the middle
// half of its box. A picture without a face passes unchanged, and the
// filter says so once.
TEST(Frei0rFilter, FacesOnlyKeepsTheRetouchToThePortraitsFace) {
    const BgrPicture portrait = SamplePortrait();
    const int32_t width = portrait.width, height = portrait.height;
    const Frame input = PortraitFrame(portrait);
    const Raster source{width, height, width * 4, 4, DepthU8, const_cast<uint8_t*>(input.data()), 0};
    std::vector<faces::FaceBox> boxes;
    ASSERT_EQ(faces::FindFaces(&source, PixelLayout::Bgrx, faces::kVideoLongSide, boxes), StatusOk);
    ASSERT_EQ(boxes.size(), 1u);
    const Frame retouched = CoreResult(input, width, height, PixelLayout::Bgrx, {8, WhitenLogCurve, 5});
    Frame expected = retouched;
    Raster mixed{width, height, width * 4, 4, DepthU8, expected.data(), 0};
    ASSERT_EQ(faces::KeepRetouchInFaces(&source, &mixed, PixelLayout::Bgrx, boxes), StatusOk);

    std::size_t away = 0, inFace = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const auto same = [&](const Frame& other) { return std::equal(&expected[at], &expected[at] + 4, &other[at]); };
            if (OutsideBounds(boxes[0], x, y)) {
                ASSERT_TRUE(same(input)) << "the input's bytes at " << x << "," << y;
                ++away;
            }
            if (InMiddleHalf(boxes[0], x, y)) {
                ASSERT_TRUE(same(retouched)) << "the retouch's bytes at " << x << "," << y;
                ++inFace;
            }
        }
    }
    ASSERT_GT(away, 0u);
    ASSERT_GT(inFace, 0u);
    ASSERT_NE(expected, input);
    ASSERT_NE(expected, retouched);

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "into another buffer");
        Instance instance(width, height);
        instance.Set(kFaces, 1.0);
        for (int frame = 0; frame < 7; ++frame) {
            Frame out = inPlace ? input : Frame(input.size(), 0xEE);
            instance.FilterInto(inPlace ? out : input, out);
            EXPECT_TRUE(out == expected) << "frame " << frame;
        }
    }

    const Frame faceless = SkinFrame(kWidth, kHeight, PixelLayout::Bgrx, 7);
    Instance instance(kWidth, kHeight);
    instance.Set(kFaces, 1.0);
    const std::string said = CapturedStderr([&] {
        for (int frame = 0; frame < 11; ++frame) EXPECT_EQ(instance.Filter(faceless), faceless) << frame;
    });
    EXPECT_EQ(said, "velumo: no face found; frames without a face pass unchanged\n");
}

// Address space in use, from /proc.
rlim_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// In a process of its own: a small frame first, so that what a first call
// sets up is in place; then only 1 MiB more address space, too little for
// the working rows of a larger frame even on one thread (a stream's rings at
// 4096 pixels a row take about 2 MB), whatever the number of CPUs. Both
// frames of that size must come out as they went in, with one line said.
[[noreturn]] void FramesWithoutMemoryPassThrough() {
    const Frame small = SkinFrame(64, 64, PixelLayout::Bgrx, 4);
    Instance(64, 64).Filter(small);
    constexpr int32_t kSide = 4096;
    const Frame frame = SkinFrame(kSide, kSide, PixelLayout::Bgrx, 5);
    Instance instance(kSide, kSide);
    Frame first(frame.size(), 0xEE), second(frame.size(), 0xEE);
    const rlimit limit{MappedBytes() + (1 << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    const std::string said = CapturedStderr([&] {
        instance.FilterInto(frame, first);
        instance.FilterInto(frame, second);
    });
    std::fputs(said.c_str(), stderr);
    const bool oneLine = said.find('\n') == said.size() - 1;
    std::_Exit(first == frame && second == frame && oneLine ? 0 : 1);
}

TEST(Frei0rFilterDeathTest, FramesThatCannotBeRetouchedPassThroughWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FramesWithoutMemoryPassThrough(), testing::ExitedWithCode(0),
                "velumo: cannot retouch 4096x4096 frames \\(out of memory\\); they pass through unchanged");
}

}  // namespace
