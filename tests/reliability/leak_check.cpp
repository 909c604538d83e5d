/*
 * Asks LeakSanitizer for a check in mid-run and turns its answer into a test result; one macro,
 * set only under AddressSanitizer, gates both functions, so they agree about the build.
 */
#include "leak_check.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELUMO_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELUMO_LEAK_CHECKER 1
#endif
#endif

#if VELUMO_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

testing::AssertionResult NothingLeaked() {
#if VELUMO_LEAK_CHECKER
    if (__lsan_do_recoverable_leak_check() != 0) {
        return testing::AssertionFailure() << "the leak checker found unreachable blocks";
    }
#endif
    return testing::AssertionSuccess();
}

bool LeakCheckerPresent() {
#if VELUMO_LEAK_CHECKER
    return true;
#else
    return false;
#endif
}
