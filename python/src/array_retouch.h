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
// unchanged. Wrong arguments raise TypeError or ValueError; a library
// status other than Ok raises LibraryError.
pybind11::array Retouch(const pybind11::object& image, const pybind11::object& smooth,
                        const pybind11::object& whiten, const std::string& method, const std::string& order,
                        const pybind11::object& out);

}  // namespace pyvelumo
