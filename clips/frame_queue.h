// A bounded queue between two stages of a clip's pipeline, so that decoding,
// retouching and encoding run at once with only a few frames in flight.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace clips {

template <typename Item>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false when the queue was closed, and the item is
    // dropped.
    bool Push(Item item) {
        std::unique_lock lock(mutex_);
        roomOrClosed_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        itemOrClosed_.notify_one();
        return true;
    }

    // Waits for an item; nothing once the queue is closed and empty.
    std::optional<Item> Pop() {
        std::unique_lock lock(mutex_);
        itemOrClosed_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        roomOrClosed_.notify_one();
        return item;
    }

    // The producer is done (or the pipeline stops): Pop drains what is
    // there, and Push takes nothing more.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        itemOrClosed_.notify_all();
        roomOrClosed_.notify_all();
    }

    // Stops the pipeline: what is queued is dropped too.
    void Abandon() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        items_.clear();
        itemOrClosed_.notify_all();
        roomOrClosed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable itemOrClosed_, roomOrClosed_;
    std::deque<Item> items_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace clips
