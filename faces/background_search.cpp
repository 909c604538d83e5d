#include "faces/background_search.h"

#include <cstring>
#include <new>

namespace faces {

BackgroundSearch::BackgroundSearch() : thread_([this] { Run(); }) {}

BackgroundSearch::~BackgroundSearch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool BackgroundSearch::Start(const Raster& frame, velumo::PixelLayout layout, int32_t longSide) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ || running_ || finished_ || frame.data == nullptr || frame.width < 0 || frame.height < 0 ||
        frame.channels < 1) {
        return false;
    }
    const std::size_t rowBytes = std::size_t(frame.width) * std::size_t(frame.channels);
    try {
        pixels_.resize(rowBytes * std::size_t(frame.height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t y = 0; y < frame.height; ++y) {
        std::memcpy(pixels_.data() + std::size_t(y) * rowBytes, frame.data + std::size_t(y) * frame.stride, rowBytes);
    }
    frame_ = frame;
    frame_.stride = static_cast<int32_t>(rowBytes);
    frame_.data = pixels_.data();
    layout_ = layout;
    longSide_ = longSide;
    pending_ = true;
    changed_.notify_all();
    return true;
}

bool BackgroundSearch::Collect(std::vector<FaceBox>& boxes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!finished_) return false;
    boxes.swap(boxes_);
    finished_ = false;
    return true;
}

void BackgroundSearch::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !running_; });
}

void BackgroundSearch::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        running_ = true;
        lock.unlock();
        // Only this thread touches the frame's copy and the detector while
        // running_ is set; Start refuses a new frame until then.
        std::vector<FaceBox> found;
        if (detector_.Find(&frame_, layout_, longSide_, found) != StatusOk) found.clear();
        lock.lock();
        boxes_.swap(found);
        running_ = false;
        finished_ = true;
        changed_.notify_all();
    }
}

Status TrackLiveFrame(FaceTracker& tracker, BackgroundSearch& search, const Raster& frame,
                      velumo::PixelLayout layout, int32_t* found) {
    if (found != nullptr) *found = -1;
    const bool due = tracker.DetectionDue();
    try {
        std::vector<FaceBox> boxes;
        const bool collected = search.Collect(boxes);
        tracker.Step(collected ? &boxes : nullptr);
        if (collected && found != nullptr) *found = static_cast<int32_t>(boxes.size());
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    if (due) search.Start(frame, layout, tracker.Settings().longSide);
    return StatusOk;
}

}  // namespace faces
