#include "clips/clip_retouch.h"

#include "clips/clip_streams.h"
#include "clips/frame_queue.h"
#include "frames/yuv_retouch.h"
#include "imaging/file_io.h"
#include "velumo_core.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace clips {

namespace {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// Frames in flight between two stages: enough to keep every stage busy.
constexpr std::size_t kQueuedFrames = 4;

// Decodes on one thread, retouches on the caller's (with the core's helper
// threads sharing each frame's rows), and encodes on a third. The first
// failure stops every stage.
class Pipeline {
public:
    Pipeline(InputClip& input, OutputClip& output, const ClipSettings& settings, const ClipProgress& progress)
        : input_(input), output_(output), settings_(settings), progress_(progress) {}

    // Returns why the clip failed, or an empty string; `frames` counts the
    // frames retouched.
    std::string Run(int64_t& frames);

private:
    void Decode();
    bool Decode(const AVPacket* packet);
    void NoteEnd(const AVPacket& packet);
    std::string CutShort() const;
    void Retouch(int64_t& frames);
    std::string RetouchFrame(const AVFrame& frame, Frame& result);
    void Encode();
    bool Encode(const AVFrame* frame);
    void Stop(const std::string& reason);
    bool Stopped();

    InputClip& input_;
    OutputClip& output_;
    const ClipSettings& settings_;
    const ClipProgress& progress_;
    velumo_frames::YuvRetoucher retoucher_;
    BoundedQueue<Frame> decoded_{kQueuedFrames}, retouched_{kQueuedFrames};
    std::mutex failing_;
    std::string failure_;
    // Where the packets read so far end, in AV_TIME_BASE units.
    int64_t end_ = 0;
};

// A container whose header states a duration (Matroska writes it when it
// finishes) tells a file cut short by packets that end well before it,
// which its demuxer reads as a plain end of file. Packets that give no
// duration of their own end a frame early: two frames and a tenth of a
// second are allowed.
constexpr int64_t kCutTolerance = AV_TIME_BASE / 10;

void Pipeline::Stop(const std::string& reason) {
    {
        const std::lock_guard lock(failing_);
        if (failure_.empty()) failure_ = reason;
    }
    decoded_.Abandon();
    retouched_.Abandon();
}

bool Pipeline::Stopped() {
    const std::lock_guard lock(failing_);
    return !failure_.empty();
}

std::string Pipeline::Run(int64_t& frames) {
    std::thread decoding([this] { Decode(); });
    std::thread encoding([this] { Encode(); });
    Retouch(frames);
    decoding.join();
    encoding.join();
    if (Stopped()) return failure_;
    if (frames == 0) return "its video stream holds no frames";
    return output_.Finish();
}

void Pipeline::Decode() {
    const Packet packet(av_packet_alloc());
    if (!packet) Stop("not enough memory");
    while (packet && !Stopped()) {
        const int error = av_read_frame(input_.context, packet.get());
        if (error == AVERROR_EOF) break;
        if (error < 0) {
            Stop("cannot read it: " + ErrorText(error));
            break;
        }
        const int index = packet->stream_index;
        NoteEnd(*packet);
        if (input_.context->streams[index] == input_.video) {
            if (!Decode(packet.get())) break;
        } else if (const std::string failure = output_.Write(packet.get(), index, input_.context->streams[index]->time_base);
                   !failure.empty()) {
            Stop(failure);
        }
        av_packet_unref(packet.get());
    }
    if (!Stopped() && input_.context->pb != nullptr && input_.context->pb->error < 0) {
        Stop("cannot read it: " + ErrorText(input_.context->pb->error));
    }
    if (!Stopped() && !CutShort().empty()) Stop(CutShort());
    if (!Stopped()) Decode(nullptr);
    decoded_.Close();
}

void Pipeline::NoteEnd(const AVPacket& packet) {
    if (packet.pts == AV_NOPTS_VALUE) return;
    const AVStream& stream = *input_.context->streams[packet.stream_index];
    const int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    end_ = std::max(end_, av_rescale_q(packet.pts + packet.duration - start, stream.time_base, AV_TIME_BASE_Q));
}

std::string Pipeline::CutShort() const {
    const AVFormatContext& context = *input_.context;
    if (av_fmt_ctx_get_duration_estimation_method(&context) != AVFMT_DURATION_FROM_STREAM ||
        context.duration == AV_NOPTS_VALUE) {
        return {};
    }
    const AVRational rate = av_guess_frame_rate(input_.context, input_.video, nullptr);
    const int64_t frames = rate.num > 0 ? av_rescale_q(2, av_inv_q(rate), AV_TIME_BASE_Q) : 0;
    if (end_ + kCutTolerance + frames >= context.duration) {
        return {};
    }
    const auto seconds = [](int64_t time) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(time) / AV_TIME_BASE);
        return std::string(text);
    };
    return "the file is cut short: it ends at " + seconds(end_) + " s of the " + seconds(context.duration) + " s it states";
}

