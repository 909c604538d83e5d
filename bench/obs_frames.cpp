// What the OBS filter costs per frame beside a direct core call, side by
// side in one run: B,G,R,A frames, which go to the core as they are, and the
// YUV formats that cameras deliver, which the filter converts there and back.
// The module is loaded as libobs loads it and its frame callback called as
// libobs's video thread calls it; libobs itself is not started, so no display
// is needed. At 720p, 1080p and 2160p, on 1 thread and on every core; each
// figure is the best of three rounds. Then the face-aware mode beside the
// default on frames that hold the sample portrait's face, searched every
// fifth frame on the filter's helper thread.
//   velumo_obs_frames_bench MODULE [FRAMES_AT_1080P]
#include "sample_portrait.h"
#include "velumo_core.h"

#include <obs-module.h>
#include <obs.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The filter's callbacks, as the module registers them with this host.
obs_source_info filterInfo{};

}  // namespace

extern "C" EXPORT void obs_register_source_s(const obs_source_info* info, size_t size) {
    if (std::string_view(info->id) == "velumo_filter") std::memcpy(&filterInfo, info, std::min(size, sizeof filterInfo));
}

namespace {

struct Size {
    const char* name;
    uint32_t width, height;
};

// Skin-coloured noise, as 4-byte B,G,R,A pixels.
std::vector<uint8_t> SkinPixels(uint32_t width, uint32_t height) {
    std::mt19937 random(width);
    std::uniform_int_distribution<int> noise(-16, 16);
    std::vector<uint8_t> pixels(std::size_t{width} * height * 4, uint8_t{255});
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(118 + noise(random));
        pixels[i + 1] = static_cast<uint8_t>(148 + noise(random));
        pixels[i + 2] = static_cast<uint8_t>(210 + noise(random));
    }
    return pixels;
}

// The sample portrait scaled to the frame's height, in the middle of skin
// noise as wide as the frame: its face is large enough to be found on a
// 640-pixel copy at every size.
std::vector<uint8_t> PortraitPixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels = SkinPixels(width, height);
    const BgrPicture portrait = SamplePortrait();
    const int scaledWidth = std::min<int>(static_cast<int>(width), portrait.width * static_cast<int>(height) / portrait.height);
    SwsContext* context = sws_getContext(portrait.width, portrait.height, AV_PIX_FMT_BGR24, scaledWidth,
                                         static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* source = portrait.bytes.data();
    const int left = (static_cast<int>(width) - scaledWidth) / 2, stride = static_cast<int>(width) * 4;
    uint8_t* destination = pixels.data() + std::size_t(left) * 4;
    sws_scale(context, &source, &portrait.stride, 0, portrait.height, &destination, &stride);
    sws_freeContext(context);
    return pixels;
}

// Milliseconds per frame, the best of three rounds of `frames` calls.
double MillisecondsPerFrame(int frames, const std::function<void()>& retouch) {
    retouch();
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) retouch();
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / frames);
    }
    return best;
}

// A frame's planes and its description, as a source hands them over. Moved,
// never copied: the description points into the planes.
struct Frame {
    Frame() = default;
    Frame(Frame&&) = default;
    Frame(const Frame&) = delete;

    std::vector<std::vector<uint8_t>> planes;
    obs_source_frame frame{};
};

Frame BgraFrame(std::vector<uint8_t> pixels, uint32_t width, uint32_t height) {
    Frame bgra;
    bgra.planes.push_back(std::move(pixels));
    bgra.frame.format = VIDEO_FORMAT_BGRA;
    bgra.frame.width = width;
    bgra.frame.height = height;
    bgra.frame.data[0] = bgra.planes[0].data();
    bgra.frame.linesize[0] = width * 4;
    return bgra;
}

// The pixels as a BT.709 limited-range frame of a YUV format.
Frame YuvFrame(const std::vector<uint8_t>& pixels, video_format format, AVPixelFormat scaleFormat, uint32_t width,
               uint32_t height) {
    Frame yuv;
    yuv.frame.format = format;
    yuv.frame.width = width;
    yuv.frame.height = height;
    int linesizes[4];
    av_image_fill_linesizes(linesizes, scaleFormat, static_cast<int>(width));
    const int chromaShift = av_pix_fmt_desc_get(scaleFormat)->log2_chroma_h;
    for (int i = 0; i < av_pix_fmt_count_planes(scaleFormat); ++i) {
        const uint32_t rows = i == 0 ? height : (height + (1u << chromaShift) - 1) >> chromaShift;
        yuv.planes.emplace_back(std::size_t(linesizes[i]) * rows);
        yuv.frame.data[i] = yuv.planes.back().data();
        yuv.frame.linesize[i] = static_cast<uint32_t>(linesizes[i]);
    }
    video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, format, yuv.frame.color_matrix,
                                           yuv.frame.color_range_min, yuv.frame.color_range_max);
    const int w = static_cast<int>(width), h = static_cast<int>(height), bgraStride = w * 4;
    SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, scaleFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, table, 1, table, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* source = pixels.data();
    sws_scale(context, &source, &bgraStride, 0, h, yuv.frame.data, reinterpret_cast<int*>(yuv.frame.linesize));
    sws_freeContext(context);
    return yuv;
}

