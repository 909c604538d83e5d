// Checks the layers that run_procedure.py had the plug-in retouch in GIMP:
// inside the selection (the whole layer without one) each layer holds the
// library's bytes for the whole layer before, outside it the layer is as it
// was, and the retouch changed something. A face-aware case holds the face
// module's bytes for the faces found on the layer before, the expected
// number of them: the layer's own bytes away from every face, the default
// retouch's in the middle half of each box, and no change without a face
// (where the default retouch would have changed it).
//
// Usage: layer_check MANIFEST. Each line of MANIFEST names a case, tab-
// separated: name, layer file before, layer file after, width, height,
// channels (3: R,G,B; 4: R,G,B,A), smoothing, whitening, method (0 log,
// 1 balance), the selection's x, y, width and height, then the faces
// expected (-1 for the default retouch, 0 or more for the face-aware one).
// The raw files hold rows of width * channels bytes. The last line is
// "complete", which the script writes only when every case ran. Exit status
// 0 when all hold.
#include "face_bounds.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "velumo_core.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string name, before, after;
    int64_t width = 0, height = 0, channels = 0;
    int32_t smooth = 0, whiten = 0, method = 0;
    int64_t x = 0, y = 0, selectedWidth = 0, selectedHeight = 0;
    int64_t faces = -1;

    bool FaceAware() const { return faces >= 0; }
    velumo::PixelLayout Layout() const { return channels == 4 ? velumo::PixelLayout::Rgbx : velumo::PixelLayout::Rgb; }
};

bool Parsed(const std::string& line, Case& c) {
    std::istringstream fields(line);
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.before, '\t');
    std::getline(fields, c.after, '\t');
    return static_cast<bool>(fields >> c.width >> c.height >> c.channels >> c.smooth >> c.whiten >>
                             c.method >> c.x >> c.y >> c.selectedWidth >> c.selectedHeight >> c.faces);
}

std::vector<uint8_t> Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Status Over(const Case& c, std::vector<uint8_t>& bytes, Raster& raster) {
    return velumo::RasterOverBuffer(bytes.data(), bytes.size(), c.width, c.height, c.width * c.channels,
                                    c.Layout(), &raster);
}

// The library's bytes for the whole layer: the default retouch, or with
// boxes the face-aware one. An empty vector, with a line on standard error,
// when the library refuses.
std::vector<uint8_t> Retouched(const Case& c, std::vector<uint8_t>& before,
                               const std::vector<faces::FaceBox>* boxes) {
    std::vector<uint8_t> result(before.size());
    Raster source{};
    Raster destination{};
    Status status = Over(c, before, source);
    if (status == StatusOk) status = Over(c, result, destination);
    if (status == StatusOk && boxes != nullptr) {
        status = faces::RetouchFaces(&source, &destination, c.Layout(), c.smooth, c.method, c.whiten,
                                     velumo::kThreadsDefault, *boxes);
    } else if (status == StatusOk) {
        status = velumo::RetouchPixels(&source, &destination, c.Layout(), c.smooth, c.method, c.whiten,
                                       velumo::kThreadsDefault);
    }
    if (status != StatusOk) {
        std::cerr << c.name << ": the library refused the layer: " << StatusText(status) << "\n";
        return {};
    }
    return result;
}

// The faces on the layer before, as the plug-in finds them, or none with a
// line on standard error when their number is not the expected one.
bool FoundAsExpected(const Case& c, std::vector<uint8_t>& before, std::vector<faces::FaceBox>& boxes) {
    Raster picture{};
    Status status = Over(c, before, picture);
    if (status == StatusOk) status = faces::FindFaces(&picture, c.Layout(), faces::kStillLongSide, boxes);
    if (status != StatusOk || int64_t(boxes.size()) != c.faces) {
        std::cerr << c.name << ": " << boxes.size() << " faces found (" << StatusText(status) << "), not "
                  << c.faces << "\n";
        return false;
    }
    for (const faces::FaceBox& box : boxes) {
        std::cout << c.name << ": a face at " << box.x << ", " << box.y << ", " << box.width << " x "
                  << box.height << "\n";
    }
    return true;
}

bool Selected(const Case& c, int64_t x, int64_t y) {
    return x >= c.x && x < c.x + c.selectedWidth && y >= c.y && y < c.y + c.selectedHeight;
}

std::size_t PixelAt(const Case& c, int64_t x, int64_t y) {
    return static_cast<std::size_t>((y * c.width + x) * c.channels);
}

