// The frei0r filter "velumo": every frame's skin smoothed and whitened by the
// core, on the B,G,R,A pixels that the host hands over, the alpha byte
// copied. frei0r has no way to refuse a value or a frame, so levels are
// clamped and a frame that cannot be retouched passes through unchanged.
#include "velumo_core.h"

#include <frei0r.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr double kLevelSteps = LevelMax - LevelMin;

// A frei0r double from 0 to 1 as a level: 1 + round(9 x value), values
// outside clamped (NaN to the lowest level).
int32_t LevelOf(double value) {
    const double clamped = value > 0.0 ? std::min(value, 1.0) : 0.0;
    return LevelMin + static_cast<int32_t>(std::lround(kLevelSteps * clamped));
}

// The frei0r double that stands for a level.
constexpr double ValueOf(int32_t level) { return (level - LevelMin) / kLevelSteps; }

// frei0r has no error channel: the first frame that cannot be retouched says
// so on stderr, once for the process, and every such frame passes through.
void ReportPassThrough(unsigned width, unsigned height, Status status) {
    static std::once_flag reported;
    std::call_once(reported, [&] {
        std::fprintf(stderr, "velumo: cannot retouch %ux%u frames (%s); they pass through unchanged\n",
                     width, height, StatusText(status));
    });
}

// A frame as a raster: rows of 4-byte pixels with no gap, which frei0r
// prescribes; refused when the size does not fit a raster's 32-bit fields.
Status DescribeFrame(const uint32_t* pixels, unsigned width, unsigned height, Raster& frame) {
    const uint64_t stride = uint64_t{width} * 4;
    if (stride > std::numeric_limits<int32_t>::max()) return StatusOutOfRange;
    return velumo::RasterOverBuffer(reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels)),
                                    static_cast<std::size_t>(stride * height), width, height,
                                    static_cast<int64_t>(stride), velumo::PixelLayout::Bgrx, &frame);
}

// frei0r.hpp keeps one parameter table for the plug-in, which the base
// class empties and every instance's constructor fills again; hosts may
// construct instances on several threads at once. Held from before the
// base class is built until the parameters are registered.
class ParameterTableLock {
protected:
    ParameterTableLock() : lock_(TableMutex()) {}
    void ReleaseTable() { lock_.unlock(); }

private:
    static std::mutex& TableMutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::unique_lock<std::mutex> lock_;
};

class VelumoFilter : private ParameterTableLock, public frei0r::filter {
public:
    VelumoFilter(unsigned int, unsigned int) {
        register_param(smoothing_, "smoothing",
                       "Skin smoothing, 0 to 1 for levels 1 to 10 (1 + round(9 x value))");
        register_param(whitening_, "whitening",
                       "Whitening, 0 to 1 for levels 1 to 10 (1 + round(9 x value))");
        register_param(balance_, "balance",
                       "Whiten through the colour-balance curve instead of the logarithmic one");
        ReleaseTable();
    }

    // Levels are read from the parameters here, so a host that sets every
    // parameter before every frame (melt does) costs nothing more.
    void update(double, uint32_t* out, const uint32_t* in) override {
        const Status status = Retouch(in, out);
        if (status == StatusOk) return;
        if (out != in) std::memcpy(out, in, std::size_t{width} * height * 4);
        ReportPassThrough(width, height, status);
    }

private:
    Status Retouch(const uint32_t* in, uint32_t* out) const {
        Raster source{}, destination{};
        Status status = DescribeFrame(in, width, height, source);
        if (status == StatusOk) status = DescribeFrame(out, width, height, destination);
        if (status != StatusOk) return status;
        return velumo::RetouchPixels(&source, &destination, velumo::PixelLayout::Bgrx,
                                     LevelOf(smoothing_), balance_ ? WhitenColourBalance : WhitenLogCurve,
                                     LevelOf(whitening_), velumo::kThreadsDefault);
    }

    double smoothing_ = ValueOf(LevelDefaultSmooth);
    double whitening_ = ValueOf(LevelDefaultWhiten);
    bool balance_ = false;
};

frei0r::construct<VelumoFilter> plugin("velumo",
                                       "Smooths and whitens skin, leaving the rest of the picture as it is",
                                       "The Tessivane developers", VELUMO_VERSION_MAJOR,
                                       VELUMO_VERSION_MINOR, F0R_COLOR_MODEL_BGRA8888);

}  // namespace
