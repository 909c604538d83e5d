/*
 * Carries a library status through C++ as an exception and turns it into a Python exception where
 * a bound call returns to Python. The message is made once, from the status, when LibraryError is
 * constructed; the translator reuses it and adds the status and its name as attributes.
 * RegisterLibraryError must have run before that translation can happen.
 */
#include "library_error.h"

#include <string>

namespace py = pybind11;

namespace pyvelumo {
namespace {

// The names of the header, by which Python callers tell statuses apart.
const char* StatusName(Status status) {
    switch (status) {
    case StatusOk: return "StatusOk";
    case StatusOutOfMemory: return "StatusOutOfMemory";
    case StatusNullArgument: return "StatusNullArgument";
    case StatusOutOfRange: return "StatusOutOfRange";
    case StatusMismatch: return "StatusMismatch";
    case StatusUnsupported: return "StatusUnsupported";
    default: return "unknown status";
    }
}

std::string Describe(Status status) {
    return std::string("the library returned ") + StatusName(status) + " (" +
           std::to_string(status) + "): " + StatusText(status);
}

}  // namespace

LibraryError::LibraryError(Status status) : std::runtime_error(Describe(status)), status_(status) {}

void RegisterLibraryError(py::module_& module) {
    // Kept for the life of the process, as the interpreter keeps the module.
    static auto* const type = PyErr_NewExceptionWithDoc(
        "velumo.Error",
        "A status other than Ok from the library; status is its value, name its name.",
        nullptr, nullptr);
    module.add_object("Error", py::handle(type));
    // The translator is a plain function pointer, so the lambda can capture nothing; it reaches
    // type because that is static.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            // Other exceptions leave the lambda again, and pybind11 offers them to its other
            // translators.
            if (raised) std::rethrow_exception(raised);
        } catch (const LibraryError& error) {
            py::object instance = py::handle(type)(error.what());
            instance.attr("status") = error.status();
            instance.attr("name") = StatusName(error.status());
            PyErr_SetObject(type, instance.ptr());
        }
    });
}

}  // namespace pyvelumo
