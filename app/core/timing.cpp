/*
 * Turns a counter or tick reading into fixed-point milliseconds, and the difference of two
 * readings into the text of a caption. TimingCaption leaves the digits to MillisecondsText.
 */
#include "timing.h"

#include <cmath>

namespace tessivane {

FixedMilliseconds PreciseClock::Read() {
    if (frequency_ == 0) {
        int64_t frequency = 0;
        frequency_ = source_.queryFrequency(frequency) && frequency > 0 ? frequency : kNoCounter;
    }
    if (frequency_ == kNoCounter) {
        return FixedMilliseconds{source_.tickCount()} * kFixedPerMillisecond;
    }
    const double milliseconds = double(source_.queryCounter()) * 1000.0 / double(frequency_);
    return static_cast<FixedMilliseconds>(std::nearbyint(milliseconds * kFixedPerMillisecond));
}

std::string MillisecondsText(FixedMilliseconds value, std::string_view decimalSeparator) {
    // Negated in unsigned arithmetic, because the most negative 64-bit value has no positive
    // counterpart in the signed type.
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / kFixedPerMillisecond);
    std::string fraction = std::to_string(magnitude % kFixedPerMillisecond);
    // Restores the leading zeros that to_string drops: 570322 leaves the remainder 322, which must
    // become "0322" to read 57.0322.
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text.append(decimalSeparator).append(fraction);
    return text;
}

std::string TimingCaption(FixedMilliseconds elapsed, std::string_view decimalSeparator) {
    return "算法用时 " + MillisecondsText(elapsed, decimalSeparator) + " ms";
}

}  // namespace tessivane
