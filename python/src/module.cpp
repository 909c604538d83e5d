// The extension module velumo._velumo, which the package velumo re-exports.
#include "array_retouch.h"
#include "face_request.h"
#include "faces/detector.h"
#include "file_retouch.h"
#include "levels.h"
#include "library_error.h"
#include "velumo.h"

namespace py = pybind11;

PYBIND11_MODULE(_velumo, module) {
    module.doc() = "Portrait retouching of numpy pictures and picture files.";
    module.attr("__version__") = VELUMO_VERSION_STRING;
    module.attr("LEVEL_MIN") = static_cast<int>(LevelMin);
    module.attr("LEVEL_MAX") = static_cast<int>(LevelMax);
    module.attr("SMOOTH_DEFAULT") = static_cast<int>(LevelDefaultSmooth);
    module.attr("WHITEN_DEFAULT") = static_cast<int>(LevelDefaultWhiten);
    module.attr("METHOD_DEFAULT") = pyvelumo::MethodName(WhitenDefault);
    pyvelumo::RegisterLibraryError(module);
    pyvelumo::RegisterNoFaceWarning(module);

    module.def("retouch", &pyvelumo::Retouch, py::arg("image"),
               py::arg("smooth") = static_cast<int>(LevelDefaultSmooth),
               py::arg("whiten") = static_cast<int>(LevelDefaultWhiten),
               py::arg("method") = pyvelumo::MethodName(WhitenDefault), py::arg("order") = "BGR",
               py::arg("out") = py::none(), py::arg("faces") = py::none(),
               R"(Retouches an H x W x 3 or H x W x 4 uint8 picture and returns the result.

smooth and whiten are integer levels from LEVEL_MIN to LEVEL_MAX (a bool is
refused); method is "log" or "balance". order is "BGR" or "RGB", the order
of the colour channels of both image and the result; a fourth channel
(alpha or padding: BGRA, BGRx, RGBA, RGBx) is copied unchanged. out, when
given, receives the result: an array of image's shape and dtype that
shares no memory with image unless it is image itself. Packed rows are
read and written in place in every order; other layouts are copied once.
faces=True retouches only the faces that find_faces() finds, with their
necks, and keeps the input's pixels elsewhere; faces=[(x, y, w, h), ...]
gives the boxes instead (the same boxes give the same bytes). With no face
the result is the input, with a NoFaceFound warning. The interpreter lock
is released during the work.)");
    module.def("find_faces", &pyvelumo::FindFaces, py::arg("image"), py::arg("order") = "BGR",
               py::arg("long_side") = faces::kStillLongSide,
               R"(The frontal faces of an H x W x 3 or H x W x 4 uint8 picture.

Returns a list of (x, y, w, h) boxes in the picture's pixels, strongest
first, found on a grey copy decimated to a long side of long_side pixels
(80..32768). Profiles, faces turned far down and faces behind goggles are
missed; a picture too small for an 80-pixel face gives [].)");
    pyvelumo::DefineFileRetouch(module);
}
