// The core's own entry, for the programs and plug-ins that link the library
// statically: every pixel layout that their hosts hand over, read and
// written in place, a thread count for each call, the checked record over
// a host's buffer, and the process's helper threads for a host's own work.
// The shared library exports Velumo() alone, which keeps three-channel
// B,G,R pictures. This header and velumo.h are all that front ends include.
#pragma once

#include "velumo.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velumo {

class BandPool;

// How the samples of a pixel lie in memory. The colour samples of every
// layout get exactly the bytes that a B,G,R call on the same colours gets;
// the fourth byte of Bgrx and Rgbx (alpha or padding: BGRA, BGRx, RGBA,
// RGBx) is copied from source to destination unchanged.
enum class PixelLayout : int32_t { Bgr, Rgb, Bgrx, Rgbx };

// The `channels` that a raster of the layout carries.
constexpr int32_t ChannelsOf(PixelLayout layout) {
    return layout == PixelLayout::Bgr || layout == PixelLayout::Rgb ? 3 : 4;
}

// A call's `threads`, the caller's own included: this many at most, or
// kThreadsDefault for DefaultCallThreads(). All calls of a process share
// one set of helper threads, never more than the process may use (or than
// VELUMO_THREADS names, when that is more), started as calls ask for them,
// so several callers at once are not oversubscribed.
inline constexpr int32_t kThreadsDefault = 0;

// The most threads one call uses, whatever it asks for.
inline constexpr int32_t kMaxThreads = 64;

// The CPUs this process may use, at least 1: its affinity mask, bounded by
// the CPU quotas of its cgroup and of every group above it (the tightest
// wins). Read anew on every call.
int32_t UsableCpus();

// The threads of a call with kThreadsDefault: VELUMO_THREADS when the
// environment sets it (read once, when first needed), every CPU that the
// process may use when it does not.
int32_t DefaultCallThreads();

// Velumo()'s checks in their order and its statuses, with channels equal to
// ChannelsOf(layout) where Velumo() asks for 3: null records or pixels
// (StatusNullArgument), records that disagree (StatusMismatch), a layout
// outside PixelLayout (StatusOutOfRange), a channel count not the layout's
// (StatusUnsupported), the levels and method (StatusOutOfRange), then a
// negative thread count (StatusOutOfRange). The destination may alias the
// source in every way that Velumo() allows.
Status RetouchPixels(const Raster* source, Raster* destination, PixelLayout layout,
                     int32_t smoothLevel, int32_t whitenMethod, int32_t whitenLevel,
                     int32_t threads);

// Fills `raster` to describe `height` rows of `width` pixels of `layout`,
// `stride` bytes apart, in the `bufferBytes` bytes at `pixels`, and returns
// StatusOk; hosts pass their own sizes as they have them. Refused, with
// `raster` left as it was: a null `raster` or null `pixels`
// (StatusNullArgument); a layout outside PixelLayout, a negative width,
// height or stride, a size or stride beyond a raster's 32-bit fields, a
// stride shorter than a row's pixels, and a buffer that ends before the
// last row's pixels do (StatusOutOfRange). A picture of no rows or no
// columns needs no bytes; RetouchPixels leaves it as it is.
Status RasterOverBuffer(uint8_t* pixels, std::size_t bufferBytes, int64_t width, int64_t height,
                        int64_t stride, PixelLayout layout, Raster* raster);

// Whether RetouchPixels and Velumo() retouch a picture of this size at all:
// their working planes, one byte a pixel in rows of whole 32-bit words, stay
// within 32-bit sizes. Larger pictures pass every check, and the call
// returns StatusOk with the destination as it was; so do pictures of no
// rows or no columns, for which this is false too.
bool WorkingPlanesFit(int64_t width, int64_t height);

// Runs run(0) to run(tasks - 1), each once, on the calling thread and on
// the helper threads that the calls of the process share, at most
// `threads` at once, the caller's own included (kThreadsDefault:
// DefaultCallThreads(); below 1: the caller alone), and returns when all
// are done. Helpers take tasks only while fewer threads are at work than
// the process may use, so a host's own work in bands (a frame's colour
// conversion) and the retouching calls never oversubscribe the CPUs
// together. With no task it returns at once. `run` may be called on
// several threads at once, may itself retouch or run tasks, and must not
// throw. Without helpers to be had, every task runs on the caller.
void RunOnHelperThreads(int32_t tasks, int32_t threads, const std::function<void(int32_t task)>& run);

// While it lives, the thread that made it counts as one at work for the
// process's helper threads, between calls too. A host that runs several
// pictures at once on threads of its own (a batch's workers, each reading,
// retouching and writing one picture) holds one on each such thread, so
// that helpers join its calls only while fewer of its pictures are in
// progress than the process may use CPUs.
class WorkingThread {
public:
    WorkingThread();
    ~WorkingThread();
    WorkingThread(const WorkingThread&) = delete;
    WorkingThread& operator=(const WorkingThread&) = delete;

private:
    BandPool* pool_;
};

}  // namespace velumo
