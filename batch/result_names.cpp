#include "batch/result_names.h"

#include "batch/escaped_text.h"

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

std::string ResultPathOf(const std::string& outputFolder, const std::string& relative, imaging::Format format) {
    RefuseNulByte(outputFolder);
    RefuseNulByte(relative);
    const std::string extension = ExtensionOf(relative);
    const std::string stem =
        extension.empty() ? relative : relative.substr(0, relative.size() - extension.size() - 1);
    const std::string name = stem + '.' + imaging::ExtensionOf(format);
    const bool joined = outputFolder.empty() || outputFolder.back() == '/';
    return joined ? outputFolder + name : outputFolder + '/' + name;
}

}  // namespace batch
