/*
 * Builds one buffer laid out as guard, described bytes, guard, and points the record into its
 * middle. Two views of the raster coexist: the record the call sees, which may be null, lack data
 * or claim a false size, and the layout, from which the checks and copies here work out every
 * offset. Bytes() taken before a call feeds RequireUnchanged or Restore after it.
 */
#include "guarded_raster.h"

#include "fuzz_check.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kGuardBytes = 32;

}  // namespace

GuardedRaster::GuardedRaster(const Layout& layout, FuzzInput& input, Presence presence)
    : layout_(layout), presence_(presence) {
    const std::size_t region = RegionBytes();
    // The storage is never resized after this, so region_ and the record's data pointer stay
    // valid.
    storage_.assign(kGuardBytes + region + kGuardBytes, kGuardByte);
    region_ = storage_.data() + kGuardBytes;
    const std::vector<uint8_t> samples = input.DrawBytes(region);
    if (region > 0) {
        std::memcpy(region_, samples.data(), region);
        // Runs after the copy, because the drawn bytes cover the tails too and would overwrite the
        // sentinel.
        for (int32_t y = 0; y < layout_.height; ++y) {
            std::memset(Row(y) + layout_.RowBytes(), kTailByte,
                        static_cast<std::size_t>(layout_.tailBytes));
        }
    }
    record_ = Raster{layout_.width,    layout_.height, layout_.Stride(),
                     layout_.channels, layout_.depth,  region_, 0};
    // Only the record loses its pointer; region_ still reaches the bytes, so the checks work for
    // this case as well.
    if (presence_ == Presence::NullData) record_.data = nullptr;
    ASAN_POISON_MEMORY_REGION(storage_.data(), kGuardBytes);
    ASAN_POISON_MEMORY_REGION(region_ + region, kGuardBytes);
}

GuardedRaster::~GuardedRaster() { ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size()); }

// A negative height cast to size_t would become a huge count, so it yields 0 here. Height 3 with
// stride 10 gives 30 bytes.
std::size_t GuardedRaster::RegionBytes() const {
    if (layout_.height < 1) return 0;
    return static_cast<std::size_t>(layout_.height) * static_cast<std::size_t>(layout_.Stride());
}

bool GuardedRaster::GuardsIntact() const {
    const std::size_t region = RegionBytes();
    // Reading a poisoned guard would itself stop the run, so the poison is lifted for the scan and
    // put back before returning.
    ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
    const auto isGuard = [](uint8_t byte) { return byte == kGuardByte; };
    const bool intact =
        std::all_of(storage_.begin(), storage_.begin() + kGuardBytes, isGuard) &&
        std::all_of(storage_.end() - kGuardBytes, storage_.end(), isGuard);
    ASAN_POISON_MEMORY_REGION(storage_.data(), kGuardBytes);
    ASAN_POISON_MEMORY_REGION(region_ + region, kGuardBytes);
    return intact;
}

bool GuardedRaster::TailsIntact() const {
    if (RegionBytes() == 0) return true;
    for (int32_t y = 0; y < layout_.height; ++y) {
        const uint8_t* tail =
            region_ + static_cast<std::size_t>(y) * layout_.Stride() + layout_.RowBytes();
        if (!std::all_of(tail, tail + layout_.tailBytes,
                         [](uint8_t byte) { return byte == kTailByte; })) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> GuardedRaster::Bytes() const {
    return std::vector<uint8_t>(region_, region_ + RegionBytes());
}

reference::Image GuardedRaster::Samples() const {
    reference::Image image(std::max(layout_.width, 0), std::max(layout_.height, 0),
                           std::max(layout_.channels, 1));
    // Deeper samples make a row longer than width * channels: 5 pixels of 3 channels in a 30-byte
    // row copy 15 bytes.
    const std::size_t rowBytes = std::min<std::size_t>(
        static_cast<std::size_t>(image.width) * image.channels, layout_.RowBytes());
    if (rowBytes == 0) return image;
    for (int32_t y = 0; y < image.height; ++y) {
        std::memcpy(image.samples.data() + y * rowBytes,
                    region_ + static_cast<std::size_t>(y) * layout_.Stride(), rowBytes);
    }
    return image;
}

void RequireIntact(const GuardedRaster& raster, const char* which) {
    Require(raster.GuardsIntact(), which);
    Require(raster.TailsIntact(), which);
}

void RequireUnchanged(const GuardedRaster& raster, const std::vector<uint8_t>& before,
                      const char* which) {
    // Bytes() stops at the guards, so comparing it alone would miss a write outside the region.
    RequireIntact(raster, which);
    Require(raster.Bytes() == before, which);
}

// layout_ keeps the real size, so the guard and tail checks stay within the buffer.
void GuardedRaster::ClaimSize(int32_t width, int32_t height) {
    record_.width = width;
    record_.height = height;
}

void GuardedRaster::Restore(const std::vector<uint8_t>& bytes) {
    // Must precede the copy, since a longer vector would run into the rear guard.
    Require(bytes.size() == RegionBytes(), "restored bytes fit the raster");
    if (!bytes.empty()) std::memcpy(region_, bytes.data(), bytes.size());
}
