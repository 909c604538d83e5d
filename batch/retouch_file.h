// One picture of a batch, from its file to its result file, and the record
// that tells what became of it. This is the one path every picture takes,
// whichever front end it comes from.
#pragma once

#include "faces/face_box.h"
#include "imaging/picture_format.h"
#include "velumo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imaging {
class Workspace;
}

namespace batch {

inline constexpr int kDefaultQuality = 92;
// zlib-style level of PNG and TIFF results: fast, a few percent larger.
inline constexpr int kDefaultPngCompression = 1;

// How each picture is retouched and its result written.
struct ResultSettings {
    int smooth = LevelDefaultSmooth;
    // WhitenLogCurve or WhitenColourBalance.
    int method = WhitenDefault;
    int whiten = LevelDefaultWhiten;
    // None: the extension of a single result file's name, PNG otherwise;
    // a plan decides it.
    std::optional<imaging::Format> format;
    // JPEG and WebP quality, 1..100.
    int quality = kDefaultQuality;
    // PNG and TIFF compression, 0 (none) to 9 (smallest).
    int pngCompression = kDefaultPngCompression;
    // Results that exist are replaced, as long as they are regular files;
    // otherwise they are left alone and their pictures skipped.
    bool force = false;
    // How many threads at most share a picture's rows (the process's helper
    // threads and the caller's), or when none those that VELUMO_THREADS
    // sets, as for the library's Velumo.
    std::optional<int32_t> threads;
    // Face-aware: the default retouch is kept in the faces' region only
    // (faces/face_retouch.h), the input's pixels elsewhere.
    bool faces = false;
    // The faces' boxes for every picture, which skip the search; when none
    // are given, each picture's faces are found on a grey copy of this long
    // side.
    std::optional<std::vector<faces::FaceBox>> faceBoxes;
    int faceSearchLongSide = 960;
};

enum class Outcome { Retouched, Skipped, Failed };

struct RetouchRecord {
    // Paths as the file system names them: bytes, not necessarily UTF-8.
    std::string input;
    std::string result;
    Outcome outcome = Outcome::Failed;
    // Why it failed or was skipped; for a retouched picture, what was
    // noticed on the way (a dropped grey profile, 16-bit input), or empty.
    std::string reason;
    double megapixels = 0;
    double seconds = 0;
    // Whether the input was read as a picture, whatever came after.
    bool inputRead = false;
    // For a clip: the frames retouched, and megapixels is one frame's size.
    std::optional<int64_t> frames;
    // The boxes of a face-aware retouch, which give its bytes again; none
    // when the mode is off.
    std::optional<std::vector<faces::FaceBox>> faces;
};

// The note of a face-aware retouch that found no face.
inline constexpr const char* kNoFaceNote = "no face found; the input's pixels were kept";

// The name results carry as the program that made them.
inline constexpr const char* kResultMaker = "velumo";

// Reads input, retouches it with the library and writes the result to
// output through a temporary file in output's folder, creating that folder
// when it is missing. Only a regular file is ever replaced, and nothing is
// touched for a path that holds a NUL byte. The result keeps the input's
// metadata, with orientation 1, no EXIF thumbnail, and kResultMaker as its
// processing software. workspace holds buffers reused from one picture to
// the next; one per thread.
RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const ResultSettings& settings, imaging::Workspace& workspace);

// The same with buffers of its own.
RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const ResultSettings& settings);

}  // namespace batch