// Whether the pixel's bytes in after are those of expected, with a line on
// standard error saying whose they should have been when not.
bool PixelIs(const Case& c, const std::vector<uint8_t>& after, const std::vector<uint8_t>& expected,
             int64_t x, int64_t y, const char* whose) {
    const std::size_t at = PixelAt(c, x, y);
    for (int64_t k = 0; k < c.channels; ++k) {
        if (after[at + k] != expected[at + k]) {
            std::cerr << c.name << ": pixel (" << x << ", " << y << ") byte " << k << " is " << int(after[at + k])
                      << ", not " << int(expected[at + k]) << " (" << whose << ")\n";
            return false;
        }
    }
    return true;
}

// The face-aware promise over the selection: the layer's own bytes outside
// every face's bounds and the default retouch's in the middle half of any
// box, both seen on some pixels.
bool FaceBoundsHold(const Case& c, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    const std::vector<uint8_t>& plain, const std::vector<faces::FaceBox>& boxes) {
    int64_t away = 0, centre = 0;
    for (int64_t y = c.y; y < c.y + c.selectedHeight; ++y) {
        for (int64_t x = c.x; x < c.x + c.selectedWidth; ++x) {
            const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
            const bool outside = std::all_of(boxes.begin(), boxes.end(),
                                             [&](const faces::FaceBox& b) { return OutsideBounds(b, px, py); });
            const bool inside = std::any_of(boxes.begin(), boxes.end(),
                                            [&](const faces::FaceBox& b) { return InMiddleHalf(b, px, py); });
            if (outside && !PixelIs(c, after, before, x, y, "the layer's before, away from the faces")) return false;
            if (inside && !PixelIs(c, after, plain, x, y, "the default retouch's, inside a face")) return false;
            away += outside;
            centre += inside;
        }
    }
    if (!boxes.empty() && (away == 0 || centre == 0)) {
        std::cerr << c.name << ": the selection holds " << away << " pixels away from the faces and " << centre
                  << " in their middle halves; both must be seen\n";
        return false;
    }
    return true;
}

// after against expected inside the selection and before outside it; the
// number of bytes that differ from before.
int64_t ChangedOrMismatch(const Case& c, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          const std::vector<uint8_t>& expected) {
    int64_t changed = 0;
    for (int64_t y = 0; y < c.height; ++y) {
        for (int64_t x = 0; x < c.width; ++x) {
            const bool selected = Selected(c, x, y);
            if (!PixelIs(c, after, selected ? expected : before, x, y,
                         selected ? "the library's" : "the layer's before")) {
                return -1;
            }
            const std::size_t at = PixelAt(c, x, y);
            for (int64_t k = 0; k < c.channels; ++k) changed += after[at + k] != before[at + k];
        }
    }
    return changed;
}

bool Holds(const Case& c) {
    std::vector<uint8_t> before = Contents(c.before);
    const std::vector<uint8_t> after = Contents(c.after);
    const auto bytes = static_cast<std::size_t>(c.width * c.height * c.channels);
    if (before.size() != bytes || after.size() != bytes) {
        std::cerr << c.name << ": the layer files hold " << before.size() << " and " << after.size()
                  << " bytes, not " << bytes << "\n";
        return false;
    }
    const std::vector<uint8_t> plain = Retouched(c, before, nullptr);
    if (plain.empty()) return false;
    if (!c.FaceAware()) {
        const int64_t changed = ChangedOrMismatch(c, before, after, plain);
        if (changed == 0) std::cerr << c.name << ": the retouch changed nothing\n";
        if (changed <= 0) return false;
        std::cout << c.name << ": the layer holds the library's bytes (" << changed << " bytes changed)\n";
        return true;
    }
    std::vector<faces::FaceBox> boxes;
    if (!FoundAsExpected(c, before, boxes)) return false;
    const std::vector<uint8_t> result = boxes.empty() ? before : Retouched(c, before, &boxes);
    if (result.empty() || !FaceBoundsHold(c, before, after, plain, boxes)) return false;
    const int64_t changed = ChangedOrMismatch(c, before, after, result);
    if (changed < 0) return false;
    if (boxes.empty() ? changed != 0 || plain == before : changed == 0) {
        std::cerr << c.name << ": " << changed << " bytes changed by the face-aware retouch of "
                  << boxes.size() << " faces\n";
        return false;
    }
    std::cout << c.name << ": the layer holds the face module's bytes (" << changed << " bytes changed)\n";
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::cerr << "usage: layer_check MANIFEST\n";
        return 2;
    }
    std::ifstream manifest(argv[1]);
    std::string line;
    bool complete = false;
    bool allHold = true;
    while (std::getline(manifest, line)) {
        if (line == "complete") {
            complete = true;
            continue;
        }
        Case c;
        if (!Parsed(line, c)) {
            std::cerr << "unreadable case: " << line << "\n";
            return 1;
        }
        allHold = Holds(c) && allHold;
    }
    if (!complete) {
        std::cerr << argv[1] << ": the script in GIMP did not run every case\n";
        return 1;
    }
    return allHold ? 0 : 1;
}
