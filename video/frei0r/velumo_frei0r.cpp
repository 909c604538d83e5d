// The frei0r filter "velumo": every frame's skin smoothed and whitened by the
// core, on the B,G,R,A pixels that the host hands over, the alpha byte
// copied. frei0r has no way to refuse a value or a frame, so levels are
// clamped and a frame that cannot be retouched passes through unchanged.
// With the parameter "faces" on, the retouch is kept to the faces found,
// searched in step with the frames every fifth frame (faces/face_tracker.h).
#include "faces/face_tracker.h"
#include "velumo_core.h"

extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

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

// A search without a face says so on stderr, once for each instance until
// faces come back.
void ReportNoFace(bool& reported, int32_t found) {
    if (found > 0) reported = false;
    if (found != 0 || reported) return;
    std::fprintf(stderr, "velumo: no face found; frames without a face pass unchanged\n");
    reported = true;
}

// One filter instance: its frame size, its parameters as the host set them,
// and the faces followed from frame to frame.
struct Filter {
    unsigned width, height;
    double smoothing = ValueOf(LevelDefaultSmooth);
    double whitening = ValueOf(LevelDefaultWhiten);
    bool balance = false;
    bool facesOnly = false;
    faces::FaceTracker tracker{};
    faces::FaceDetector detector{};
    double lastTime = 0.0;
    bool reportedNoFace = false;
    std::vector<uint8_t> input{};  // the frame's copy when the host filters in place

    Status Retouch(const uint32_t* in, uint32_t* out) {
        Raster source{}, destination{};
        Status status = DescribeFrame(in, width, height, source);
        if (status == StatusOk) status = DescribeFrame(out, width, height, destination);
        if (status != StatusOk) return status;
        try {
            if (facesOnly && in == out) source = CopyOf(source);
        } catch (const std::bad_alloc&) {
            return StatusOutOfMemory;
        }
        status = velumo::RetouchPixels(&source, &destination, velumo::PixelLayout::Bgrx, LevelOf(smoothing),
                                       balance ? WhitenColourBalance : WhitenLogCurve, LevelOf(whitening),
                                       velumo::kThreadsDefault);
        return status == StatusOk && facesOnly ? KeepToFaces(source, destination) : status;
    }

    Raster CopyOf(const Raster& frame) {
        const uint8_t* pixels = frame.data;
        input.assign(pixels, pixels + std::size_t(frame.stride) * std::size_t(frame.height));
        Raster copy = frame;
        copy.data = input.data();
        return copy;
    }

    Status KeepToFaces(const Raster& source, Raster& destination) {
        int32_t found = -1;
        const Status tracked = faces::TrackFrame(tracker, detector, &source, velumo::PixelLayout::Bgrx, &found);
        if (tracked != StatusOk) return tracked;
        ReportNoFace(reportedNoFace, found);
        return faces::KeepRetouchInTrackedFaces(&source, &destination, velumo::PixelLayout::Bgrx, tracker.Faces());
    }

    // A host that goes back in time (a seek) starts the faces again.
    void Seen(double time) {
        if (time < lastTime) tracker.Reset();
        lastTime = time;
    }
};

// The parameters, in the order of their indices. The table is constant, so
// what hosts are told stays valid and the same whatever instances do (the
// C++ wrapper of frei0r refills one table in every constructor).
enum ParameterIndex { kSmoothing, kWhitening, kBalance, kFaces, kParameterCount };
constexpr f0r_param_info_t kParameters[kParameterCount] = {
    {"smoothing", F0R_PARAM_DOUBLE, "Skin smoothing, 0 to 1 for levels 1 to 10 (1 + round(9 x value))"},
    {"whitening", F0R_PARAM_DOUBLE, "Whitening, 0 to 1 for levels 1 to 10 (1 + round(9 x value))"},
    {"balance", F0R_PARAM_BOOL, "Whiten through the colour-balance curve instead of the logarithmic one"},
    {"faces", F0R_PARAM_BOOL, "Retouch only the faces found (searched every fifth frame), the rest as it is"},
};

bool ParameterExists(int index) { return index >= 0 && index < kParameterCount; }

}  // namespace

int f0r_init(void) { return 1; }

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "velumo";
    info->author = "The Tessivane developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = VELUMO_VERSION_MAJOR;
    info->minor_version = VELUMO_VERSION_MINOR;
    info->num_params = kParameterCount;
    info->explanation = "Smooths and whitens skin, leaving the rest of the picture as it is";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (ParameterExists(index)) *info = kParameters[index];
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return new Filter{width, height};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Filter*>(instance); }

// Bools come as doubles: above one half is true.
void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    auto& filter = *static_cast<Filter*>(instance);
    const double value = *static_cast<const double*>(param);
    switch (index) {
        case kSmoothing: filter.smoothing = value; break;
        case kWhitening: filter.whitening = value; break;
        case kBalance: filter.balance = value > 0.5; break;
        case kFaces: filter.facesOnly = value > 0.5; break;
        default: break;
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    const auto& filter = *static_cast<const Filter*>(instance);
    auto& value = *static_cast<double*>(param);
    switch (index) {
        case kSmoothing: value = filter.smoothing; break;
        case kWhitening: value = filter.whitening; break;
        case kBalance: value = filter.balance ? 1.0 : 0.0; break;
        case kFaces: value = filter.facesOnly ? 1.0 : 0.0; break;
        default: break;
    }
}

// Levels are read from the parameters here, so a host that sets every
// parameter before every frame (melt does) costs nothing more.
void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    auto& filter = *static_cast<Filter*>(instance);
    filter.Seen(time);
    const Status status = filter.Retouch(in, out);
    if (status == StatusOk) return;
    if (out != in) std::memcpy(out, in, std::size_t{filter.width} * filter.height * 4);
    ReportPassThrough(filter.width, filter.height, status);
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* in, const uint32_t*, const uint32_t*,
                 uint32_t* out) {
    f0r_update(instance, time, in, out);
}
