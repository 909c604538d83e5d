// velumo on video files: lossless results hold exactly the core's retouch
// of every frame through the video frames module's rule, with the sound,
// the frame count and the timestamps kept; bad clips and a killed run leave
// no file and say why in one line.
#include "whole_frame.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

namespace fs = std::filesystem;
using velumo_frames::Colorimetry;
using velumo_frames::Matrix;
using velumo_frames_test::Planes;

// A folder of the test's own, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "velumo-clips-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Makes a clip with ffmpeg from lavfi sources and output options.
void MakeClip(const std::string& arguments, const std::string& path) {
    const std::string command = std::string(VELUMO_FFMPEG) + " -nostdin -v error -y " + arguments + " " + Quoted(path);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Skin-coloured noise in B,G,R, converted by ffmpeg into the clip's format
// at exactly this size.
std::string SkinSource(int width, int height, int frames) {
    return "-f lavfi -i color=c=0xD8A080:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=25:d=" + std::to_string(frames * 0.04) + ",format=rgb24,noise=alls=40:allf=t+u";
}

struct Outcome {
    int status;
    std::vector<std::string> lines;
};

Outcome Velumo(const std::string& arguments, const Scratch& scratch) {
    const std::string errors = scratch / "stderr.txt";
    const std::string command = std::string(VELUMO_PROGRAM) + " " + arguments + " 2>" + Quoted(errors);
    const int status = std::system(command.c_str());
    std::ifstream file(errors);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    for (std::string line; std::getline(file, line);) run.lines.push_back(line);
    fs::remove(errors);
    return run;
}

struct InputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// What a clip holds, as the tests compare it.
struct Decoded {
    std::vector<Planes> frames;
    // Each frame's time in microseconds.
    std::vector<int64_t> times;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    // The audio packets' bytes and times, as stored.
    std::vector<std::vector<uint8_t>> audio;
    std::vector<int64_t> audioTimes;
};

Planes PlanesOf(const AVFrame& frame, const Colorimetry& colorimetry) {
    Planes planes(velumo_frames::YuvFormat::I420, frame.width, frame.height, colorimetry, 0, 1);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = velumo_frames_test::PlaneRows(planes.format, plane, frame.height);
        const int bytes = velumo_frames_test::RowBytes(planes.format, frame.width)[plane];
        for (int row = 0; row < rows; ++row) {
            std::copy_n(frame.data[plane] + std::ptrdiff_t(row) * frame.linesize[plane], bytes,
                        planes.bytes[plane].begin() + std::ptrdiff_t(row) * planes.strides[plane]);
        }
    }
    return planes;
}

void Receive(AVCodecContext& decoder, const AVStream& stream, const Colorimetry& colorimetry, Decoded& decoded) {
    const std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    while (avcodec_receive_frame(&decoder, frame.get()) == 0) {
        ASSERT_EQ(frame->format, AV_PIX_FMT_YUV420P);
        decoded.colorspace = frame->colorspace;
        decoded.range = frame->color_range;
        decoded.frames.push_back(PlanesOf(*frame, colorimetry));
        decoded.times.push_back(av_rescale_q(frame->best_effort_timestamp, stream.time_base, AV_TIME_BASE_Q));
        av_frame_unref(frame.get());
    }
}

