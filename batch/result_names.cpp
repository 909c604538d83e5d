#include "batch/result_names.h"

#include "batch/escaped_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace batch {

namespace {

void RefuseNulByte(const std::string& path) {
    if (HoldsNulByte(path)) throw std::invalid_argument(Escaped(path) + ": " + kNulByteReason);
}

}  // namespace

bool HoldsNulByte(const std::string& path) { return path.find('\0') != std::string::npos; }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
    const std::string base = BaseNameOf(name);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

std::string IdentityOf(const std::string& path) {
    RefuseNulByte(path);
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(
        std::filesystem::absolute(FolderOf(path), error), error);
    return (folder / BaseNameOf(path)).string();
}

namespace {

std::string Joined(const std::string& outputFolder, const std::string& name) {
    const bool joined = outputFolder.empty() || outputFolder.back() == '/';
    return joined ? outputFolder + name : outputFolder + '/' + name;
}

}  // namespace

std::string ResultPathOf(const std::string& outputFolder, const std::string& relative, imaging::Format format) {
    RefuseNulByte(outputFolder);
    RefuseNulByte(relative);
    const std::string extension = ExtensionOf(relative);
    const std::string stem =
        extension.empty() ? relative : relative.substr(0, relative.size() - extension.size() - 1);
    return Joined(outputFolder, stem + '.' + imaging::ExtensionOf(format));
}

bool IsClipName(const std::string& name) {
    static constexpr std::array<std::string_view, 9> kContainers{"mp4", "m4v", "mov", "mkv", "webm",
                                                                 "avi", "ts",  "mts", "m2ts"};
    std::string extension = ExtensionOf(name);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kContainers.begin(), kContainers.end(), extension) != kContainers.end();
}

std::string ClipResultPathOf(const std::string& outputFolder, const std::string& relative) {
    RefuseNulByte(outputFolder);
    RefuseNulByte(relative);
    return Joined(outputFolder, relative);
}

}  // namespace batch
