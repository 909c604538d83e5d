// Checks the layers that run_procedure.py had the plug-in retouch in GIMP:
// inside the selection (the whole layer without one) each layer holds the
// library's bytes for the whole layer before, outside it the layer is as it
// was, and the retouch changed something.
//
// Usage: layer_check MANIFEST. Each line of MANIFEST names a case, tab-
// separated: name, layer file before, layer file after, width, height,
// channels (3: R,G,B; 4: R,G,B,A), smoothing, whitening, method (0 log,
// 1 balance), then the selection's x, y, width and height. The raw files
// hold rows of width * channels bytes. The last line is "complete", which
// the script writes only when every case ran. Exit status 0 when all hold.
#include "velumo_core.h"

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
};

bool Parsed(const std::string& line, Case& c) {
    std::istringstream fields(line);
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.before, '\t');
    std::getline(fields, c.after, '\t');
    return static_cast<bool>(fields >> c.width >> c.height >> c.channels >> c.smooth >> c.whiten >>
                             c.method >> c.x >> c.y >> c.selectedWidth >> c.selectedHeight);
}

std::vector<uint8_t> Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The library's bytes for the whole layer, or an empty vector with a line
// on standard error.
std::vector<uint8_t> Retouched(const Case& c, std::vector<uint8_t>& before) {
    const auto layout = c.channels == 4 ? velumo::PixelLayout::Rgbx : velumo::PixelLayout::Rgb;
    const int64_t stride = c.width * c.channels;
    std::vector<uint8_t> result(before.size());
    Raster source{};
    Raster destination{};
    Status status = velumo::RasterOverBuffer(before.data(), before.size(), c.width, c.height, stride, layout,
                                             &source);
    if (status == StatusOk) {
        status = velumo::RasterOverBuffer(result.data(), result.size(), c.width, c.height, stride, layout,
                                          &destination);
    }
    if (status == StatusOk) {
        status = velumo::RetouchPixels(&source, &destination, layout, c.smooth, c.method, c.whiten,
                                       velumo::kThreadsDefault);
    }
    if (status != StatusOk) {
        std::cerr << c.name << ": the library refused the layer: " << StatusText(status) << "\n";
        return {};
    }
    return result;
}

bool Selected(const Case& c, int64_t x, int64_t y) {
    return x >= c.x && x < c.x + c.selectedWidth && y >= c.y && y < c.y + c.selectedHeight;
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
    const std::vector<uint8_t> retouched = Retouched(c, before);
    if (retouched.empty()) return false;
    int64_t changed = 0;
    for (int64_t y = 0; y < c.height; ++y) {
        for (int64_t x = 0; x < c.width; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * c.width + x) * c.channels);
            const std::vector<uint8_t>& expected = Selected(c, x, y) ? retouched : before;
            for (int64_t k = 0; k < c.channels; ++k) {
                if (after[at + k] != expected[at + k]) {
                    std::cerr << c.name << ": pixel (" << x << ", " << y << ") byte " << k << " is "
                              << int(after[at + k]) << ", not " << int(expected[at + k])
                              << (Selected(c, x, y) ? " (the library's)" : " (the layer's before)") << "\n";
                    return false;
                }
                changed += after[at + k] != before[at + k];
            }
        }
    }
    if (changed == 0) {
        std::cerr << c.name << ": the retouch changed nothing\n";
        return false;
    }
    std::cout << c.name << ": the layer holds the library's bytes (" << changed << " bytes changed)\n";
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
