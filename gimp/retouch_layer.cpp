// The plug-in's C code reaches the library's C++ core and the face module
// through this file.
#include "retouch_layer.h"

#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "velumo_core.h"

#include <cstddef>
#include <new>
#include <vector>

namespace {

using velumo::PixelLayout;

const char* Refusal(Status status) {
    if (status == StatusOk) return nullptr;
    if (status == StatusOutOfMemory) return "There is not enough memory to retouch this layer.";
    // The plug-in sizes its own buffers and passes checked levels, so no
    // other status is expected; its text still says what went wrong.
    return StatusText(status);
}

// Finds the faces on the layer and, when there is one, retouches inside
// them alone.
Status RetouchFaces(const Raster& from, Raster& to, PixelLayout layout, const VelumoLayerSettings& settings,
                    int32_t& facesFound) {
    std::vector<faces::FaceBox> boxes;
    const Status status = faces::FindFaces(&from, layout, faces::kStillLongSide, boxes);
    facesFound = static_cast<int32_t>(boxes.size());
    if (status != StatusOk || boxes.empty()) return status;
    return faces::RetouchFaces(&from, &to, layout, settings.smooth_level, settings.whiten_method,
                               settings.whiten_level, velumo::kThreadsDefault, boxes);
}

Status Retouch(const Raster& from, Raster& to, PixelLayout layout, const VelumoLayerSettings& settings,
               int32_t& facesFound) {
    if (settings.faces_only) return RetouchFaces(from, to, layout, settings, facesFound);
    return velumo::RetouchPixels(&from, &to, layout, settings.smooth_level, settings.whiten_method,
                                 settings.whiten_level, velumo::kThreadsDefault);
}

}  // namespace

extern "C" int velumo_layer_fits(int64_t width, int64_t height) {
    return velumo::WorkingPlanesFit(width, height);
}

extern "C" const char* velumo_retouch_layer(const uint8_t* source, uint8_t* destination, int64_t width,
                                            int64_t height, int64_t stride, int has_alpha,
                                            const VelumoLayerSettings* settings, int32_t* faces_found) {
    const PixelLayout layout = has_alpha ? PixelLayout::Rgbx : PixelLayout::Rgb;
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    Raster from{};
    Raster to{};
    // The library reads the source only; the record's pointer is not const.
    Status status = velumo::RasterOverBuffer(const_cast<uint8_t*>(source), bytes, width, height, stride,
                                             layout, &from);
    if (status == StatusOk) {
        status = velumo::RasterOverBuffer(destination, bytes, width, height, stride, layout, &to);
    }
    // The face search's own buffers may be refused; no exception leaves C++.
    try {
        if (status == StatusOk) status = Retouch(from, to, layout, *settings, *faces_found);
    } catch (const std::bad_alloc&) {
        status = StatusOutOfMemory;
    }
    return Refusal(status);
}
