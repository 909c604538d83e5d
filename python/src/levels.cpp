#include "levels.h"

#include "velumo.h"

#include <pybind11/pybind11.h>

namespace pyvelumo {

int32_t CheckedLevel(int level, const char* name) {
    if (level < LevelMin || level > LevelMax) {
        throw pybind11::value_error(std::string(name) + " must be " + std::to_string(LevelMin) +
                                    ".." + std::to_string(LevelMax) + ", got " +
                                    std::to_string(level));
    }
    return level;
}

int32_t CheckedMethod(const std::string& method) {
    if (method == MethodName(WhitenLogCurve)) return WhitenLogCurve;
    if (method == MethodName(WhitenColourBalance)) return WhitenColourBalance;
    throw pybind11::value_error("method must be \"log\" or \"balance\", got \"" + method + "\"");
}

const char* MethodName(int32_t method) { return method == WhitenColourBalance ? "balance" : "log"; }

}  // namespace pyvelumo
