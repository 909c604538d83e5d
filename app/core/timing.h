// The millisecond clock that times a processing pass, and the caption that
// shows the time taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessivane {

// Milliseconds in fixed point: the integer counts ten-thousandths of a
// millisecond. The origin is arbitrary; only differences mean anything.
using FixedMilliseconds = int64_t;
inline constexpr FixedMilliseconds kFixedPerMillisecond = 10000;

// Where a clock reads its time. queryFrequency stores the counter's counts
// per second and returns true, or returns false when there is no counter;
// queryCounter reads the counter; tickCount gives whole milliseconds since an
// arbitrary start, in 32 bits.
struct CounterSource {
    std::function<bool(int64_t& frequency)> queryFrequency;
    std::function<int64_t()> queryCounter;
    std::function<int32_t()> tickCount;
};

// The clock over a counter. The frequency is asked for at the first reading
// only; when there is no counter, every reading is the tick count as whole
// milliseconds. Otherwise a reading is counter x 1000 / frequency, rounded
// to four decimals with ties to even.
class PreciseClock {
public:
    explicit PreciseClock(CounterSource source) : source_(std::move(source)) {}

    FixedMilliseconds Read();

private:
    // 0 until asked for, kNoCounter when there is none.
    static constexpr int64_t kNoCounter = -1;

    CounterSource source_;
    int64_t frequency_ = 0;
};

// The text of a fixed-point count: the integer part and, only when the
// fraction is not zero, decimalSeparator and one to four digits with
// trailing zeros left out ("57.0322", "12.5", "16").
std::string MillisecondsText(FixedMilliseconds value, std::string_view decimalSeparator);

// The caption after a processing pass: "算法用时 " + the text of the elapsed
// time + " ms".
std::string TimingCaption(FixedMilliseconds elapsed, std::string_view decimalSeparator);

}  // namespace tessivane
