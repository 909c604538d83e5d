// The leak checker, asked in the middle of a test.
#pragma once

#include <gtest/gtest.h>

// Fails when the leak checker finds a block that nothing points to. Builds
// without the leak checker find nothing here; the sanitizer build checks at
// every call and again at exit.
testing::AssertionResult NothingLeaked();

// True in builds where NothingLeaked() asks a real leak checker.
bool LeakCheckerPresent();
