/*
 * Provides large uninitialised blocks and keeps one of them between calls. BlockCache::Take gives
 * the kept block away when it serves the request and otherwise allocates a new one; the caller
 * owns the result and returns it through Keep. The mutex guards the kept pointer alone, so no
 * thread waits while another allocates. A failed allocation surfaces as a null block.
 */
#include "working_block.h"

#include "operations.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velumo {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a huge page would mostly hold nothing, and a plain block
// faults in few pages anyway.
constexpr std::size_t kHugeFrom = 2 * kHugePage;
constexpr std::size_t kCacheLine = 64;

std::size_t RoundUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

uint8_t* AlignUp(void* address, std::size_t alignment) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    return reinterpret_cast<uint8_t*>(RoundUp(value, alignment));
}

void AdviseHugePages([[maybe_unused]] uint8_t* start, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where the system refuses, the block still works.
    madvise(start, bytes, MADV_HUGEPAGE);
#endif
}

}  // namespace

WorkingBlock::WorkingBlock(std::size_t bytes, WorkingPages pages) : bytes_(bytes), pages_(pages) {
    const bool huge = pages == WorkingPages::Huge && bytes >= kHugeFrom;
    const std::size_t alignment = huge ? kHugePage : kCacheLine;
    const std::size_t usable = RoundUp(bytes, alignment);
    // The spare alignment unit leaves room to move the start up: 5 MiB with huge pages rounds to 6
    // MiB usable and asks for 8 MiB, so an aligned start less than 2 MiB in still has 6 MiB behind
    // it.
    allocation_ = AllocateBytes(usable + alignment);
    if (allocation_ == nullptr) return;
    data_ = AlignUp(allocation_, alignment);
    if (huge) AdviseHugePages(data_, usable);
}

// The heap needs the address it gave out, not the aligned data_.
WorkingBlock::~WorkingBlock() { FreeBytes(allocation_); }

std::unique_ptr<WorkingBlock> NewWorkingBlock(std::size_t bytes, WorkingPages pages) {
    std::unique_ptr<WorkingBlock> block(new (std::nothrow) WorkingBlock(bytes, pages));
    if (block && block->data() == nullptr) block.reset();
    return block;
}

std::unique_ptr<WorkingBlock> BlockCache::Take(std::size_t bytes, WorkingPages pages) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Moving out leaves kept_ null, so a second call at the same time allocates its own block.
        if (kept_ && kept_->Serves(bytes, pages)) return std::move(kept_);
    }
    return NewWorkingBlock(bytes, pages);
}

void BlockCache::Keep(std::unique_ptr<WorkingBlock> block) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // On equal sizes the newcomer wins, so a block taken with the other page setting can replace
    // the kept one.
    if (!kept_ || block->bytes() >= kept_->bytes()) kept_ = std::move(block);
}

}  // namespace velumo
