// Turns a fuzzer's bytes into the records, sizes and parameters of a call.
// An empty input draws the ordinary case (present records, positive sizes,
// DepthU8, the usual channel count), so that every mutation starts from a
// call that does real work.
#pragma once

#include "velumo.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// The shape of a caller's record. The stride is derived from the other
// fields, so the buffer always holds what the record describes.
struct Layout {
    int32_t width = 1;
    int32_t height = 1;
    int32_t channels = 1;
    int32_t depth = DepthU8;
    int32_t tailBytes = 0;  // bytes after the samples of each row

    int32_t RowBytes() const;
    int32_t Stride() const { return RowBytes() + tailBytes; }
    bool operator==(const Layout&) const = default;
};

// How a record reaches the call: in full, as a null record, or with null data.
enum class Presence { Present, NullRecord, NullData };

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : provider_(data, size) {}

    // Sides 1..maxSide with the given channel count and DepthU8, now and
    // then an empty or negative side, another channel count or depth code.
    Layout DrawLayout(int32_t maxSide, int32_t usualChannels);
    // The same layout, or one with a single field changed.
    Layout DrawVariant(const Layout& base);
    // A one-channel mask for a picture of this layout, with a tail of its
    // own, or one with a single field changed.
    Layout DrawMaskLayout(const Layout& picture);
    Presence DrawPresence();

    // A value in low..high, or now and then one of the hostile values.
    int32_t DrawParameter(int32_t low, int32_t high, std::initializer_list<int32_t> hostile);
    int32_t DrawInRange(int32_t low, int32_t high);
    bool DrawRarely();
    // count bytes: the fuzzer's own, repeated when it supplies fewer.
    std::vector<uint8_t> DrawBytes(std::size_t count);

private:
    int32_t DrawSide(int32_t maxSide);
    FuzzedDataProvider provider_;
};