// Reads every video frame, converting with `colorimetry` in the reference,
// and every audio packet of the clip.
Decoded Decode(const std::string& path, const Colorimetry& colorimetry) {
    Decoded decoded;
    AVFormatContext* opened = nullptr;
    EXPECT_EQ(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), 0) << path;
    const std::unique_ptr<AVFormatContext, InputDeleter> input(opened);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0) return decoded;
    const AVCodec* codec = nullptr;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    EXPECT_GE(video, 0);
    if (video < 0) return decoded;
    const AVStream& stream = *input->streams[video];
    const std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream.codecpar);
    EXPECT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) == 0) {
        const AVStream& of = *input->streams[packet->stream_index];
        if (packet->stream_index == video) {
            EXPECT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
            Receive(*decoder, stream, colorimetry, decoded);
        } else if (of.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            decoded.audio.emplace_back(packet->data, packet->data + packet->size);
            decoded.audioTimes.push_back(av_rescale_q(packet->pts, of.time_base, AV_TIME_BASE_Q));
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    Receive(*decoder, stream, colorimetry, decoded);
    return decoded;
}

bool HaveFfmpeg() { return std::string(VELUMO_FFMPEG).size() > 0; }

// A fresh machine can install ffmpeg, so under CI its absence fails.
#define REQUIRE_FFMPEG()                                                                 \
    do {                                                                                 \
        if (!HaveFfmpeg()) {                                                             \
            const char* ci = std::getenv("CI");                                          \
            ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "ffmpeg missing"; \
            GTEST_SKIP() << "ffmpeg not found";                                          \
        }                                                                                \
    } while (false)

struct LosslessCase {
    int width, height;
    // ffmpeg's names of the matrix and range that the clip is tagged with
    // (empty: none), and what the rule makes of them.
    std::string colorspace, range;
    Colorimetry colorimetry;
};

void PrintTo(const LosslessCase& clip, std::ostream* out) { *out << clip.width << " x " << clip.height; }

class LosslessClip : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessClip, EveryFrameIsTheRetouchOfItsInputFrameAndTheSoundIsKept) {
    REQUIRE_FFMPEG();
    const LosslessCase& clip = GetParam();
    const Scratch scratch;
    std::string tags;
    if (!clip.colorspace.empty()) tags += " -colorspace " + clip.colorspace;
    if (!clip.range.empty()) tags += " -color_range " + clip.range;
    MakeClip(SkinSource(clip.width, clip.height, 4) + " -f lavfi -i sine=f=440:d=0.16 -c:v ffv1 -pix_fmt yuv420p" +
                 tags + " -c:a flac",
             scratch / "in.mkv");
    const Outcome run = Velumo("-q --video-codec ffv1 " + Quoted(scratch / "in.mkv") + " -o " + Quoted(scratch / "out.mkv"),
                           scratch);
    ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());

    const Decoded input = Decode(scratch / "in.mkv", clip.colorimetry);
    const Decoded output = Decode(scratch / "out.mkv", clip.colorimetry);
    ASSERT_EQ(input.frames.size(), 4u);
    EXPECT_EQ(input.frames.front().width, clip.width);
    EXPECT_EQ(input.frames.front().height, clip.height);
    if (!clip.colorspace.empty()) {
        EXPECT_NE(input.colorspace, AVCOL_SPC_UNSPECIFIED);
    }
    EXPECT_EQ(output.colorspace, input.colorspace);
    EXPECT_EQ(output.range, input.range);
    ASSERT_EQ(output.frames.size(), input.frames.size());
    EXPECT_EQ(output.times, input.times);
    for (std::size_t i = 0; i < input.frames.size(); ++i) {
        const Planes expected = velumo_frames_test::ExpectedRetouch(input.frames[i], {8, 0, 5, 1});
        const std::optional<std::string> difference = output.frames[i].FirstDifference(expected);
        EXPECT_FALSE(difference) << "frame " << i << ": " << *difference;
        EXPECT_TRUE(input.frames[i].FirstDifference(expected)) << "frame " << i << " was left as it was";
    }
    ASSERT_FALSE(input.audio.empty());
    EXPECT_EQ(output.audio, input.audio);
    EXPECT_EQ(output.audioTimes, input.audioTimes);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, LosslessClip,
    testing::Values(LosslessCase{1080, 40, "bt470bg", "pc", {Matrix::Bt601, true}},
                    LosslessCase{1081, 41, "bt709", "tv", {Matrix::Bt709, false}},
                    // No matrix named: BT.709 for a side above 720 pixels.
                    LosslessCase{1920, 32, "", "", {Matrix::Bt709, false}}),
    [](const testing::TestParamInfo<LosslessCase>& info) { return std::to_string(info.param.width); });

struct BadClip {
    const char* name;
    const char* extension;
    // Makes the clip at the path (in the scratch folder).
    void (*make)(const Scratch& scratch, const std::string& path);
    const char* options;
    const char* reason;
};

