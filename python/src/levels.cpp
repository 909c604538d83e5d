/*
 * Checks levels against the library's limits and maps method names to its constants and back, with
 * MethodName giving the spellings for both directions.
 */
#include "levels.h"

#include "velumo.h"

#include <stdexcept>

namespace pyvelumo {

int32_t CheckedLevel(int level, const char* name) {
    if (level < LevelMin || level > LevelMax) {
        throw std::invalid_argument(std::string(name) + " must be " + std::to_string(LevelMin) +
                                    ".." + std::to_string(LevelMax) + ", got " +
                                    std::to_string(level));
    }
    return level;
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
