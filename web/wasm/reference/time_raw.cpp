// Times the core on raw pixels from stdin, for the WebAssembly benchmark's
// native rows: prints the best of REPEATS calls in nanoseconds per pixel.
//   velumo_time_raw WIDTH HEIGHT LAYOUT THREADS REPEATS
// stdin holds HEIGHT rows of WIDTH pixels of the layout, without padding.
// VELUMO_KERNELS picks the kernel set, as for every program.
#include "velumo_core.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT LAYOUT THREADS REPEATS\n", argv[0]);
        return 2;
    }
    const int32_t width = std::atoi(argv[1]);
    const int32_t height = std::atoi(argv[2]);
    const auto layout = static_cast<velumo::PixelLayout>(std::atoi(argv[3]));
    const int32_t threads = std::atoi(argv[4]);
    const int repeats = std::max(std::atoi(argv[5]), 1);
    const int32_t channels = velumo::ChannelsOf(layout);
    const int32_t stride = width * channels;
    std::vector<uint8_t> source(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (width < 1 || height < 1 || std::fread(source.data(), 1, source.size(), stdin) != source.size()) {
        std::fprintf(stderr, "expected %zu bytes of pixels on stdin\n", source.size());
        return 2;
    }
    std::vector<uint8_t> destination(source.size());
    Raster from{}, to{};
    Status built = velumo::RasterOverBuffer(source.data(), source.size(), width, height, stride, layout, &from);
    if (built == StatusOk) {
        built = velumo::RasterOverBuffer(destination.data(), destination.size(), width, height, stride, layout, &to);
    }
    if (built != StatusOk) return built;
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Status status = velumo::RetouchPixels(&from, &to, layout, 8, 0, 5, threads);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        if (status != StatusOk) return status;
        if (i == 0 || took.count() < best) best = took.count();
    }
    std::printf("%.3f\n", best / (static_cast<double>(width) * height));
    return 0;
}
