#include "clips/clip_streams.h"

#include "velumo_core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace clips {

namespace {

// Longer sides than any camera or codec level makes are refused before a
// frame is decoded.
constexpr int kLongestSide = 16384;

std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name != nullptr ? name : "unknown";
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string SizeRefusal(int width, int height) {
    if (width < 1 || height < 1) return "its video has no frame size (" + SizeText(width, height) + ")";
    if (width > kLongestSide || height > kLongestSide || !velumo::WorkingPlanesFit(width, height)) {
        return "its frames are " + SizeText(width, height) + " pixels, longer than the " +
               std::to_string(kLongestSide) + " a side that velumo takes";
    }
    return {};
}

int WriteToFile(void* opaque, uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (int written = 0; written < size;) {
        const ssize_t count = ::write(fd, data + written, static_cast<std::size_t>(size - written));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return AVERROR(count < 0 ? errno : EIO);
        written += static_cast<int>(count);
    }
    return size;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? int64_t{status.st_size} : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t{at};
}

bool EncoderTakes(const AVCodec& encoder, AVPixelFormat format) {
    if (encoder.pix_fmts == nullptr) return true;
    for (const AVPixelFormat* at = encoder.pix_fmts; *at != AV_PIX_FMT_NONE; ++at) {
        if (*at == format) return true;
    }
    return false;
}

// The stream's metadata, disposition and side data (the display matrix
// that rotates it among them).
std::string CopyStreamDetails(const AVStream& from, AVStream& into) {
    av_dict_copy(&into.metadata, from.metadata, 0);
    into.disposition = from.disposition;
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& side = from.side_data[i];
        uint8_t* data = av_stream_new_side_data(&into, side.type, side.size);
        if (data == nullptr) return "not enough memory";
        std::copy(side.data, side.data + side.size, data);
    }
    return {};
}

// The file's chapters, with their titles and times in their own time bases;
// the context frees them with itself.
std::string CopyChapters(const AVFormatContext& from, AVFormatContext& into) {
    if (from.nb_chapters == 0) return {};
    into.chapters = static_cast<AVChapter**>(av_calloc(from.nb_chapters, sizeof(AVChapter*)));
    if (into.chapters == nullptr) return "not enough memory";
    for (unsigned i = 0; i < from.nb_chapters; ++i) {
        const AVChapter& chapter = *from.chapters[i];
        auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (copy == nullptr) return "not enough memory";
        into.chapters[into.nb_chapters++] = copy;
        copy->id = chapter.id;
        copy->time_base = chapter.time_base;
        copy->start = chapter.start;
        copy->end = chapter.end;
        if (av_dict_copy(&copy->metadata, chapter.metadata, 0) < 0) return "not enough memory";
    }
    return {};
}

const char* CodecName(AVCodecID codec) { return avcodec_get_name(codec); }

}  // namespace

InputClip::~InputClip() { avformat_close_input(&context); }

std::string InputClip::Open(const std::string& path) {
    int error = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (error < 0) return "cannot read it as a video file: " + ErrorText(error);
    error = avformat_find_stream_info(context, nullptr);
    if (error < 0) return "cannot read its streams: " + ErrorText(error);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return "it holds no video stream";
    if (index < 0) return "there is no decoder for its video";
    video = context->streams[index];
    const AVCodecParameters& parameters = *video->codecpar;
    if (const std::string refusal = SizeRefusal(parameters.width, parameters.height); !refusal.empty()) return refusal;
    const std::optional<FrameLayout> found = LayoutOf(static_cast<AVPixelFormat>(parameters.format));
    if (!found) {
        return "its frames are " + PixelFormatName(parameters.format) +
               "; velumo takes 8-bit YUV frames (4:2:0, 4:2:2, 4:4:4, NV12 or packed 4:2:2)";
    }
    layout = *found;
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0) return "not enough memory";
    decoder->pkt_timebase = video->time_base;
    decoder->thread_count = 0;
    error = avcodec_open2(decoder.get(), codec, nullptr);
    return error < 0 ? "cannot decode its video: " + ErrorText(error) : std::string();
}

int64_t InputClip::FrameCount() const {
    if (video->nb_frames > 0) return video->nb_frames;
    const AVRational rate = av_guess_frame_rate(context, video, nullptr);
    if (video->duration <= 0 || rate.num <= 0) return 0;
    return av_rescale_q(video->duration, video->time_base, av_inv_q(rate));
}

OutputClip::~OutputClip() {
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    avformat_free_context(context_);
}

