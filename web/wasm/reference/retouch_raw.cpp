// Retouches raw pixels from stdin to stdout in place, as a module's
// velumo_retouch does with the same arguments:
//   velumo_retouch_raw WIDTH HEIGHT STRIDE LAYOUT SMOOTH METHOD WHITEN THREADS
// stdin holds HEIGHT rows of STRIDE bytes. The exit status is the core's
// Status (nothing written unless 0), or 2 for wrong arguments or input.
#include "velumo_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kUsage = 2;

bool ReadAll(std::vector<uint8_t>& bytes) {
    return std::fread(bytes.data(), 1, bytes.size(), stdin) == bytes.size() &&
           std::fgetc(stdin) == EOF;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT STRIDE LAYOUT SMOOTH METHOD WHITEN THREADS\n",
                     argv[0]);
        return kUsage;
    }
    int32_t value[8];
    for (int i = 0; i < 8; ++i) value[i] = static_cast<int32_t>(std::atoi(argv[i + 1]));
    const auto [width, height, stride, layout, smooth, method, whiten, threads] = value;
    if (width < 1 || height < 1 || stride < 1) return kUsage;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (!ReadAll(bytes)) {
        std::fprintf(stderr, "expected exactly %zu bytes on stdin\n", bytes.size());
        return kUsage;
    }
    const auto pixelLayout = static_cast<velumo::PixelLayout>(layout);
    Raster picture{};
    Status status = velumo::RasterOverBuffer(bytes.data(), bytes.size(), width, height, stride,
                                             pixelLayout, &picture);
    if (status == StatusOk) {
        status = velumo::RetouchPixels(&picture, &picture, pixelLayout, smooth, method, whiten, threads);
    }
    if (status != StatusOk) return status;
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : kUsage;
}
