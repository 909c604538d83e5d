// A caller's raster: a record over a buffer of exactly the bytes it
// describes, with guard bytes before and after it and a sentinel in every
// row tail. Under the address sanitizer the guards are poisoned, so a read
// of them stops the run at once; writes are also caught by the checks.
#pragma once

#include "fuzz_input.h"
#include "reference_model.h"
#include "velumo.h"

#include <cstdint>
#include <vector>

inline constexpr uint8_t kGuardByte = 0xC5;
inline constexpr uint8_t kTailByte = 0xA7;

class GuardedRaster {
public:
    // Samples from the input, tails set to the sentinel.
    GuardedRaster(const Layout& layout, FuzzInput& input, Presence presence = Presence::Present);
    ~GuardedRaster();
    GuardedRaster(const GuardedRaster&) = delete;
    GuardedRaster& operator=(const GuardedRaster&) = delete;

    // What the call receives: null for a null record.
    Raster* get() { return presence_ == Presence::NullRecord ? nullptr : &record_; }
    const Layout& layout() const { return layout_; }

    bool GuardsIntact() const;
    bool TailsIntact() const;
    // Every byte the record describes, tails included.
    std::vector<uint8_t> Bytes() const;
    // The first channels * width bytes of every row: the samples of a
    // DepthU8 raster.
    reference::Image Samples() const;
    uint8_t* Row(int32_t y) { return region_ + static_cast<std::size_t>(y) * layout_.Stride(); }
    // Puts back bytes that Bytes() returned.
    void Restore(const std::vector<uint8_t>& bytes);
    // Makes the record claim a size its buffer does not have. Only for calls
    // that must fail before they reach a pixel.
    void ClaimSize(int32_t width, int32_t height);

private:
    std::size_t RegionBytes() const;

    Layout layout_;
    Presence presence_;
    Raster record_{};
    std::vector<uint8_t> storage_;
    uint8_t* region_ = nullptr;
};

// The common properties after a call: guards and tails intact.
void RequireIntact(const GuardedRaster& raster, const char* which);
// Guards and tails intact, and every described byte as it was.
void RequireUnchanged(const GuardedRaster& raster, const std::vector<uint8_t>& before,
                      const char* which);

inline bool Missing(const Raster* raster) { return raster == nullptr || raster->data == nullptr; }

// Width, height, channels, depth or stride differ.
inline bool DifferInLayout(const Raster& a, const Raster& b) {
    return a.width != b.width || a.height != b.height || a.channels != b.channels ||
           a.depth != b.depth || a.stride != b.stride;
}