// Cut in half: an MP4 file loses its index, a Matroska one its second half.
void CutClip(const Scratch&, const std::string& path) {
    MakeClip(SkinSource(64, 48, 50) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", path);
    fs::resize_file(path, fs::file_size(path) / 2);
}

void SoundOnly(const Scratch&, const std::string& path) { MakeClip("-f lavfi -i sine=d=0.2 -c:a flac", path); }

void OddFor420(const Scratch&, const std::string& path) {
    MakeClip(SkinSource(65, 49, 2) + " -c:v ffv1 -pix_fmt yuv420p", path);
}

void TooWide(const Scratch&, const std::string& path) {
    MakeClip(SkinSource(20000, 2, 1) + " -c:v ffv1 -pix_fmt yuv444p", path);
}

// Two MPEG-TS files of different sizes, one after the other.
void ChangingSize(const Scratch& scratch, const std::string& path) {
    MakeClip(SkinSource(64, 48, 3) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", scratch / "a.ts");
    MakeClip(SkinSource(96, 64, 3) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", scratch / "b.ts");
    std::ofstream joined(path, std::ios::binary);
    for (const char* part : {"a.ts", "b.ts"}) {
        std::ifstream in(scratch / part, std::ios::binary);
        joined << in.rdbuf();
        fs::remove(scratch / part);
    }
}

void PrintTo(const BadClip& clip, std::ostream* out) { *out << clip.name; }

class BadClips : public testing::TestWithParam<BadClip> {};

TEST_P(BadClips, LeaveNoResultAndSayWhyInOneLine) {
    REQUIRE_FFMPEG();
    const BadClip& clip = GetParam();
    const Scratch scratch;
    const std::string input = scratch / (std::string(clip.name) + clip.extension);
    clip.make(scratch, input);
    const std::string results = scratch / "results";
    fs::create_directory(results);
    const Outcome run = Velumo("-q " + std::string(clip.options) + " " + Quoted(input) + " -o " + Quoted(results + "/out.mp4"),
                           scratch);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines.front().rfind(input + ": ", 0), 0u) << run.lines.front();
    EXPECT_NE(run.lines.front().find(clip.reason), std::string::npos) << run.lines.front();
    EXPECT_TRUE(fs::is_empty(results));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, BadClips,
    testing::Values(BadClip{"cut", ".mp4", CutClip, "", "cannot read it as a video file"},
                    BadClip{"cutmkv", ".mkv", CutClip, "", "the file is cut short"},
                    BadClip{"sound", ".mkv", SoundOnly, "", "no video stream"},
                    BadClip{"odd", ".mkv", OddFor420, "--video-codec libx264", "odd size"},
                    BadClip{"wide", ".mkv", TooWide, "--video-codec ffv1", "longer than the 16384"},
                    BadClip{"changing", ".ts", ChangingSize, "--video-codec libx264", "frame size or format changes"}),
    [](const testing::TestParamInfo<BadClip>& info) { return std::string(info.param.name); });

TEST(KilledRun, LeavesNoFile) {
    REQUIRE_FFMPEG();
    const Scratch scratch;
    MakeClip(SkinSource(640, 360, 250) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p", scratch / "long.mp4");
    const std::string results = scratch / "results";
    fs::create_directory(results);
    const std::string errors = scratch / "stderr.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen(errors.c_str(), "w", stderr);
        ::execl(VELUMO_PROGRAM, VELUMO_PROGRAM, "--video-codec", "ffv1", (scratch / "long.mp4").c_str(), "-o",
                (results + "/long.mkv").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Killed once the first frame is through, while the result is written.
    std::string said;
    for (int waited = 0; waited < 600 && said.find("frames/s") == std::string::npos; ++waited) {
        ::usleep(50000);
        std::ifstream file(errors);
        said.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_NE(said.find("frames/s"), std::string::npos) << said;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed: " << said;
    EXPECT_TRUE(fs::is_empty(results));
}

// Copies the MP4 file `from` into `into` with a display matrix on its video
// stream, as phones record upright video: ffmpeg 5.1 cannot set one.
void RemuxRotated(const std::string& from, const std::string& into, double degrees) {
    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, from.c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, InputDeleter> input(opened);
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    AVFormatContext* output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, nullptr, into.c_str()), 0);
    av_dict_copy(&output->metadata, input->metadata, 0);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output, nullptr);
        avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
        stream->time_base = input->streams[i]->time_base;
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 36));
        av_display_rotation_set(matrix, degrees);
    }
    ASSERT_GE(avio_open(&output->pb, into.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(output, nullptr), 0);
    const std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) == 0) {
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        ASSERT_GE(av_interleaved_write_frame(output, packet.get()), 0);
    }
    ASSERT_GE(av_write_trailer(output), 0);
    avio_closep(&output->pb);
    avformat_free_context(output);
}

