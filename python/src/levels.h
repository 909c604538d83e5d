// The levels and methods that Python callers name, checked against the
// library's ranges. A wrong one throws std::invalid_argument naming the
// argument, which Python sees as ValueError.
#pragma once

#include <cstdint>
#include <string>

namespace pyvelumo {

int32_t CheckedLevel(int level, const char* name);

// WhitenLogCurve for "log", WhitenColourBalance for "balance".
int32_t CheckedMethod(const std::string& method);

// "log" or "balance", as the command line names the methods.
const char* MethodName(int32_t method);

}  // namespace pyvelumo
