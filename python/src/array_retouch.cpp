#include "array_retouch.h"

#include "levels.h"
#include "library_error.h"
#include "operations.h"
#include "velumo.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace py = pybind11;

namespace pyvelumo {
namespace {

struct Levels {
    int32_t smooth;
    int32_t method;
    int32_t whiten;
};

enum class ChannelOrder { Bgr, Rgb };

// The bytes of an H x W x 3 picture as numpy lays them out: any step, in
// bytes, between rows, pixels and channels.
struct PixelView {
    uint8_t* data;
    py::ssize_t height, width;
    py::ssize_t rowStep, pixelStep, channelStep;
};

ChannelOrder CheckedOrder(const std::string& order) {
    if (order == "BGR") return ChannelOrder::Bgr;
    if (order == "RGB") return ChannelOrder::Rgb;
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
    constexpr py::ssize_t largest = std::numeric_limits<int32_t>::max();
    return array.shape(0) <= largest && array.shape(1) <= largest &&
           velumo::CreatedStride(static_cast<int32_t>(array.shape(1)),
                                 static_cast<int32_t>(array.shape(0)), 1, DepthU8) != 0;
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
    if (array.ndim() != 3 || array.shape(2) != 3 || array.shape(0) < 1 || array.shape(1) < 1) {
        throw py::value_error(std::string(name) +
                              " must have the shape (height, width, 3) with height and width "
                              "of at least 1, got " + ShapeText(array));
    }
    if (!FitsTheLibrary(array)) {
        throw py::value_error(std::string(name) + " is too large for the library, got " +
                              ShapeText(array));
    }
    return array;
}

bool SameView(const py::array& a, const py::array& b) {
    return a.data() == b.data() && a.strides(0) == b.strides(0) &&
           a.strides(1) == b.strides(1) && a.strides(2) == b.strides(2);
}

py::array CheckedOut(const py::object& object, const py::array& image) {
    py::array out = CheckedPicture(object, "out");
    if (out.shape(0) != image.shape(0) || out.shape(1) != image.shape(1)) {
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
    return {data,
            array.shape(0),
            array.shape(1),
            array.strides(0),
            array.strides(1),
            array.strides(2)};
}

// Rows of packed B, G, R pixels, any positive row step that the library's
// 32-bit stride holds: the library reads and writes such a picture in place.
bool LibraryLayout(const PixelView& view) {
    return view.channelStep == 1 && view.pixelStep == 3 && view.rowStep >= 3 * view.width &&
           view.rowStep <= std::numeric_limits<int32_t>::max();
}

Raster RasterOf(const PixelView& view) {
    return Raster{static_cast<int32_t>(view.width), static_cast<int32_t>(view.height),
                  static_cast<int32_t>(view.rowStep), 3, DepthU8, view.data, 0};
}

// A picture of packed rows owned here, for layouts the library cannot take.
class PackedPicture {
public:
    PackedPicture(py::ssize_t height, py::ssize_t width)
        : pixels_(new uint8_t[static_cast<std::size_t>(height * width * 3)]),
          view_{pixels_.get(), height, width, width * 3, 3, 1} {}
    const PixelView& view() const { return view_; }

private:
    std::unique_ptr<uint8_t[]> pixels_;
    PixelView view_;
};

// Copies every pixel, exchanging the first and the third channel for the
// other channel order.
void CopyPixels(const PixelView& from, const PixelView& to, ChannelOrder order) {
    const py::ssize_t first = order == ChannelOrder::Rgb ? 2 : 0;
    for (py::ssize_t y = 0; y < from.height; ++y) {
        const uint8_t* source = from.data + y * from.rowStep;
        uint8_t* target = to.data + y * to.rowStep;
        for (py::ssize_t x = 0; x < from.width; ++x) {
            target[0] = source[first * from.channelStep];
            target[to.channelStep] = source[from.channelStep];
            target[2 * to.channelStep] = source[(2 - first) * from.channelStep];
            source += from.pixelStep;
            target += to.pixelStep;
        }
    }
}

void ExchangeFirstAndThirdChannel(const PixelView& view) {
    for (py::ssize_t y = 0; y < view.height; ++y) {
        uint8_t* pixel = view.data + y * view.rowStep;
        for (py::ssize_t x = 0; x < view.width; ++x, pixel += view.pixelStep) {
            std::swap(pixel[0], pixel[2 * view.channelStep]);
        }
    }
}

// The library's call on any two views: a source in another layout or order
// is copied once into packed BGR rows, a result that cannot be written in
// place is written to packed rows and copied out once.
Status RetouchViews(const PixelView& from, const PixelView& to, Levels levels,
                    ChannelOrder order) {
    std::unique_ptr<PackedPicture> sourceCopy;
    if (order == ChannelOrder::Rgb || !LibraryLayout(from)) {
        sourceCopy = std::make_unique<PackedPicture>(from.height, from.width);
        CopyPixels(from, sourceCopy->view(), order);
    }
    std::unique_ptr<PackedPicture> resultCopy;
    if (!LibraryLayout(to)) resultCopy = std::make_unique<PackedPicture>(to.height, to.width);

    const Raster source = RasterOf(sourceCopy ? sourceCopy->view() : from);
    Raster destination = RasterOf(resultCopy ? resultCopy->view() : to);
    const Status status =
        Velumo(&source, &destination, levels.smooth, levels.method, levels.whiten);
    if (status != StatusOk) return status;
    if (resultCopy) {
        CopyPixels(resultCopy->view(), to, order);
    } else if (order == ChannelOrder::Rgb) {
        ExchangeFirstAndThirdChannel(to);
    }
    return StatusOk;
}

}  // namespace

py::array Retouch(const py::object& image, const py::object& smooth, const py::object& whiten,
                  const std::string& method, const std::string& order, const py::object& out) {
    const Levels levels{CheckedLevel(smooth, "smooth"), CheckedMethod(method),
                        CheckedLevel(whiten, "whiten")};
    const ChannelOrder channels = CheckedOrder(order);
    const py::array source = CheckedPicture(image, "image");
    py::array result = out.is_none() ? py::array_t<uint8_t>({source.shape(0), source.shape(1),
                                                              py::ssize_t{3}})
                                     : CheckedOut(out, source);
    // The source's pixels are only read, also when image is read-only.
    const PixelView from = ViewOf(source, static_cast<uint8_t*>(const_cast<void*>(source.data())));
    const PixelView to = ViewOf(result, static_cast<uint8_t*>(result.mutable_data()));
    Status status = StatusOk;
    {
        py::gil_scoped_release released;
        status = RetouchViews(from, to, levels, channels);
    }
    if (status != StatusOk) throw LibraryError(status);
    return result;
}

}  // namespace pyvelumo