std::string Processor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

// The filter's instance with the default levels and a thread count.
void* CreateFilter(int threads, bool faceAware = false) {
    obs_data_t* settings = obs_data_create();
    filterInfo.get_defaults(settings);
    obs_data_set_int(settings, "threads", threads);
    obs_data_set_bool(settings, "face_aware", faceAware);
    void* filter = filterInfo.create(settings, nullptr);
    obs_data_release(settings);
    return filter;
}

}  // namespace

struct YuvFormat {
    video_format obs;
    AVPixelFormat scale;
};

// Per format the default filter, the face-aware one, and their ratio, on
// frames of the portrait.
template <std::size_t sizeCount, std::size_t formatCount>
void FaceAwareTable(const Size (&sizes)[sizeCount], const YuvFormat (&yuvFormats)[formatCount], int framesAt1080p) {
    std::printf("\nface-aware on the portrait: milliseconds per frame, default and face-aware, and their ratio\n");
    std::printf("%-6s %-8s %22s %22s %22s %22s\n", "size", "threads", "BGRA", "NV12", "I420", "YUY2");
    for (const Size& size : sizes) {
        const int frames = std::max(1, static_cast<int>(framesAt1080p * 1920.0 * 1080 / (size.width * size.height)));
        const std::vector<uint8_t> pixels = PortraitPixels(size.width, size.height);
        for (const int threads : {1, 0}) {
            std::printf("%-6s %-8s", size.name, threads == 1 ? "1" : "all");
            for (std::size_t f = 0; f <= formatCount; ++f) {
                double spent[2];
                for (const bool faceAware : {false, true}) {
                    Frame frame = f == 0 ? BgraFrame(pixels, size.width, size.height)
                                         : YuvFrame(pixels, yuvFormats[f - 1].obs, yuvFormats[f - 1].scale,
                                                    size.width, size.height);
                    const Frame original = [&] {
                        Frame copy;
                        copy.planes = frame.planes;
                        return copy;
                    }();
                    void* filter = CreateFilter(threads, faceAware);
                    // Each call retouches the portrait as it came.
                    spent[faceAware] = MillisecondsPerFrame(frames, [&] {
                        for (std::size_t i = 0; i < frame.planes.size(); ++i) frame.planes[i] = original.planes[i];
                        filterInfo.filter_video(filter, &frame.frame);
                    });
                    filterInfo.destroy(filter);
                }
                std::printf(" %7.2f %7.2f %5.2fx", spent[0], spent[1], spent[1] / spent[0]);
            }
            std::printf("\n");
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [FRAMES_AT_1080P]\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    const auto load = module ? reinterpret_cast<bool (*)()>(dlsym(module, "obs_module_load")) : nullptr;
    if (load == nullptr || !load() || filterInfo.filter_video == nullptr) {
        std::fprintf(stderr, "%s: not the OBS module of the filter (%s)\n", argv[1], dlerror());
        return 2;
    }
    const int framesAt1080p = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const Size sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};
    const YuvFormat yuvFormats[] = {
        {VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12}, {VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P}, {VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422}};

    std::printf("%s, %u cores; milliseconds per frame, and the ratio to the direct core call on B,G,R,A\n",
                Processor().c_str(), std::thread::hardware_concurrency());
    std::printf("%-6s %-8s %10s %14s %14s %14s %14s\n", "size", "threads", "core BGRA", "filter BGRA", "filter NV12",
                "filter I420", "filter YUY2");
    for (const Size& size : sizes) {
        const int frames = std::max(1, static_cast<int>(framesAt1080p * 1920.0 * 1080 / (size.width * size.height)));
        const std::vector<uint8_t> pixels = SkinPixels(size.width, size.height);
        std::vector<Frame> filterFrames;
        filterFrames.push_back(BgraFrame(pixels, size.width, size.height));
        for (const YuvFormat& format : yuvFormats) {
            filterFrames.push_back(YuvFrame(pixels, format.obs, format.scale, size.width, size.height));
        }
        std::vector<uint8_t> result(pixels.size());
        for (const int threads : {1, 0}) {
            const auto width = static_cast<int32_t>(size.width), height = static_cast<int32_t>(size.height);
            const Raster source{width, height, width * 4, 4, DepthU8, const_cast<uint8_t*>(pixels.data()), 0};
            Raster destination{width, height, width * 4, 4, DepthU8, result.data(), 0};
            const double core = MillisecondsPerFrame(frames, [&] {
                velumo::RetouchPixels(&source, &destination, velumo::PixelLayout::Bgrx, LevelDefaultSmooth,
                                      WhitenDefault, LevelDefaultWhiten, threads);
            });
            std::printf("%-6s %-8s %10.2f", size.name, threads == 1 ? "1" : "all", core);
            void* filter = CreateFilter(threads);
            for (Frame& frame : filterFrames) {
                const double through = MillisecondsPerFrame(frames, [&] { filterInfo.filter_video(filter, &frame.frame); });
                std::printf(" %7.2f %5.2fx", through, through / core);
            }
            filterInfo.destroy(filter);
            std::printf("\n");
        }
    }
    FaceAwareTable(sizes, yuvFormats, framesAt1080p);
    return 0;
}
