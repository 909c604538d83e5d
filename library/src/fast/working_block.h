// One block for all the working memory of a call. Fresh memory costs a page
// fault per 4 KiB page on first touch; a large block is therefore aligned to
// 2 MiB and advised for transparent huge pages, which cuts the faults by a
// factor of 512 where the system offers them. The block is not zeroed:
// every byte is written before it is read.
#pragma once

#include "retouch.h"

#include <cstddef>
#include <cstdint>

namespace velumo {

class WorkingBlock {
public:
    WorkingBlock(std::size_t bytes, WorkingPages pages);
    ~WorkingBlock();
    WorkingBlock(const WorkingBlock&) = delete;
    WorkingBlock& operator=(const WorkingBlock&) = delete;

    // Null when the allocation failed.
    uint8_t* data() const { return data_; }

private:
    void* allocation_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace velumo
