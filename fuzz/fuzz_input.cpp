/*
 * Turns the fuzzer's bytes into layouts, presences, parameters and fill data, leaning towards
 * usual values so that many calls get past the argument checks. All draws consume one shared
 * provider, so each result depends on the draws before it, and adding or reordering draws changes
 * what a saved input means.
 */
#include "fuzz_input.h"

#include "operations.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// A choice whose first entry is taken when the input runs out and most of
// the time; the others are the unusual cases.
template <typename T>
T Choose(FuzzedDataProvider& provider, std::initializer_list<T> choices) {
    // With 4 choices pick runs from 0 to 16: 0 to 12 give the first entry, 13 the second, 14 the
    // third, and 15 and 16 the last, where std::min catches the index one past the end.
    const auto pick = provider.ConsumeIntegralInRange<std::size_t>(0, 4 * choices.size());
    const std::size_t index = pick < 3 * choices.size() ? 0 : pick - 3 * choices.size();
    return *(choices.begin() + std::min(index, choices.size() - 1));
}

// One step up or down, kept inside the 32-bit range.
int32_t Nudge(int32_t value, bool up) {
    // At either limit the step goes the other way, so the result always differs from value and
    // never overflows.
    if (up) return value == std::numeric_limits<int32_t>::max() ? value - 1 : value + 1;
    return value == kInt32Min ? value + 1 : value - 1;
}

}  // namespace

int32_t Layout::RowBytes() const {
    // Negative sides and channel counts count as 0, and a depth without a positive element size
    // counts as one byte per sample, so the result is not negative for hostile layouts.
    const int32_t elementSize = std::max(velumo::ElementSize(depth), int32_t{1});
    return std::max(width, 0) * std::max(channels, 0) * elementSize;
}

int32_t FuzzInput::DrawSide(int32_t maxSide) {
    const int32_t side = Choose<int32_t>(provider_, {1, 0, -1, kInt32Min});
    // Here 1 only marks the usual case and leads to a draw from 1 to maxSide; the other choices
    // are returned as they are.
    if (side != 1) return side;
    return provider_.ConsumeIntegralInRange<int32_t>(1, maxSide);
}

Layout FuzzInput::DrawLayout(int32_t maxSide, int32_t usualChannels) {
    Layout layout;
    layout.width = DrawSide(maxSide);
    layout.height = DrawSide(maxSide);
    layout.channels = Choose<int32_t>(provider_, {usualChannels, 1, 3, 4, 2, 0, 5, -1});
    layout.depth = Choose<int32_t>(provider_, {DepthU8, DepthI32, 1, 2, 4, 5, 6, -1});
    layout.tailBytes = provider_.ConsumeIntegralInRange<int32_t>(0, 7);
    return layout;
}

Layout FuzzInput::DrawVariant(const Layout& base) {
    Layout variant = base;
    // 0 leaves the layout alone, which happens for 19 of the 25 picks. Cases 3 and 4 can draw the
    // value already present, so a variant may equal its base even then.
    switch (Choose<int>(provider_, {0, 1, 2, 3, 4, 5})) {
        case 1: variant.width = Nudge(variant.width, provider_.ConsumeBool()); break;
        case 2: variant.height = Nudge(variant.height, provider_.ConsumeBool()); break;
        case 3: variant.channels = Choose<int32_t>(provider_, {3, 1, 4, 2}); break;
        case 4: variant.depth = Choose<int32_t>(provider_, {DepthI32, DepthU8, 1, 5}); break;
        case 5: variant.tailBytes += provider_.ConsumeIntegralInRange<int32_t>(1, 4); break;
        default: break;
    }
    return variant;
}

Layout FuzzInput::DrawMaskLayout(const Layout& picture) {
    Layout mask = picture;
    mask.channels = 1;
    mask.tailBytes = provider_.ConsumeIntegralInRange<int32_t>(0, 7);
    return DrawVariant(mask);
}

Presence FuzzInput::DrawPresence() {
    return Choose<Presence>(provider_, {Presence::Present, Presence::NullRecord, Presence::NullData});
}

int32_t FuzzInput::DrawParameter(int32_t low, int32_t high, std::initializer_list<int32_t> hostile) {
    // An exhausted input yields low. The hostile list needs at least one entry, because its index
    // range ends at size() - 1.
    if (!DrawRarely()) return provider_.ConsumeIntegralInRange<int32_t>(low, high);
    return *(hostile.begin() + provider_.ConsumeIntegralInRange<std::size_t>(0, hostile.size() - 1));
}

int32_t FuzzInput::DrawInRange(int32_t low, int32_t high) {
    return provider_.ConsumeIntegralInRange<int32_t>(low, high);
}

bool FuzzInput::DrawRarely() { return provider_.ConsumeIntegralInRange<int>(0, 7) == 7; }

std::vector<uint8_t> FuzzInput::DrawBytes(std::size_t count) {
    const auto supplied = provider_.ConsumeIntegralInRange<std::size_t>(0, 96);
    // At most 96 bytes are taken, so a large plane does not use up the input. Fewer may arrive
    // than asked for, which is why the loop repeats by own.size(): three bytes a, b, c fill five
    // places as a, b, c, a, b.
    std::vector<uint8_t> own = provider_.ConsumeBytes<uint8_t>(std::min(supplied, count));
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Without supplied bytes the pattern runs 7, 158, 53 and so on modulo 256; as 151 is odd,
        // 256 places receive every byte value once.
        bytes[i] = own.empty() ? static_cast<uint8_t>(i * 151 + 7) : own[i % own.size()];
    }
    return bytes;
}
