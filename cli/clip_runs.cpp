#include "clip_runs.h"

#include "batch/run_plan.h"
#include "file_names.h"

#include <algorithm>
#include <chrono>

namespace cli {

namespace {

batch::RetouchRecord RecordOf(const batch::Task& task, const clips::ClipRecord& clip, double seconds) {
    batch::RetouchRecord record;
    record.input = task.input;
    record.result = task.output;
    record.reason = clip.reason;
    record.megapixels = double(clip.width) * clip.height / 1e6;
    record.seconds = seconds;
    record.inputRead = clip.inputRead;
    record.frames = clip.frames;
    switch (clip.outcome) {
        case clips::ClipOutcome::Retouched: record.outcome = batch::Outcome::Retouched; break;
        case clips::ClipOutcome::AlreadyThere:
            record.outcome = batch::Outcome::Skipped;
            record.reason = "skipped, " + task.output + " exists (--force replaces it)";
            break;
        case clips::ClipOutcome::Failed: record.outcome = batch::Outcome::Failed; break;
    }
    return record;
}

}  // namespace

std::vector<batch::TaskGroup> TakeClipGroups(batch::Plan& plan) {
    const auto pictures = std::stable_partition(plan.groups.begin(), plan.groups.end(),
                                                [](const batch::TaskGroup& group) { return !group.front().clip; });
    std::vector<batch::TaskGroup> clipGroups(std::make_move_iterator(pictures), std::make_move_iterator(plan.groups.end()));
    plan.groups.erase(pictures, plan.groups.end());
    return clipGroups;
}

clips::ClipSettings ClipSettingsOf(const Options& options) {
    clips::ClipSettings settings;
    settings.smooth = options.smooth;
    settings.method = options.method;
    settings.whiten = options.whiten;
    if (!options.videoCodec.isEmpty()) settings.videoCodec = BytesOfName(options.videoCodec);
    if (options.crf != kEncoderCrf) settings.crf = options.crf;
    settings.replace = options.force;
    return settings;
}

std::vector<batch::RetouchRecord> RetouchClipGroup(const batch::TaskGroup& group, const clips::ClipSettings& settings,
                                                   const clips::ClipProgress& progress) {
    return batch::RetouchGroup(group, [&](const batch::Task& task) {
        const auto start = std::chrono::steady_clock::now();
        const clips::ClipRecord clip = clips::RetouchClip(task.input, task.output, settings, progress);
        return RecordOf(task, clip, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
}

}  // namespace cli