std::string OutputClip::Open(const std::string& path, int fd, const InputClip& input, const ClipSettings& settings) {
    if (avformat_alloc_output_context2(&context_, nullptr, nullptr, path.c_str()) < 0 ||
        (context_->oformat->flags & AVFMT_NOFILE) != 0) {
        return "the result's extension names no video container";
    }
    fd_ = fd;
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    io_ = buffer != nullptr ? avio_alloc_context(buffer, kBufferBytes, 1, &fd_, nullptr, WriteToFile, SeekInFile)
                            : nullptr;
    if (io_ == nullptr) {
        av_free(buffer);
        return "not enough memory";
    }
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    av_dict_copy(&context_->metadata, input.context->metadata, 0);
    if (std::string failure = CopyChapters(*input.context, *context_); !failure.empty()) return failure;
    if (std::string failure = OpenEncoder(input, settings); !failure.empty()) return failure;
    if (std::string failure = AddStreams(input); !failure.empty()) return failure;
    const int error = avformat_write_header(context_, nullptr);
    return error < 0 ? "cannot begin the result: " + ErrorText(error) : std::string();
}

std::string OutputClip::OpenEncoder(const InputClip& input, const ClipSettings& settings) {
    std::string reason;
    const AVCodec* codec = ChooseEncoder(settings.videoCodec, input.video->codecpar->codec_id, *context_->oformat, reason);
    if (codec == nullptr) return reason;
    const AVCodecContext& decoder = *input.decoder;
    if (!EncoderTakes(*codec, decoder.pix_fmt)) {
        return std::string(codec->name) + " cannot encode " + PixelFormatName(decoder.pix_fmt) + " frames";
    }
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) return "not enough memory";
    encoder->width = decoder.width;
    encoder->height = decoder.height;
    encoder->pix_fmt = decoder.pix_fmt;
    encoder->time_base = input.video->time_base;
    encoder->framerate = av_guess_frame_rate(input.context, input.video, nullptr);
    encoder->sample_aspect_ratio = av_guess_sample_aspect_ratio(input.context, input.video, nullptr);
    encoder->color_range = decoder.color_range;
    encoder->colorspace = decoder.colorspace;
    encoder->color_primaries = decoder.color_primaries;
    encoder->color_trc = decoder.color_trc;
    encoder->chroma_sample_location = decoder.chroma_sample_location;
    encoder->field_order = decoder.field_order;
    encoder->thread_count = 0;
    if (context_->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool vp9 = codec->id == AV_CODEC_ID_VP9;
    // libvpx aims at a bit rate unless told otherwise: a quality instead, as
    // the other encoders have by default.
    const std::optional<int> crf = settings.crf ? settings.crf : vp9 ? std::optional<int>(31) : std::nullopt;
    if (vp9) encoder->bit_rate = 0;
    if (crf && av_opt_set(encoder->priv_data, "crf", std::to_string(*crf).c_str(), 0) < 0) {
        return std::string(codec->name) + " takes no --crf " + std::to_string(*crf);
    }
    const std::string refused = std::string(codec->name) + " does not take its " +
                                SizeText(decoder.width, decoder.height) + " " + PixelFormatName(decoder.pix_fmt) +
                                " frames";
    if (NeedsEvenChroma(*codec) && HasOddChroma(input.layout.format, decoder.width, decoder.height)) {
        return refused + " (an odd size of subsampled chroma; --video-codec ffv1 takes it)";
    }
    const int error = avcodec_open2(encoder.get(), codec, nullptr);
    return error >= 0 ? std::string() : refused + ": " + ErrorText(error);
}

std::string OutputClip::AddStreams(const InputClip& input) {
    for (unsigned i = 0; i < input.context->nb_streams; ++i) {
        const AVStream& from = *input.context->streams[i];
        AVStream* into = avformat_new_stream(context_, nullptr);
        if (into == nullptr) return "not enough memory";
        const bool video = &from == input.video;
        const int error = video ? avcodec_parameters_from_context(into->codecpar, encoder.get())
                                : avcodec_parameters_copy(into->codecpar, from.codecpar);
        if (error < 0) return "not enough memory";
        if (!video) {
            into->codecpar->codec_tag = 0;
            if (avformat_query_codec(context_->oformat, from.codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                return "the container " + std::string(context_->oformat->name) + " cannot hold its stream " +
                       std::to_string(i) + " (" + CodecName(from.codecpar->codec_id) + ")";
            }
        }
        into->time_base = video ? encoder->time_base : from.time_base;
        if (std::string failure = CopyStreamDetails(from, *into); !failure.empty()) return failure;
        streamOf_.push_back(into->index);
    }
    return {};
}

std::string OutputClip::Write(AVPacket* packet, int inputIndex, AVRational timeBase) {
    AVStream* stream = context_->streams[streamOf_[inputIndex]];
    packet->stream_index = stream->index;
    packet->pos = -1;
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    const std::lock_guard lock(muxing_);
    const int error = av_interleaved_write_frame(context_, packet);
    return error < 0 ? "cannot write the result: " + ErrorText(error) : std::string();
}

std::string OutputClip::Finish() {
    const std::lock_guard lock(muxing_);
    int error = av_write_trailer(context_);
    if (error >= 0) {
        avio_flush(io_);
        error = io_->error;
    }
    return error < 0 ? "cannot end the result: " + ErrorText(error) : std::string();
}

}  // namespace clips
