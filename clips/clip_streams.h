// The two ends of a clip's retouch: the input file with its video decoder,
// and the result with its video encoder and a copy of every other stream,
// written through a file descriptor.
#pragma once

#include "clips/clip_formats.h"
#include "clips/clip_retouch.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace clips {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

class InputClip {
public:
    InputClip() = default;
    InputClip(const InputClip&) = delete;
    InputClip& operator=(const InputClip&) = delete;
    ~InputClip();

    // Opens the file and its video decoder; returns why it cannot be
    // retouched (no video stream, a pixel format or size that is not
    // taken), or an empty string.
    std::string Open(const std::string& path);

    AVFormatContext* context = nullptr;
    AVStream* video = nullptr;
    CodecContext decoder;
    FrameLayout layout{};
    // The frames that the file says its video holds, 0 when it does not say.
    int64_t FrameCount() const;
};

class OutputClip {
public:
    OutputClip() = default;
    OutputClip(const OutputClip&) = delete;
    OutputClip& operator=(const OutputClip&) = delete;
    ~OutputClip();

    // Readies the result in the container that `path`'s extension names,
    // written into `fd`: the video encoder, a copy of every other stream
    // and of the metadata of the file and its streams (rotation among
    // them), the chapters, and the header. Returns why it cannot, or an empty string.
    std::string Open(const std::string& path, int fd, const InputClip& input, const ClipSettings& settings);

    // Writes a packet of the input's stream `inputIndex` (the video's: an
    // encoded one) with timestamps in `timeBase`; the muxer interleaves the
    // streams. Safe to call from several threads. Returns why it failed, or
    // an empty string.
    std::string Write(AVPacket* packet, int inputIndex, AVRational timeBase);

    // Ends the file: its index and trailer.
    std::string Finish();

    CodecContext encoder;

private:
    std::string OpenEncoder(const InputClip& input, const ClipSettings& settings);
    std::string AddStreams(const InputClip& input);

    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    int fd_ = -1;
    // The result's stream of each input stream.
    std::vector<int> streamOf_;
    std::mutex muxing_;
};

}  // namespace clips
