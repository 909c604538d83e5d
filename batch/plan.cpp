#include "batch/plan.h"

#include "batch/escaped_text.h"
#include "batch/result_names.h"
#include "batch/retouch_file.h"
#include "imaging/file_io.h"
#include "imaging/metadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace batch {

namespace fs = std::filesystem;

namespace {

// The formats that can be read are those that can be written, so their
// extensions pick pictures out of folders; files named by themselves are
// read whatever their name.
bool IsPictureName(const std::string& name) {
    return imaging::FormatOfExtension(ExtensionOf(name)).has_value();
}

enum class Kind { Missing, File, Folder, Other };

Kind KindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Kind::Missing;
    if (S_ISDIR(status.st_mode)) return Kind::Folder;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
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
        if (!entry.is_regular_file(error) || !(IsPictureName(path) || IsClipName(path))) return;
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

bool IsSingleResultFile(const Request& request) {
    const std::string& output = request.output;
    return request.inputs.size() == 1 && KindOf(request.inputs.front()) == Kind::File &&
           KindOf(output) != Kind::Folder && output.back() != '/' && request.base.empty();
}

// The format of a single result file, from its extension; bad usage when
// the extension names none or another than --format.
std::string ChooseSingleFileFormat(const Request& request, Plan& plan) {
    const std::optional<imaging::Format> named = imaging::FormatOfExtension(ExtensionOf(request.output));
    if (!named) {
        return "the result " + Escaped(request.output) +
               " has no picture extension (png, jpg, jpeg, tif, tiff, webp); end the output with / for a folder";
    }
    const std::optional<imaging::Format>& asked = request.settings.format;
    if (asked && *asked != *named) {
        return "the result " + Escaped(request.output) + " contradicts --format " +
               imaging::ExtensionOf(*asked);
    }
    plan.settings.format = *named;
    return {};
}

// A single clip's result is a clip: bad usage when its extension names no
// video container, or when --format asks for a picture.
std::string ChooseClipContainer(const Request& request) {
    if (!IsClipName(request.output)) {
        return "the result " + Escaped(request.output) + " of the clip " + Escaped(request.inputs.front()) +
               " has no video extension (mp4, m4v, mov, mkv, webm, avi, ts, mts, m2ts)";
    }
    if (request.settings.format) {
        return "the result " + Escaped(request.output) + " is a clip, which --format " +
               imaging::ExtensionOf(*request.settings.format) + " does not apply to";
    }
    return {};
}

// Which result name each input gets: below the output folder, mirroring
// the path below --base, or below the folder it was found in, or its own
// name for a file named by itself.
class Collector {
public:
    Collector(const Request& request, Plan& plan)
        : request_(request), plan_(plan),
          outputIdentity_(KindOf(request.output) == Kind::Folder ? CanonicalFolder(request.output) : "") {}

    void Add(const std::string& path) {
        switch (KindOf(path)) {
            case Kind::Missing: Fail(path, "no such file or folder"); return;
            case Kind::Other: Fail(path, "not a regular file"); return;
            case Kind::File: Take(path, Base().empty() ? BaseNameOf(path) : BelowBase(path, Base())); return;
            case Kind::Folder: break;
        }
        const std::vector<Found> pictures = PicturesIn(path, request_.recursive, outputIdentity_);
        if (pictures.empty()) Fail(path, NoPicturesReason(path));
        for (const Found& found : pictures) Take(found.input, Base().empty() ? found.relative : BelowBase(found.input, Base()));
    }

    std::vector<Task>& Tasks() { return tasks_; }
    std::set<std::string>& InputIdentities() { return inputs_; }

private:
    const std::string& Base() const { return request_.base; }

    void Fail(const std::string& input, const std::string& reason) { plan_.failures.push_back({input, {}, reason}); }

    // Why a folder gave no pictures; pointing at --recursive when only its
    // subfolders hold some.
    std::string NoPicturesReason(const std::string& folder) const {
        if (!request_.recursive && !PicturesIn(folder, true, outputIdentity_).empty()) {
            return "no pictures in this folder, only in its subfolders: add --recursive (-r) to take them";
        }
        return "no pictures in this folder";
    }

