#include "levels.h"

#include "velumo.h"

#include <limits>
#include <stdexcept>

namespace py = pybind11;

namespace pyvelumo {
namespace {

bool IsBool(py::handle value) {
    return PyBool_Check(value.ptr()) ||
           py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

std::string RangeText(const char* name) {
    return std::string(name) + " must be " + std::to_string(LevelMin) + ".." +
           std::to_string(LevelMax) + ", got ";
}

int32_t LevelInRange(int level, const char* name) {
    if (level < LevelMin || level > LevelMax) {
        throw std::invalid_argument(RangeText(name) + std::to_string(level));
    }
    return level;
}

// The value of an int or a numpy integer scalar; TypeError for anything
// else, ValueError naming the range when it leaves int's.
int IntegerOf(py::handle value, const char* name, const std::string& range) {
    if (IsBool(value) || !PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be an integer, got " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    }
    const auto index = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long wide = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || wide < std::numeric_limits<int>::min() ||
        wide > std::numeric_limits<int>::max()) {
        throw py::value_error(range + std::string(py::repr(index)));
    }
    return static_cast<int>(wide);
}

}  // namespace

int32_t CheckedLevel(py::handle level, const char* name) {
    return LevelInRange(IntegerOf(level, name, RangeText(name)), name);
}

int32_t CheckedInteger(py::handle value, const char* name) {
    return IntegerOf(value, name, std::string(name) + " must fit in 32 bits, got ");
}

int32_t CheckedMethod(const std::string& method) {
    if (method == MethodName(WhitenLogCurve)) return WhitenLogCurve;
    if (method == MethodName(WhitenColourBalance)) return WhitenColourBalance;
    throw std::invalid_argument("method must be \"log\" or \"balance\", got \"" + method + "\"");
}

// Any value other than WhitenColourBalance reads as "log", so an unknown method is not noticed
// here.
const char* MethodName(int32_t method) { return method == WhitenColourBalance ? "balance" : "log"; }

}  // namespace pyvelumo
