// Retouches raw pixels from stdin to stdout in place, as a module's
// velumo_retouch does with the same arguments:
//   velumo_retouch_raw WIDTH HEIGHT STRIDE LAYOUT SMOOTH METHOD WHITEN THREADS
// stdin holds HEIGHT rows of STRIDE bytes. The exit status is the core's
// Status (nothing written unless 0), or 2 for wrong arguments or input.
#include "raw_picture.h"
#include "velumo_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT STRIDE LAYOUT SMOOTH METHOD WHITEN THREADS\n",
                     argv[0]);
        return kUsage;
    }
    int32_t value[8];
    for (int i = 0; i < 8; ++i) value[i] = static_cast<int32_t>(std::atoi(argv[i + 1]));
    const auto [width, height, stride, layout, smooth, method, whiten, threads] = value;
    RawPicture picture;
    int status = ReadRawPicture(width, height, stride, layout, picture);
    if (status == StatusOk) {
        status = velumo::RetouchPixels(&picture.raster, &picture.raster, picture.layout, smooth, method, whiten,
                                       threads);
    }
    if (status != StatusOk) return status;
    return std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), stdout) == picture.bytes.size() ? 0 : kUsage;
}
