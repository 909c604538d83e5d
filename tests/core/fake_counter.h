// A counter for the clock whose readings a test sets.
#pragma once

#include "timing.h"

#include <cstdint>

namespace tessivane::test {

struct FakeCounter {
    bool hasCounter = true;
    int64_t frequency = 3000000;
    int64_t counter = 0;
    int32_t tick = 0;
    int frequencyQueries = 0;

    CounterSource Source() {
        return CounterSource{
            [this](int64_t& out) {
                ++frequencyQueries;
                out = frequency;
                return hasCounter;
            },
            [this] { return counter; },
            [this] { return tick; },
        };
    }
};

}  // namespace tessivane::test