// Sends a packet (null: the end) and queues the frames that come out.
bool Pipeline::Decode(const AVPacket* packet) {
    const int sent = avcodec_send_packet(input_.decoder.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF) {
        Stop("its video does not decode: " + ErrorText(sent));
        return false;
    }
    while (true) {
        Frame frame(av_frame_alloc());
        if (!frame) {
            Stop("not enough memory");
            return false;
        }
        const int error = avcodec_receive_frame(input_.decoder.get(), frame.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) {
            Stop("its video does not decode: " + ErrorText(error));
            return false;
        }
        if (!decoded_.Push(std::move(frame))) return false;
    }
}

std::string Pipeline::RetouchFrame(const AVFrame& frame, Frame& result) {
    const AVCodecContext& encoder = *output_.encoder;
    if (frame.width != encoder.width || frame.height != encoder.height || frame.format != encoder.pix_fmt) {
        return "its frame size or format changes (from " + std::to_string(encoder.width) + " x " +
               std::to_string(encoder.height) + " to " + std::to_string(frame.width) + " x " +
               std::to_string(frame.height) + "), which velumo does not follow";
    }
    result.reset(av_frame_alloc());
    if (!result) return "not enough memory";
    result->format = frame.format;
    result->width = frame.width;
    result->height = frame.height;
    if (av_frame_get_buffer(result.get(), 0) < 0 || av_frame_copy_props(result.get(), &frame) < 0) {
        return "not enough memory";
    }
    const velumo_frames::RetouchLevels levels{settings_.smooth, settings_.method, settings_.whiten,
                                              settings_.threads.value_or(velumo::kThreadsDefault)};
    const Status status = retoucher_.Retouch(FrameOf(frame, input_.layout), FrameOf(*result, input_.layout), levels);
    if (status != StatusOk) return "the retouching library refused a frame (status " + std::to_string(status) + ")";
    result->pts = frame.best_effort_timestamp;
    result->pict_type = AV_PICTURE_TYPE_NONE;
    return {};
}

void Pipeline::Retouch(int64_t& frames) {
    const int64_t total = input_.FrameCount();
    while (std::optional<Frame> frame = decoded_.Pop()) {
        Frame result;
        if (const std::string failure = RetouchFrame(**frame, result); !failure.empty()) {
            Stop(failure);
            break;
        }
        if (!retouched_.Push(std::move(result))) break;
        progress_(++frames, total);
    }
    retouched_.Close();
}

void Pipeline::Encode() {
    while (std::optional<Frame> frame = retouched_.Pop()) {
        if (!Encode(frame->get())) return;
    }
    if (!Stopped()) Encode(nullptr);
}

// Sends a frame (null: the end) and writes the packets that come out.
bool Pipeline::Encode(const AVFrame* frame) {
    AVCodecContext* encoder = output_.encoder.get();
    if (const int error = avcodec_send_frame(encoder, frame); error < 0) {
        Stop("cannot encode its video: " + ErrorText(error));
        return false;
    }
    const Packet packet(av_packet_alloc());
    while (packet) {
        const int error = avcodec_receive_packet(encoder, packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) break;
        if (const std::string failure = output_.Write(packet.get(), input_.video->index, encoder->time_base);
            !failure.empty()) {
            Stop(failure);
            return false;
        }
    }
    Stop("cannot encode its video");
    return false;
}

}  // namespace

void SilenceCodecMessages() { av_log_set_level(AV_LOG_QUIET); }

ClipRecord RetouchClip(const std::string& input, const std::string& output, const ClipSettings& settings,
                       const ClipProgress& progress) {
    ClipRecord record;
    InputClip clip;
    record.reason = clip.Open(input);
    if (!record.reason.empty()) return record;
    record.inputRead = true;
    record.width = clip.decoder->width;
    record.height = clip.decoder->height;
    const std::string folder = std::filesystem::path(output).parent_path().string();
    if (const std::string failure = imaging::CreateFolders(folder); !failure.empty()) {
        record.reason = "cannot create the folder " + folder + ": " + failure;
        return record;
    }
    const imaging::WriteResult written = imaging::WriteFileSafely(
        output,
        imaging::FileWriter([&](int fd) {
            OutputClip result;
            const std::string failure = result.Open(output, fd, clip, settings);
            return failure.empty() ? Pipeline(clip, result, settings, progress).Run(record.frames) : failure;
        }),
        settings.replace);
    switch (written.outcome) {
        case imaging::WriteOutcome::Written: record.outcome = ClipOutcome::Retouched; break;
        case imaging::WriteOutcome::AlreadyThere: record.outcome = ClipOutcome::AlreadyThere; break;
        case imaging::WriteOutcome::Failed: record.reason = written.reason; break;
    }
    return record;
}

}  // namespace clips
