#include "request.h"

#include "file_names.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace cli {

namespace {

// Everything that names an input: the arguments and the --files-from list.
std::vector<std::string> InputPaths(const Options& options, QString& usageError) {
    std::vector<std::string> paths;
    for (const QString& input : options.inputs) paths.push_back(BytesOfName(input));
    if (options.filesFrom.isEmpty()) return paths;
    const std::string list = BytesOfName(options.filesFrom);
    std::string content;
    if (list == "-") {
        content.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream file(list, std::ios::binary);
        if (!file) {
            usageError = QStringLiteral("cannot read the list %1").arg(Shown(options.filesFrom));
            return {};
        }
        content.assign(std::istreambuf_iterator<char>(file), {});
    }
    for (std::string& path : SplitPathList(content, options.nulSeparated)) paths.push_back(std::move(path));
    return paths;
}

}  // namespace

batch::Request RequestOf(const Options& options, QString& usageError) {
    batch::Request request;
    request.inputs = InputPaths(options, usageError);
    request.output = BytesOfName(options.output);
    request.base = BytesOfName(options.base);
    request.shard = options.shard;
    request.recursive = options.recursive;
    request.settings.smooth = options.smooth;
    request.settings.method = options.method;
    request.settings.whiten = options.whiten;
    request.settings.format = options.format;
    request.settings.quality = options.quality;
    request.settings.pngCompression = options.pngCompression;
    request.settings.force = options.force;
    request.settings.faces = options.faces || !options.faceBoxes.empty();
    if (!options.faceBoxes.empty()) request.settings.faceBoxes = options.faceBoxes;
    return request;
}

std::vector<std::string> SplitPathList(const std::string& list, bool nulSeparated) {
    std::vector<std::string> paths;
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos) end = list.size();
        std::string path = list.substr(start, end - start);
        if (!nulSeparated && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

}  // namespace cli
