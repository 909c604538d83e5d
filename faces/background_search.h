// Faces searched on a helper thread, for live video: a frame hands in a
// copy of itself and goes on at once; a later frame collects the boxes. The
// boxes then reach the tracker a few frames late, by how long the search
// took, so a live stream's result depends on the machine's speed.
#pragma once

#include "faces/detector.h"
#include "faces/face_box.h"
#include "faces/face_tracker.h"
#include "velumo_core.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace faces {

class BackgroundSearch {
public:
    BackgroundSearch();
    // Waits for a search that is running, then ends the thread.
    ~BackgroundSearch();
    BackgroundSearch(const BackgroundSearch&) = delete;
    BackgroundSearch& operator=(const BackgroundSearch&) = delete;

    // Starts the search of a copy of frame (any PixelLayout, DepthU8) on a
    // copy with the given long side, unless a search is running or its
    // boxes have not been collected; false then, or when the copy cannot
    // get its memory.
    bool Start(const Raster& frame, velumo::PixelLayout layout, int32_t longSide);

    // The boxes of a search that has finished since the last Collect; false
    // when none has. A search the detector refused gives no boxes.
    bool Collect(std::vector<FaceBox>& boxes);

    // Waits until no search is running (tests, and a stream's end).
    void Wait();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;   // a frame waits for the thread
    bool running_ = false;   // the thread searches
    bool finished_ = false;  // boxes wait for Collect
    bool stopping_ = false;
    std::vector<uint8_t> pixels_;
    Raster frame_{};
    velumo::PixelLayout layout_ = velumo::PixelLayout::Bgr;
    int32_t longSide_ = kVideoLongSide;
    std::vector<FaceBox> boxes_;
    FaceDetector detector_;
    std::thread thread_;
};

// Live, never waiting: steps the tracker with the boxes of a search that
// has finished (or none), then hands the frame to the helper when the
// tracker's detection was due and the helper is free; a due frame that
// finds it busy is not searched. found as TrackFrame's, for the boxes
// collected. StatusOutOfMemory when the tracker cannot get its memory.
Status TrackLiveFrame(FaceTracker& tracker, BackgroundSearch& search, const Raster& frame,
                      velumo::PixelLayout layout, int32_t* found = nullptr);

}  // namespace faces
