// One block for all the working memory of a call. Fresh memory costs a page
// fault per 4 KiB page on first touch; a large block is therefore aligned to
// 2 MiB and advised for transparent huge pages, which cuts the faults by a
// factor of 512 where the system offers them. The block is not zeroed:
// every byte is written before it is read.
#pragma once

#include "retouch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velumo {

class WorkingBlock {
public:
    WorkingBlock(std::size_t bytes, WorkingPages pages);
    ~WorkingBlock();
    WorkingBlock(const WorkingBlock&) = delete;
    WorkingBlock& operator=(const WorkingBlock&) = delete;

    // Null when the allocation failed.
    uint8_t* data() const { return data_; }
    std::size_t bytes() const { return bytes_; }
    // Whether this block serves a call of `bytes` bytes taken as `pages`.
    bool Serves(std::size_t bytes, WorkingPages pages) const {
        return data_ != nullptr && bytes <= bytes_ && pages == pages_;
    }

private:
    void* allocation_ = nullptr;
    uint8_t* data_ = nullptr;
    std::size_t bytes_;
    WorkingPages pages_;
};

// A block of `bytes`, or null when it cannot be had.
std::unique_ptr<WorkingBlock> NewWorkingBlock(std::size_t bytes, WorkingPages pages);

// The block of an earlier call, kept for the next ones: a call shared by
// many threads touches tens of megabytes, and faulting them in afresh took
// 8 per cent of the processor time of a 24 MP call on 15 threads. Calls at
// once each get a block; the largest returned is kept.
class BlockCache {
public:
    // A block of at least `bytes`, the kept one when it serves; null when
    // none can be had.
    std::unique_ptr<WorkingBlock> Take(std::size_t bytes, WorkingPages pages);
    void Keep(std::unique_ptr<WorkingBlock> block);

private:
    std::mutex mutex_;
    std::unique_ptr<WorkingBlock> kept_;
};

}  // namespace velumo
