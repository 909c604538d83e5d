#include "gstvelumo_core.h"

#include "faces/background_search.h"
#include "faces/face_tracker.h"
#include "frames/yuv_retouch.h"
#include "velumo_core.h"

#include <memory>
#include <new>

struct GstVelumoYuvRetoucher {
    velumo_frames::YuvRetoucher retoucher;
};

struct GstVelumoFaces {
    faces::FaceDetector detector;
    faces::FaceTracker tracker;
    // Made with the first live frame.
    std::unique_ptr<faces::BackgroundSearch> helper;
};

namespace {

// The element's C enums keep the values of the C++ ones.
template <typename CEnum, typename CoreEnum>
constexpr bool SameValue(CEnum value, CoreEnum core) {
    return static_cast<int32_t>(value) == static_cast<int32_t>(core);
}

static_assert(SameValue(GST_VELUMO_LAYOUT_BGR, velumo::PixelLayout::Bgr) &&
              SameValue(GST_VELUMO_LAYOUT_RGB, velumo::PixelLayout::Rgb) &&
              SameValue(GST_VELUMO_LAYOUT_BGRX, velumo::PixelLayout::Bgrx) &&
              SameValue(GST_VELUMO_LAYOUT_RGBX, velumo::PixelLayout::Rgbx));
static_assert(velumo::kThreadsDefault == 0);

static_assert(SameValue(GST_VELUMO_YUV_NV12, velumo_frames::YuvFormat::Nv12) &&
              SameValue(GST_VELUMO_YUV_I420, velumo_frames::YuvFormat::I420) &&
              SameValue(GST_VELUMO_YUV_YUY2, velumo_frames::YuvFormat::Yuy2) &&
              SameValue(GST_VELUMO_YUV_UYVY, velumo_frames::YuvFormat::Uyvy));

static_assert(SameValue(GST_VELUMO_MATRIX_BT601, velumo_frames::Matrix::Bt601) &&
              SameValue(GST_VELUMO_MATRIX_BT709, velumo_frames::Matrix::Bt709) &&
              SameValue(GST_VELUMO_MATRIX_BT2020, velumo_frames::Matrix::Bt2020) &&
              SameValue(GST_VELUMO_MATRIX_SMPTE240M, velumo_frames::Matrix::Smpte240m) &&
              SameValue(GST_VELUMO_MATRIX_FCC, velumo_frames::Matrix::Fcc));

velumo_frames::YuvFrame FrameOf(const GstVelumoYuvFrame& frame) {
    return velumo_frames::YuvFrame{
        static_cast<velumo_frames::YuvFormat>(frame.format),
        frame.width,
        frame.height,
        {static_cast<velumo_frames::Matrix>(frame.matrix), frame.full_range != 0},
        {frame.planes[0], frame.planes[1], frame.planes[2]},
        {frame.strides[0], frame.strides[1], frame.strides[2]}};
}

velumo_frames::RetouchLevels LevelsOf(const GstVelumoLevels& levels) {
    return {levels.smooth_level, levels.whiten_method, levels.whiten_level, levels.threads};
}

}  // namespace

extern "C" Status gst_velumo_core_raster(uint8_t* pixels, size_t bytes, int64_t width,
                                         int64_t height, int64_t stride, GstVelumoLayout layout,
                                         Raster* raster) {
    return velumo::RasterOverBuffer(pixels, bytes, width, height, stride,
                                    static_cast<velumo::PixelLayout>(layout), raster);
}

extern "C" int32_t gst_velumo_core_max_threads(void) { return velumo::kMaxThreads; }

extern "C" Status gst_velumo_core_retouch(const Raster* source, Raster* destination, GstVelumoLayout layout,
                                          const GstVelumoLevels* levels) {
    return velumo::RetouchPixels(source, destination, static_cast<velumo::PixelLayout>(layout),
                                 levels->smooth_level, levels->whiten_method, levels->whiten_level,
                                 levels->threads);
}

extern "C" GstVelumoYuvRetoucher* gst_velumo_core_yuv_new(void) { return new (std::nothrow) GstVelumoYuvRetoucher; }

extern "C" void gst_velumo_core_yuv_free(GstVelumoYuvRetoucher* retoucher) { delete retoucher; }

