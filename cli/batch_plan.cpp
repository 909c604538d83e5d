#include "batch_plan.h"

#include "file_names.h"
#include "imaging/file_io.h"
#include "imaging/metadata.h"
#include "retouch_file.h"

#include <QImageReader>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

namespace cli {

namespace fs = std::filesystem;

namespace {

// The extensions of the formats that can be read, for picking pictures out
// of folders; files named on the command line are read whatever their name.
bool IsPictureName(const std::string& name) {
    static const std::set<std::string> extensions = [] {
        std::set<std::string> found{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            found.insert(format.toLower().toStdString());
        }
        return found;
    }();
    std::string extension = ExtensionOf(name);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extensions.count(extension) > 0;
}

enum class Kind { Missing, File, Folder, Other };

Kind KindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Kind::Missing;
    if (S_ISDIR(status.st_mode)) return Kind::Folder;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

// The name of the result of a relative input name: its extension replaced.
std::string ResultName(const std::string& relative, imaging::Format format) {
    const std::string extension = ExtensionOf(relative);
    const std::string stem =
        extension.empty() ? relative : relative.substr(0, relative.size() - extension.size() - 1);
    return stem + '.' + imaging::ExtensionOf(format);
}

std::string Joined(const std::string& folder, const std::string& relative) {
    return folder.empty() || folder.back() == '/' ? folder + relative : folder + '/' + relative;
}

// A path without "." parts and doubled slashes, absolute.
std::string Normal(const std::string& path) {
    std::error_code error;
    return fs::absolute(fs::path(path), error).lexically_normal().string();
}

// input relative to base, or empty when it does not lie below it.
std::string BelowBase(const std::string& input, const std::string& base) {
    const fs::path relative = fs::path(Normal(input)).lexically_relative(Normal(base));
    const std::string text = relative.string();
    return text.empty() || text == "." || text.rfind("..", 0) == 0 ? std::string() : text;
}

// A folder as the file system knows it, links resolved.
std::string CanonicalFolder(const std::string& folder) {
    std::error_code error;
    return fs::weakly_canonical(fs::absolute(folder, error), error).string();
}

struct Found {
    std::string input;
    std::string relative;
};

// The pictures of one folder as (input, relative name) pairs, leaving out
// the output folder when it lies inside.
std::vector<Found> PicturesIn(const std::string& folder, bool recursive, std::string outputIdentity) {
    std::vector<Found> pictures;
    if (outputIdentity == CanonicalFolder(folder)) outputIdentity.clear();
    std::error_code error;
    const auto visit = [&](const fs::directory_entry& entry) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file(error) || !IsPictureName(path)) return;
        const std::string identity = IdentityOf(path);
        if (!outputIdentity.empty() && identity.rfind(outputIdentity + '/', 0) == 0) return;
        pictures.push_back({path, fs::path(path).lexically_relative(folder).string()});
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            visit(*it);
        }
    } else {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) visit(*it);
    }
    return pictures;
}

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
            usageError = QStringLiteral("cannot read the list %1").arg(options.filesFrom);
            return {};
        }
        content.assign(std::istreambuf_iterator<char>(file), {});
    }
    for (std::string& path : SplitPathList(content, options.nulSeparated)) paths.push_back(std::move(path));
    return paths;
}

bool IsSingleResultFile(const Options& options, const std::vector<std::string>& inputs) {
    const std::string output = BytesOfName(options.output);
    return inputs.size() == 1 && KindOf(inputs.front()) == Kind::File && KindOf(output) != Kind::Folder &&
           output.back() != '/';
}

// The format of a single result file, from its extension; bad usage when
// the extension names none or another than --format.
QString ChooseSingleFileFormat(const Options& options, BatchPlan& plan) {
    const std::string extension = ExtensionOf(BytesOfName(options.output));
    const std::optional<imaging::Format> named = imaging::FormatOfExtension(extension);
    if (!named) {
        return QStringLiteral("the result %1 has no picture extension (png, jpg, jpeg, tif, tiff, webp); "
                              "end the output with / for a folder")
            .arg(options.output);
    }
    if (options.format && *options.format != *named) {
        return QStringLiteral("the result %1 contradicts --format %2")
            .arg(options.output, QLatin1String(imaging::ExtensionOf(*options.format)));
    }
    plan.format = *named;
    return {};
}

// Which result name each input gets: below the output folder, mirroring
// the path below --base, or below the folder it was found in, or its own
// name for a file named by itself.
class Collector {
public:
    Collector(const Options& options, BatchPlan& plan)
        : options_(options), plan_(plan), output_(BytesOfName(options.output)),
          base_(BytesOfName(options.base)), outputIdentity_(KindOf(output_) == Kind::Folder ? CanonicalFolder(output_) : "") {}