    void Take(const std::string& input, const std::string& relative) {
        if (relative.empty()) {
            Fail(input, "not below the --base folder " + Base());
            return;
        }
        // A picture named twice, or again through its folder, is planned once.
        if (!inputs_.insert(IdentityOf(input)).second) return;
        if (IsClipName(input)) {
            tasks_.push_back({input, ClipResultPathOf(request_.output, relative), true});
            return;
        }
        tasks_.push_back({input, ResultPathOf(request_.output, relative, *plan_.settings.format)});
    }

    const Request& request_;
    Plan& plan_;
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
        // A clip's result has the clip's own name, so it is never another
        // input's result.
        if (task.clip || results.count(identity) == 0 || !IsEarlierResult(task.input)) return false;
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
void GroupAndRefuse(Plan& plan, std::vector<Task>& tasks, const std::set<std::string>& inputs,
                    const Request& request) {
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
        if (request.shard && index % request.shard->count != std::size_t(request.shard->index)) continue;
        auto& [identity, group] = groups[index];
        const Task& first = group.front();
        bool exists = false;
        const std::string obstacle = Obstacle(first.output, exists);
        std::string refusal = inputs.count(identity) > 0 ? "its result " + first.output + " would overwrite an input" : obstacle;
        if (!refusal.empty()) {
            for (const Task& task : group) plan.failures.push_back({task.input, task.output, refusal});
        } else if (exists && !request.settings.force) {
            for (const Task& task : group) {
                plan.skipped.push_back({task.input, task.output, "skipped, " + task.output + " exists (--force replaces it)"});
            }
        } else {
            plan.groups.push_back(std::move(group));
        }
    }
}

// What is wrong with the request's output and base folder, or empty.
std::string UsageErrorOfFolders(const Request& request) {
    if (request.output.empty()) return "the output may not be empty";
    if (HoldsNulByte(request.output)) return "the output " + Escaped(request.output) + ": " + kNulByteReason;
    if (HoldsNulByte(request.base)) return "the --base folder " + Escaped(request.base) + ": " + kNulByteReason;
    return {};
}

// The request without the inputs that hold a NUL byte, which are refused.
Request WithoutNulBytes(const Request& request, Plan& plan) {
    Request usable = request;
    std::erase_if(usable.inputs, [&](const std::string& input) {
        if (!HoldsNulByte(input)) return false;
        plan.failures.push_back({input, {}, kNulByteReason});
        return true;
    });
    return usable;
}

}  // namespace

Plan PlanBatch(const Request& asked) {
    Plan plan;
    plan.settings = asked.settings;
    plan.settings.format = asked.settings.format.value_or(imaging::Format::Png);
    plan.usageError = UsageErrorOfFolders(asked);
    if (!plan.usageError.empty()) return plan;
    const Request request = WithoutNulBytes(asked, plan);
    // Every input refused: there is nothing left to plan. Otherwise the
    // inputs as asked decide whether the output is a file or a folder.
    if (request.inputs.empty() && !asked.inputs.empty()) return plan;
    if (IsSingleResultFile(asked) && (IsClipName(request.output) || IsClipName(request.inputs.front()))) {
        plan.usageError = ChooseClipContainer(request);
        if (!plan.usageError.empty()) return plan;
        std::vector<Task> tasks{{request.inputs.front(), request.output, true}};
        GroupAndRefuse(plan, tasks, {IdentityOf(request.inputs.front())}, request);
        return plan;
    }
    if (IsSingleResultFile(asked)) {
        plan.usageError = ChooseSingleFileFormat(request, plan);
        if (!plan.usageError.empty()) return plan;
        std::vector<Task> tasks{{request.inputs.front(), request.output}};
        GroupAndRefuse(plan, tasks, {IdentityOf(request.inputs.front())}, request);
        return plan;
    }
    if (KindOf(request.output) == Kind::File || KindOf(request.output) == Kind::Other) {
        plan.usageError = "the output " + Escaped(request.output) + " is a file, but these inputs need a folder";
        return plan;
    }
    Collector collector(request, plan);
    for (const std::string& input : request.inputs) collector.Add(input);
    DropEarlierResults(collector.Tasks(), collector.InputIdentities());
    GroupAndRefuse(plan, collector.Tasks(), collector.InputIdentities(), request);
    return plan;
}

}  // namespace batch
