// The levels and methods that Python callers name, checked against the
// library's ranges. A level outside its range or a method of another name
// raises ValueError naming the argument; a level that is not an integer
// raises TypeError.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace pyvelumo {

// An int or a numpy integer scalar, of any size. Bools are refused: Python
// counts True as 1, which would pass for a level.
int32_t CheckedLevel(pybind11::handle level, const char* name);

// Any 32-bit int or numpy integer scalar, bools refused, as CheckedLevel
// takes it.
int32_t CheckedInteger(pybind11::handle value, const char* name);

// WhitenLogCurve for "log", WhitenColourBalance for "balance".
int32_t CheckedMethod(const std::string& method);

// "log" or "balance", as the command line names the methods.
const char* MethodName(int32_t method);

}  // namespace pyvelumo
