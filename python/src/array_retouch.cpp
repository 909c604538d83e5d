#include "array_retouch.h"

#include "face_request.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "levels.h"
#include "library_error.h"
#include "velumo.h"
#include "velumo_core.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace py = pybind11;

namespace pyvelumo {
namespace {

using velumo::PixelLayout;

struct Levels {
    int32_t smooth;
    int32_t method;
    int32_t whiten;
};

// The bytes of an H x W x C picture as numpy lays them out: any step, in
// bytes, between rows, pixels and channels.
struct PixelView {
    uint8_t* data;
    py::ssize_t height, width, channels;
    py::ssize_t rowStep, pixelStep, channelStep;
};

// The colour order names the first three channels; the count of channels
// tells whether a fourth follows.
PixelLayout CheckedLayout(const std::string& order, py::ssize_t channels) {
    const bool four = channels == 4;
    if (order == "BGR") return four ? PixelLayout::Bgrx : PixelLayout::Bgr;
    if (order == "RGB") return four ? PixelLayout::Rgbx : PixelLayout::Rgb;
    throw py::value_error("order must be \"BGR\" or \"RGB\", got \"" + order + "\"");
}

std::string ShapeText(const py::array& array) {
    return py::str(array.attr("shape"));
}

// The sizes that the library takes: its working planes, one byte a pixel in
// rows of whole 32-bit words, stay within 32-bit strides and sizes. Checked
// before anything is allocated, so that a view over a few bytes that claims
// a huge picture is refused at once.
bool FitsTheLibrary(const py::array& array) {
    return velumo::WorkingPlanesFit(array.shape(1), array.shape(0));
}

py::array CheckedPicture(const py::object& object, const char* name) {
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(name) + " must be a numpy.ndarray, got " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    }
    auto array = py::reinterpret_borrow<py::array>(object);
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        throw py::type_error(std::string(name) + " must have dtype uint8, got " +
                             std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4) ||
        array.shape(0) < 1 || array.shape(1) < 1) {
        throw py::value_error(std::string(name) +
                              " must have the shape (height, width, 3) or (height, width, 4) "
                              "with height and width of at least 1, got " + ShapeText(array));
    }
    if (!FitsTheLibrary(array)) {
        throw py::value_error(std::string(name) + " is too large for the library, got " +
                              ShapeText(array));
    }
    return array;
}

bool SameShape(const py::array& a, const py::array& b) {
    return a.shape(0) == b.shape(0) && a.shape(1) == b.shape(1) && a.shape(2) == b.shape(2);
}

bool SameView(const py::array& a, const py::array& b) {
    return a.data() == b.data() && a.strides(0) == b.strides(0) &&
           a.strides(1) == b.strides(1) && a.strides(2) == b.strides(2);
}

py::array CheckedOut(const py::object& object, const py::array& image) {
    py::array out = CheckedPicture(object, "out");
    if (!SameShape(out, image)) {
        throw py::value_error("out must have the shape of image " + ShapeText(image) + ", got " +
                              ShapeText(out));
    }
    if (!out.writeable()) throw py::value_error("out is read-only");
    if (!SameView(out, image) &&
        py::module_::import("numpy").attr("shares_memory")(out, image).cast<bool>()) {
        throw py::value_error("out shares memory with image without being image itself");
    }
    return out;
}

PixelView ViewOf(const py::array& array, uint8_t* data) {
    return {data,           array.shape(0),   array.shape(1),  array.shape(2),
            array.strides(0), array.strides(1), array.strides(2)};
}

// Rows of packed pixels, any row step that the library's 32-bit stride
// holds: the library reads and writes such a picture in place.
bool LibraryLayout(const PixelView& view) {
    return view.channelStep == 1 && view.pixelStep == view.channels &&
           view.rowStep >= view.channels * view.width &&
           view.rowStep <= std::numeric_limits<int32_t>::max();
}

// The bytes from a view's first pixel to the end of its last row's pixels;
// LibraryLayout holds, so its steps are positive and its rows packed.
std::size_t BytesOf(const PixelView& view) {
    return static_cast<std::size_t>((view.height - 1) * view.rowStep + view.width * view.channels);
}

Status RasterOf(const PixelView& view, PixelLayout layout, Raster& raster) {
    return velumo::RasterOverBuffer(view.data, BytesOf(view), view.width, view.height,
                                    view.rowStep, layout, &raster);
}

// A picture of packed rows owned here, for layouts the library cannot take.
class PackedPicture {
public:
    explicit PackedPicture(const PixelView& shape)
        : pixels_(new uint8_t[static_cast<std::size_t>(shape.height * shape.width *
                                                       shape.channels)]),
          view_{pixels_.get(), shape.height, shape.width, shape.channels,
                shape.width * shape.channels, shape.channels, 1} {}
    const PixelView& view() const { return view_; }

private:
    std::unique_ptr<uint8_t[]> pixels_;
    PixelView view_;
};

