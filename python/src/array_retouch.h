// velumo.retouch: numpy pictures through the library, with the interpreter
// lock released while the pixels are worked on.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>

#include <string>

namespace pyvelumo {

// Retouches an H x W x 3 or H x W x 4 uint8 array whose colour channels
// come in the given order ("BGR" or "RGB") into out, or into a new array
// when out is None, and returns the result; a fourth channel is copied
// unchanged. faces (face_request.h) asks for the face-aware retouch; one
// that finds no face warns with NoFaceFound. Wrong arguments raise
// TypeError or ValueError; a library status other than Ok raises
// LibraryError.
pybind11::array Retouch(const pybind11::object& image, const pybind11::object& smooth,
                        const pybind11::object& whiten, const std::string& method, const std::string& order,
                        const pybind11::object& out, const pybind11::object& faces);

// The frontal faces of such an array as a list of (x, y, w, h) in its own
// pixels, found on a grey copy whose long side is long_side.
pybind11::list FindFaces(const pybind11::object& image, const std::string& order,
                         const pybind11::object& longSide);

}  // namespace pyvelumo
