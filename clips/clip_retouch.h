// A video file retouched frame by frame into another: decoded, every frame
// converted to B,G,R with its own matrix and range by the video frames
// module, retouched by the core and converted back into its own format,
// encoded, and muxed with every other stream copied as it is. Decoding,
// retouching and encoding run at once, frames in order. The result is
// written through imaging's safe writing, so a failed or killed run leaves
// no file under its name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace clips {

struct ClipSettings {
    int smooth = 8;
    // WhitenLogCurve or WhitenColourBalance.
    int method = 0;
    int whiten = 5;
    // An encoder's name, or h264, hevc, vp9, av1; none: the input's codec
    // where an encoder is at hand (see ChooseEncoder).
    std::optional<std::string> videoCodec;
    // The encoder's constant-quality level; none: its own default (VP9: 31).
    std::optional<int> crf;
    // Replace a result that exists; otherwise the clip is skipped.
    bool replace = false;
    // Threads that share a frame's rows; none: the core's default.
    std::optional<int32_t> threads;
};

enum class ClipOutcome { Retouched, AlreadyThere, Failed };

struct ClipRecord {
    ClipOutcome outcome = ClipOutcome::Failed;
    // Why it failed, in one line; empty otherwise.
    std::string reason;
    int64_t frames = 0;
    int32_t width = 0, height = 0;
    // Whether the input was read as a video file with a video stream.
    bool inputRead = false;
};

// Called on the calling thread after every frame retouched: the frames done
// and the frames that the input says it holds (0 when it does not say).
using ClipProgress = std::function<void(int64_t done, int64_t total)>;

// Keeps the decoders' and encoders' own messages off standard error, where
// they would break into a progress bar; each failure comes back once, as
// a clip's reason.
void SilenceCodecMessages();

// Retouches the clip at `input` into `output`, whose extension names the
// container, creating output's folder when it is missing.
ClipRecord RetouchClip(const std::string& input, const std::string& output, const ClipSettings& settings,
                       const ClipProgress& progress);

}  // namespace clips
