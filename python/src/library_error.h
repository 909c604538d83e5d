// A status other than Ok from the library, raised in Python as velumo.Error
// with the status's name and value.
#pragma once

#include "velumo.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace pyvelumo {

class LibraryError : public std::runtime_error {
public:
    explicit LibraryError(Status status);
    Status status() const { return status_; }

private:
    Status status_;
};

// Adds the exception type Error to the module and translates LibraryError
// into it.
void RegisterLibraryError(pybind11::module_& module);

}  // namespace pyvelumo