    void Add(const std::string& path) {
        switch (KindOf(path)) {
            case Kind::Missing: Fail(path, "no such file or folder"); return;
            case Kind::Other: Fail(path, "not a regular file"); return;
            case Kind::File: Take(path, base_.empty() ? BaseNameOf(path) : BelowBase(path, base_)); return;
            case Kind::Folder: break;
        }
        const std::vector<Found> pictures = PicturesIn(path, options_.recursive, outputIdentity_);
        if (pictures.empty()) Fail(path, "no pictures in this folder");
        for (const Found& found : pictures) Take(found.input, base_.empty() ? found.relative : BelowBase(found.input, base_));
    }

    std::vector<Task>& Tasks() { return tasks_; }
    std::set<std::string>& InputIdentities() { return inputs_; }

private:
    void Fail(const std::string& input, const std::string& reason) { plan_.failures.push_back({input, {}, reason}); }

    void Take(const std::string& input, const std::string& relative) {
        if (relative.empty()) {
            Fail(input, "not below the --base folder " + base_);
            return;
        }
        // A picture named twice, or again through its folder, is planned once.
        if (!inputs_.insert(IdentityOf(input)).second) return;
        tasks_.push_back({input, Joined(output_, ResultName(relative, plan_.format))});
    }

    const Options& options_;
    BatchPlan& plan_;
    std::string output_;
    std::string base_;
    std::string outputIdentity_;
    std::vector<Task> tasks_;
    std::set<std::string> inputs_;
};

bool IsEarlierResult(const std::string& path) {
    std::vector<uint8_t> bytes;
    return imaging::ReadRegularFile(path, bytes).empty() && imaging::WasProcessedBy(bytes, kResultMaker);
}

// Results of an earlier run into the same folder are not pictures to
// retouch: an input is left out when it is the result of another input and
// says that velumo made it.
void DropEarlierResults(std::vector<Task>& tasks, std::set<std::string>& inputs) {
    std::set<std::string> results;
    for (const Task& task : tasks) results.insert(IdentityOf(task.output));
    std::erase_if(tasks, [&](const Task& task) {
        const std::string identity = IdentityOf(task.input);
        if (results.count(identity) == 0 || !IsEarlierResult(task.input)) return false;
        inputs.erase(identity);
        return true;
    });
}

// What is at a result path when it is not nothing and not a regular file.
std::string Obstacle(const std::string& path, bool& exists) {
    struct stat status {};
    exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists || S_ISREG(status.st_mode)) return {};
    if (S_ISLNK(status.st_mode)) return "its result " + path + " is a symbolic link; nothing is written through it";
    return "its result " + path + " is not a regular file";
}

// Groups the tasks by the identity of their result, keeps this shard's
// groups, and refuses what may not be written.
void GroupAndRefuse(BatchPlan& plan, std::vector<Task>& tasks, const std::set<std::string>& inputs,
                    const Options& options) {
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.input < b.input; });
    std::map<std::string, std::size_t> groupOfResult;
    std::vector<std::pair<std::string, TaskGroup>> groups;
    for (Task& task : tasks) {
        const std::string identity = IdentityOf(task.output);
        const auto [at, added] = groupOfResult.emplace(identity, groups.size());
        if (added) groups.emplace_back(identity, TaskGroup{});
        groups[at->second].second.push_back(std::move(task));
    }
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (options.shard && index % options.shard->count != std::size_t(options.shard->index)) continue;
        auto& [identity, group] = groups[index];
        const Task& first = group.front();
        bool exists = false;
        const std::string obstacle = Obstacle(first.output, exists);
        std::string refusal = inputs.count(identity) > 0 ? "its result " + first.output + " would overwrite an input" : obstacle;
        if (!refusal.empty()) {
            for (const Task& task : group) plan.failures.push_back({task.input, task.output, refusal});
        } else if (exists && !options.force) {
            for (const Task& task : group) {
                plan.skipped.push_back({task.input, task.output, "skipped, " + task.output + " exists (--force replaces it)"});
            }
        } else {
            plan.groups.push_back(std::move(group));
        }
    }
}

}  // namespace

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

BatchPlan PlanBatch(const Options& options) {
    BatchPlan plan;
    plan.format = options.format.value_or(imaging::Format::Png);
    std::vector<std::string> inputs = InputPaths(options, plan.usageError);
    if (!plan.usageError.isEmpty()) return plan;
    const std::string output = BytesOfName(options.output);
    if (IsSingleResultFile(options, inputs) && options.base.isEmpty()) {
        plan.usageError = ChooseSingleFileFormat(options, plan);
        if (!plan.usageError.isEmpty()) return plan;
        std::vector<Task> tasks{{inputs.front(), output}};
        GroupAndRefuse(plan, tasks, {IdentityOf(inputs.front())}, options);
        return plan;
    }
    if (KindOf(output) == Kind::File || KindOf(output) == Kind::Other) {
        plan.usageError = QStringLiteral("the output %1 is a file, but these inputs need a folder").arg(options.output);
        return plan;
    }
    Collector collector(options, plan);
    for (const std::string& input : inputs) collector.Add(input);
    DropEarlierResults(collector.Tasks(), collector.InputIdentities());
    GroupAndRefuse(plan, collector.Tasks(), collector.InputIdentities(), options);
    return plan;
}

}  // namespace cli
