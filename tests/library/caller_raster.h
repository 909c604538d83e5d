// Rasters as a caller of the library builds them, and a runner for tables of
// refused calls.
#pragma once

#include "reference_model.h"
#include "velumo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// Fills every row tail; an operation that writes past a row's samples
// changes it.
inline constexpr uint8_t kTailSentinel = 0xA7;

// A DepthU8 raster record over a buffer that the test owns. Rows may be
// longer than their samples; the extra bytes hold kTailSentinel.
class CallerRaster {
public:
    CallerRaster(int width, int height, int channels, int tailBytes = 0);
    explicit CallerRaster(const reference::Image& image, int tailBytes = 0);
    // The record points into the buffer, so a copy would describe the original's pixels.
    CallerRaster(const CallerRaster&) = delete;
    CallerRaster& operator=(const CallerRaster&) = delete;

    Raster* get() { return &record_; }
    Raster& record() { return record_; }

    void Load(const reference::Image& image);
    reference::Image Samples() const;
    bool TailsIntact() const;
    const std::vector<uint8_t>& Bytes() const { return buffer_; }

private:
    int RowBytes() const { return record_.width * record_.channels; }

    Raster record_{};
    std::vector<uint8_t> buffer_;
};

// One way of spoiling a call's arguments, and the status it must give.
template <typename Call>
struct Refusal {
    const char* what;
    void (*spoil)(Call&);
    Status expected;
};

// Call holds fresh valid arguments when default-constructed, a raster
// `destination` and a Run() that makes the call. Each refusal must return
// its status without writing a byte of the destination.
template <typename Call>
void ExpectRefusals(std::initializer_list<Refusal<Call>> refusals) {
    for (const Refusal<Call>& refusal : refusals) {
        Call call;
        const std::vector<uint8_t> before = call.destination.Bytes();
        refusal.spoil(call);
        EXPECT_EQ(call.Run(), refusal.expected) << refusal.what;
        EXPECT_EQ(call.destination.Bytes(), before) << refusal.what << ": destination written";
    }
}

// Runs operation(source, destination) from a copy of `input` into a separate
// raster of the same layout, both with row tails, and returns what the
// destination received. The source and every tail must come through
// unchanged.
template <typename Operation>
reference::Image RunSeparate(const reference::Image& input, Operation operation,
                             int tailBytes = 3) {
    CallerRaster source(input, tailBytes);
    CallerRaster destination(input.width, input.height, input.channels, tailBytes);
    EXPECT_EQ(operation(source.get(), destination.get()), StatusOk);
    EXPECT_TRUE(source.Samples() == input) << "source written";
    EXPECT_TRUE(destination.TailsIntact()) << "row tail written";
    return destination.Samples();
}

// The same with one raster as both source and destination.
template <typename Operation>
reference::Image RunInPlace(const reference::Image& input, Operation operation, int tailBytes = 3) {
    CallerRaster raster(input, tailBytes);
    EXPECT_EQ(operation(raster.get(), raster.get()), StatusOk);
    EXPECT_TRUE(raster.TailsIntact()) << "row tail written";
    return raster.Samples();
}
