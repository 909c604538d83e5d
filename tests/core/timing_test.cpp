// The clock over a counter, its tick-count fallback, and the text of the
// time taken.
#include "timing.h"

#include "fake_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tessivane {
namespace {

using test::FakeCounter;

// fixed counts ten-thousandths of a millisecond, so 10000000 is 1000 ms.
struct ConversionCase {
    const char* name;
    int64_t frequency;
    int64_t counter;
    FixedMilliseconds fixed;
};

TEST(PreciseClock, ConvertsCountsToFixedMilliseconds) {
    // The result is counter * 10^7 / frequency, so 2 counts at 3 a second give 6666666.67, rounded
    // to 6666667. For the day of nanoseconds that product is 8.64 * 10^20, far beyond 64 bits, so
    // the conversion must not form it in an int64_t.
    const ConversionCase cases[] = {
        {"one second", 3000000, 3000000, 10000000},
        {"a third of a second", 3000000, 1000000, 3333333},
        {"rounds to nearest", 3, 2, 6666667},
        // 32 / 1024 ms = 312.5 ten-thousandths, 96 / 1024 ms = 937.5, both exact.
        {"ties to even, down", 1024000, 32, 312},
        {"ties to even, up", 1024000, 96, 938},
        {"zero", 1000, 0, 0},
        {"a day of nanoseconds", 1000000000, 86400000000000, 864000000000},
    };
    for (const ConversionCase& c : cases) {
        FakeCounter fake;
        fake.frequency = c.frequency;
        fake.counter = c.counter;
        // A new clock for each case, because a clock keeps the frequency it was first given. The
        // source calls back into fake, which therefore has to outlive the clock.
        PreciseClock clock(fake.Source());
        EXPECT_EQ(clock.Read(), c.fixed) << c.name;
    }
}

TEST(PreciseClock, AsksForTheFrequencyOnce) {
    FakeCounter fake;
    PreciseClock clock(fake.Source());
    clock.Read();
    fake.frequency = 1;  // would change every reading if asked again
    fake.counter = 3000000;
    // 3000000 counts at the remembered 3000000 a second are 1000 ms; at a frequency of 1 they
    // would be 3 * 10^13.
    EXPECT_EQ(clock.Read(), FixedMilliseconds{10000000});
    EXPECT_EQ(fake.frequencyQueries, 1);
}

TEST(PreciseClock, WithoutCounterUsesWholeTickMilliseconds) {
    FakeCounter fake;
    fake.hasCounter = false;
    fake.tick = 16;
    PreciseClock clock(fake.Source());
    // 16 ticks of one millisecond, each 10000 units.
    EXPECT_EQ(clock.Read(), FixedMilliseconds{160000});
    fake.tick = -5;  // the tick count is a signed 32-bit number
    fake.hasCounter = true;  // a failure is not retried
    EXPECT_EQ(clock.Read(), FixedMilliseconds{-50000});
    EXPECT_EQ(fake.frequencyQueries, 1);
}

// The query reports success here, yet a frequency of 0 cannot be divided by, so the clock has to
// fall back to the tick count: 7 ms become 70000.
TEST(PreciseClock, ZeroFrequencyCountsAsNoCounter) {
    FakeCounter fake;
    fake.frequency = 0;
    fake.tick = 7;
    PreciseClock clock(fake.Source());
    EXPECT_EQ(clock.Read(), FixedMilliseconds{70000});
}

TEST(MillisecondsText, ShowsUpToFourDecimalsWithoutTrailingZeros) {
    // Only trailing zeros go: 10050 is 1.0050 and shows as 1.005, while 160000 loses its separator
    // as well. INT64_MIN has no positive counterpart, so the sign cannot be removed by plain
    // negation.
    const std::pair<FixedMilliseconds, const char*> cases[] = {
        {570322, "57.0322"},       {125000, "12.5"},    {160000, "16"},
        {0, "0"},                  {3, "0.0003"},       {10050, "1.005"},
        {-125000, "-12.5"},        {123456789012, "12345678.9012"},
        {INT64_MIN, "-922337203685477.5808"},
    };
    for (const auto& [fixed, text] : cases) {
        EXPECT_EQ(MillisecondsText(fixed, "."), text) << fixed;
    }
}

// A whole number of milliseconds shows no separator, whichever one is given.
TEST(MillisecondsText, UsesTheSeparatorGiven) {
    EXPECT_EQ(MillisecondsText(125000, ","), "12,5");
    EXPECT_EQ(MillisecondsText(160000, ","), "16");
}

TEST(TimingCaption, NamesTheTimeTaken) {
    EXPECT_EQ(TimingCaption(570322, "."), "算法用时 57.0322 ms");
    EXPECT_EQ(TimingCaption(125000, "."), "算法用时 12.5 ms");
    EXPECT_EQ(TimingCaption(160000, "."), "算法用时 16 ms");
}

}  // namespace
}  // namespace tessivane
