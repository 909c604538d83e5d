// Frames per second of the core's entry called directly on one raw frame,
// the reference point of the video plug-ins' benchmark: what a host pays
// beyond it is the plug-in's own cost.
//   velumo_frame_call FILE WIDTH HEIGHT bgr|bgrx FRAMES THREADS
// FILE holds the frame's rows packed (3 or 4 bytes a pixel, no padding).
#include "velumo_core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT bgr|bgrx FRAMES THREADS\n", argv[0]);
        return 2;
    }
    const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const bool fourBytes = std::strcmp(argv[4], "bgrx") == 0;
    const int frames = std::atoi(argv[5]);
    const int32_t threads = std::atoi(argv[6]);
    const auto layout = fourBytes ? velumo::PixelLayout::Bgrx : velumo::PixelLayout::Bgr;
    const int32_t stride = width * velumo::ChannelsOf(layout);

    std::ifstream file(argv[1], std::ios::binary);
    std::vector<uint8_t> source{std::istreambuf_iterator<char>(file), {}};
    if (width < 1 || height < 1 || frames < 1 ||
        source.size() != static_cast<std::size_t>(stride) * height) {
        std::fprintf(stderr, "%s does not hold one %dx%d %s frame\n", argv[1], width, height,
                     argv[4]);
        return 2;
    }
    std::vector<uint8_t> destination(source.size());
    const int32_t channels = velumo::ChannelsOf(layout);
    const Raster in{width, height, stride, channels, DepthU8, source.data(), 0};
    Raster out{width, height, stride, channels, DepthU8, destination.data(), 0};
    const auto retouch = [&] {
        return velumo::RetouchPixels(&in, &out, layout, LevelDefaultSmooth, WhitenLogCurve,
                                     LevelDefaultWhiten, threads);
    };
    // The first call starts the helper threads and takes the working memory.
    if (retouch() != StatusOk) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        if (retouch() != StatusOk) return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", frames / seconds.count());
    return 0;
}