// The rotation of the file's video stream in degrees, or nothing.
std::optional<double> RotationOf(const std::string& path, std::string& title) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0) return std::nullopt;
    const std::unique_ptr<AVFormatContext, InputDeleter> input(opened);
    if (const AVDictionaryEntry* entry = av_dict_get(input->metadata, "title", nullptr, 0)) title = entry->value;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return std::nullopt;
    const uint8_t* matrix = av_stream_get_side_data(input->streams[video], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return std::nullopt;
    return av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
}

TEST(Metadata, TheRotationAndTheFileTitleAreKept) {
    REQUIRE_FFMPEG();
    const Scratch scratch;
    MakeClip(SkinSource(64, 48, 3) + " -f lavfi -i sine=d=0.12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
                 "-metadata title=Portrait",
             scratch / "plain.mp4");
    RemuxRotated(scratch / "plain.mp4", scratch / "upright.mp4", 90);
    std::string title;
    const std::optional<double> rotation = RotationOf(scratch / "upright.mp4", title);
    ASSERT_TRUE(rotation && std::abs(*rotation) == 90.0);
    const Outcome run = Velumo("-q " + Quoted(scratch / "upright.mp4") + " -o " + Quoted(scratch / "out.mp4"), scratch);
    ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());
    title.clear();
    EXPECT_EQ(RotationOf(scratch / "out.mp4", title), rotation);
    EXPECT_EQ(title, "Portrait");
}

// The chapters of a file: their titles and their times in milliseconds.
std::vector<std::string> ChaptersOf(const std::string& path) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0) return {"unreadable"};
    const std::unique_ptr<AVFormatContext, InputDeleter> input(opened);
    std::vector<std::string> chapters;
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter& chapter = *input->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter.metadata, "title", nullptr, 0);
        const AVRational milliseconds{1, 1000};
        chapters.push_back(std::string(title != nullptr ? title->value : "") + " " +
                           std::to_string(av_rescale_q(chapter.start, chapter.time_base, milliseconds)) + "-" +
                           std::to_string(av_rescale_q(chapter.end, chapter.time_base, milliseconds)));
    }
    return chapters;
}

TEST(Metadata, ChaptersAreKept) {
    REQUIRE_FFMPEG();
    const Scratch scratch;
    const std::string chapters = scratch / "chapters.txt";
    std::ofstream(chapters) << ";FFMETADATA1\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=80\ntitle=Greeting\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=80\nEND=160\ntitle=Farewell\n";
    MakeClip(SkinSource(64, 48, 4) + " -f ffmetadata -i " + Quoted(chapters) +
                 " -map 0 -map_chapters 1 -c:v ffv1 -pix_fmt yuv420p",
             scratch / "chaptered.mkv");
    const std::vector<std::string> expected{"Greeting 0-80", "Farewell 80-160"};
    ASSERT_EQ(ChaptersOf(scratch / "chaptered.mkv"), expected);
    for (const auto& [result, codec] : {std::pair{"out.mkv", "ffv1"}, std::pair{"out.mp4", "libx264"}}) {
        const Outcome run = Velumo("-q --video-codec " + std::string(codec) + " " + Quoted(scratch / "chaptered.mkv") +
                                       " -o " + Quoted(scratch / result),
                                   scratch);
        ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());
        EXPECT_EQ(ChaptersOf(scratch / result), expected) << result;
    }
}

TEST(Folder, TakesClipsBesidePicturesAndReportsTheirFrames) {
    REQUIRE_FFMPEG();
    const Scratch scratch;
    fs::create_directory(scratch / "shoot");
    MakeClip(SkinSource(64, 48, 3) + " -c:v ffv1 -pix_fmt yuv420p", scratch / "shoot/clip.mkv");
    MakeClip(SkinSource(64, 48, 1) + " -frames:v 1", scratch / "shoot/portrait.png");
    const Outcome run = Velumo("-q --report " + Quoted(scratch / "report.jsonl") + " " + Quoted(scratch / "shoot") + " -o " +
                               Quoted(scratch / "out"),
                           scratch);
    ASSERT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.front());
    EXPECT_TRUE(fs::is_regular_file(scratch / "out/portrait.png"));
    EXPECT_EQ(Decode(scratch / "out/clip.mkv", {Matrix::Bt601, false}).frames.size(), 3u);
    std::ifstream report(scratch / "report.jsonl");
    const std::string lines(std::istreambuf_iterator<char>(report), {});
    EXPECT_NE(lines.find("\"frames\":3}"), std::string::npos) << lines;
}

}  // namespace
