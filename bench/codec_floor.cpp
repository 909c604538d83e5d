// The floor under velumo's throughput: every picture of a folder read,
// decoded, encoded and written exactly as velumo does, with the same workers
// and reused buffers, but not retouched.
//
// Usage: velumo_codec_floor JOBS png|jpg|tif|webp INPUT_FOLDER OUTPUT_FOLDER
#include "batch/worker_pool.h"
#include "imaging/file_io.h"
#include "imaging/picture_io.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns the reason of the first step that fails, or an empty text when the picture was written.
// The encoded bytes pass from encoder to writer in the workspace.
std::string CopyWithoutRetouch(const std::string& input, const std::string& output, imaging::Format format,
                               imaging::Workspace& workspace) {
    imaging::Picture picture;
    const imaging::ReadNotes read = imaging::ReadPictureFile(input, workspace, picture);
    if (!read.failure.empty()) return read.failure;
    const std::string failure = imaging::EncodePicture(picture, format, {}, workspace);
    if (!failure.empty()) return failure;
    return imaging::WriteFileSafely(output, workspace.encoded, true).reason;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fputs("usage: velumo_codec_floor JOBS png|jpg|tif|webp INPUT_FOLDER OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const int jobs = std::atoi(argv[1]);
    const std::optional<imaging::Format> format = imaging::FormatOfExtension(argv[2]);
    if (jobs < 1 || !format) return 2;
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(argv[3])) inputs.push_back(entry.path().string());
    std::filesystem::create_directories(argv[4]);
    const std::string outputFolder = argv[4];
    int failed = 0;
    batch::RunOnWorkers(
        inputs.size(), jobs,
        [&](std::size_t i) {
            thread_local imaging::Workspace workspace;
            const std::string name = std::filesystem::path(inputs[i]).stem().string() + '.' + argv[2];
            const std::string failure = CopyWithoutRetouch(inputs[i], outputFolder + '/' + name, *format, workspace);
            if (!failure.empty()) throw std::runtime_error(inputs[i] + ": " + failure);
        },
        [&](std::size_t, const std::string& error) {
            if (error.empty()) return;
            ++failed;
            std::fprintf(stderr, "%s\n", error.c_str());
        },
        [] {}, std::chrono::milliseconds(250));
    return failed == 0 ? 0 : 1;
}