void CopyPixels(const PixelView& from, const PixelView& to) {
    for (py::ssize_t y = 0; y < from.height; ++y) {
        const uint8_t* source = from.data + y * from.rowStep;
        uint8_t* target = to.data + y * to.rowStep;
        for (py::ssize_t x = 0; x < from.width; ++x) {
            for (py::ssize_t c = 0; c < from.channels; ++c) {
                target[c * to.channelStep] = source[c * from.channelStep];
            }
            source += from.pixelStep;
            target += to.pixelStep;
        }
    }
}

// The source as the library reads it: in place when it can, otherwise
// copied once into packed rows that copy holds.
Status ReadableRaster(const PixelView& from, PixelLayout layout, std::unique_ptr<PackedPicture>& copy,
                      Raster& raster) {
    if (!LibraryLayout(from)) {
        copy = std::make_unique<PackedPicture>(from);
        CopyPixels(from, copy->view());
    }
    return RasterOf(copy ? copy->view() : from, layout, raster);
}

// The default retouch, or with request.on the face-aware one with the given
// boxes or, when none are given, those found (left in used).
Status RetouchRasters(const Raster& source, Raster& destination, PixelLayout layout, Levels levels,
                      const FaceRequest& request, std::vector<faces::FaceBox>& used) {
    if (!request.on) {
        return velumo::RetouchPixels(&source, &destination, layout, levels.smooth, levels.method,
                                     levels.whiten, velumo::kThreadsDefault);
    }
    if (request.boxes) {
        used = *request.boxes;
    } else {
        const Status found = faces::FindFaces(&source, layout, faces::kStillLongSide, used);
        if (found != StatusOk) return found;
    }
    return faces::RetouchFaces(&source, &destination, layout, levels.smooth, levels.method, levels.whiten,
                               velumo::kThreadsDefault, used);
}

// The library's call on any two views: a source that the library cannot
// read in place is copied once into packed rows, a result that it cannot
// write in place is written to packed rows and copied out once.
Status RetouchViews(const PixelView& from, const PixelView& to, PixelLayout layout,
                    Levels levels, const FaceRequest& request, std::vector<faces::FaceBox>& used) {
    std::unique_ptr<PackedPicture> sourceCopy, resultCopy;
    if (!LibraryLayout(to)) resultCopy = std::make_unique<PackedPicture>(to);
    Raster source{}, destination{};
    Status status = ReadableRaster(from, layout, sourceCopy, source);
    if (status == StatusOk) status = RasterOf(resultCopy ? resultCopy->view() : to, layout, destination);
    if (status != StatusOk) return status;
    status = RetouchRasters(source, destination, layout, levels, request, used);
    if (status == StatusOk && resultCopy) CopyPixels(resultCopy->view(), to);
    return status;
}

PixelView ReadOnlyView(const py::array& picture) {
    // The source's pixels are only read, also when the array is read-only.
    return ViewOf(picture, static_cast<uint8_t*>(const_cast<void*>(picture.data())));
}

}  // namespace

py::array Retouch(const py::object& image, const py::object& smooth, const py::object& whiten,
                  const std::string& method, const std::string& order, const py::object& out,
                  const py::object& faces) {
    const Levels levels{CheckedLevel(smooth, "smooth"), CheckedMethod(method),
                        CheckedLevel(whiten, "whiten")};
    const py::array source = CheckedPicture(image, "image");
    const PixelLayout layout = CheckedLayout(order, source.shape(2));
    const FaceRequest request = CheckedFaces(faces);
    if (request.boxes) {
        const std::string problem =
            faces::BoxesProblem(int32_t(source.shape(1)), int32_t(source.shape(0)), *request.boxes);
        if (!problem.empty()) throw py::value_error(problem);
    }
    py::array result = out.is_none() ? py::array_t<uint8_t>({source.shape(0), source.shape(1),
                                                              source.shape(2)})
                                     : CheckedOut(out, source);
    const PixelView from = ReadOnlyView(source);
    const PixelView to = ViewOf(result, static_cast<uint8_t*>(result.mutable_data()));
    Status status = StatusOk;
    std::vector<faces::FaceBox> used;
    {
        py::gil_scoped_release released;
        status = RetouchViews(from, to, layout, levels, request, used);
    }
    if (status != StatusOk) throw LibraryError(status);
    if (request.on && used.empty()) WarnNoFace();
    return result;
}

py::list FindFaces(const py::object& image, const std::string& order, const py::object& longSide) {
    const py::array picture = CheckedPicture(image, "image");
    const PixelLayout layout = CheckedLayout(order, picture.shape(2));
    const int32_t side = CheckedInteger(longSide, "long_side");
    if (side < faces::kMinLongSide || side > faces::kMaxLongSide) {
        throw py::value_error("long_side must be " + std::to_string(faces::kMinLongSide) + ".." +
                              std::to_string(faces::kMaxLongSide) + ", got " + std::to_string(side));
    }
    const PixelView view = ReadOnlyView(picture);
    std::vector<faces::FaceBox> boxes;
    Status status = StatusOk;
    {
        py::gil_scoped_release released;
        std::unique_ptr<PackedPicture> copy;
        Raster raster{};
        status = ReadableRaster(view, layout, copy, raster);
        if (status == StatusOk) status = faces::FindFaces(&raster, layout, side, boxes);
    }
    if (status != StatusOk) throw LibraryError(status);
    return BoxList(boxes);
}

}  // namespace pyvelumo