extern "C" Status gst_velumo_core_retouch_yuv(GstVelumoYuvRetoucher* retoucher, const GstVelumoYuvFrame* source,
                                              const GstVelumoYuvFrame* destination, const GstVelumoLevels* levels) {
    return retoucher->retoucher.Retouch(FrameOf(*source), FrameOf(*destination), LevelsOf(*levels));
}

extern "C" GstVelumoFaces* gst_velumo_core_faces_new(void) {
    try {
        return new GstVelumoFaces;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" void gst_velumo_core_faces_free(GstVelumoFaces* faces) { delete faces; }

extern "C" void gst_velumo_core_faces_reset(GstVelumoFaces* faces) {
    // A search still running is of the frames before.
    if (faces->helper) {
        faces->helper->Wait();
        std::vector<faces::FaceBox> stale;
        faces->helper->Collect(stale);
    }
    faces->tracker.Reset();
}

namespace {

// The tracker stepped over one frame, in step or by the helper thread.
Status TrackFaces(GstVelumoFaces& faces, const Raster* source, velumo::PixelLayout layout, int live,
                  int32_t* found) {
    if (!live) return faces::TrackFrame(faces.tracker, faces.detector, source, layout, found);
    try {
        if (!faces.helper) faces.helper = std::make_unique<faces::BackgroundSearch>();
    } catch (const std::exception&) {  // no memory, or no thread to be had
        return StatusOutOfMemory;
    }
    return faces::TrackLiveFrame(faces.tracker, *faces.helper, *source, layout, found);
}

}  // namespace

extern "C" int32_t gst_velumo_core_max_face_interval(void) { return faces::kMaxInterval; }

extern "C" int32_t gst_velumo_core_default_face_interval(void) { return faces::TrackerSettings{}.interval; }

namespace {

// The face-aware retouch of one frame in a core layout: the tracker stepped
// over it (with a new interval, started again), the default retouch, and
// the mix through the tracked faces' weights.
Status RetouchFaces(GstVelumoFaces& faces, const Raster* source, Raster* destination, velumo::PixelLayout layout,
                    const GstVelumoLevels& levels, int32_t interval, int live, int32_t* found) {
    *found = -1;
    faces::TrackerSettings settings = faces.tracker.Settings();
    if (settings.interval != interval) {
        settings.interval = interval;
        if (faces::CheckTrackerSettings(settings) != StatusOk) return StatusOutOfRange;
        faces.tracker = faces::FaceTracker(settings);
    }
    const Status tracked = TrackFaces(faces, source, layout, live, found);
    if (tracked != StatusOk) return tracked;
    const Status retouched = velumo::RetouchPixels(source, destination, layout, levels.smooth_level,
                                                   levels.whiten_method, levels.whiten_level, levels.threads);
    if (retouched != StatusOk) return retouched;
    return faces::KeepRetouchInTrackedFaces(source, destination, layout, faces.tracker.Faces());
}

}  // namespace

extern "C" Status gst_velumo_core_retouch_faces(GstVelumoFaces* faces, const Raster* source, Raster* destination,
                                                GstVelumoLayout layout, const GstVelumoLevels* levels,
                                                int32_t interval, int live, int32_t* found) {
    return RetouchFaces(*faces, source, destination, static_cast<velumo::PixelLayout>(layout), *levels, interval,
                        live, found);
}

extern "C" Status gst_velumo_core_retouch_faces_yuv(GstVelumoFaces* faces, GstVelumoYuvRetoucher* retoucher,
                                                    const GstVelumoYuvFrame* source,
                                                    const GstVelumoYuvFrame* destination,
                                                    const GstVelumoLevels* levels, int32_t interval, int live,
                                                    int32_t* found, int* unchanged) {
    *found = -1;
    const velumo_frames::BgrStep step = [&](const Raster& from, Raster& into, bool& keepSource) {
        const Status status =
            RetouchFaces(*faces, &from, &into, velumo::PixelLayout::Bgr, *levels, interval, live, found);
        // With no face the mix gives the converted frame: the source's own
        // bytes are that frame, with no loss through the conversions.
        keepSource = status == StatusOk && faces->tracker.Faces().empty();
        return status;
    };
    bool keptSource = false;
    const Status status =
        retoucher->retoucher.RetouchWith(FrameOf(*source), FrameOf(*destination), levels->threads, step, keptSource);
    *unchanged = keptSource;
    return status;
}
