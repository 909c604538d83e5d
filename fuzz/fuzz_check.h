// Properties that every fuzz target asserts. A failed property stops the run
// with its description, and the fuzzer keeps the input that broke it.
#pragma once

#include "velumo.h"

#include <cstdio>
#include <cstdlib>

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property failed: %s\n", property);
    std::abort();
}

inline void RequireStatus(Status actual, Status expected, const char* call) {
    if (actual == expected) return;
    std::fprintf(stderr, "fuzz property failed: %s returned %d, expected %d\n", call,
                 static_cast<int>(actual), static_cast<int>(expected));
    std::abort();
}

// The status that a sequence of argument checks gives: the code of the first
// check that fails, in the order they are listed.
class CheckOrder {
public:
    CheckOrder& Then(bool fails, Status code) {
        if (status_ == StatusOk && fails) status_ = code;
        return *this;
    }
    Status Result() const { return status_; }

private:
    Status status_ = StatusOk;
};
