#include "run_batch.h"

#include "batch/run_plan.h"
#include "clip_runs.h"
#include "file_names.h"
#include "progress.h"
#include "report.h"
#include "request.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace cli {

namespace {

QString Summary(int retouched, int failed, int skipped, double seconds) {
    return QStringLiteral("velumo: %1 retouched, %2 failed, %3 skipped in %4 s (%5 pictures/s)")
        .arg(retouched)
        .arg(failed)
        .arg(skipped)
        .arg(seconds, 0, 'f', 1)
        .arg(seconds > 0 ? retouched / seconds : 0.0, 0, 'f', 1);
}

// Counts, tells and reports what became of the pictures.
class Tally {
public:
    Tally(Console& console, Report& report, bool quiet) : console_(console), report_(report), quiet_(quiet) {}

    void Add(const batch::RetouchRecord& record) {
        report_.Write(record);
        const bool failed = record.outcome == batch::Outcome::Failed;
        if (failed) ++failed_;
        if (record.outcome == batch::Outcome::Skipped) ++skipped_;
        if (record.outcome == batch::Outcome::Retouched) ++retouched_;
        if (!record.reason.empty() && (failed || !quiet_)) {
            console_.Line(Shown(record.input) + QStringLiteral(": ") + Shown(record.reason));
        }
    }

    int Failed() const { return failed_; }
    int Retouched() const { return retouched_; }
    int Skipped() const { return skipped_; }

private:
    Console& console_;
    Report& report_;
    bool quiet_;
    int failed_ = 0;
    int retouched_ = 0;
    int skipped_ = 0;
};

ProgressStyle StyleOf(const Options& options) {
    if (options.quiet) return ProgressStyle::None;
    return IsTerminal(stderr) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

// Plans the batch and opens the report; returns why the run cannot start,
// or an empty text.
QString Prepare(const Options& options, batch::Plan& plan, Report& report) {
    QString error;
    const batch::Request request = RequestOf(options, error);
    if (!error.isEmpty()) return error;
    plan = batch::PlanBatch(request);
    if (!plan.usageError.empty()) return QString::fromStdString(plan.usageError);
    if (options.report.isEmpty()) return {};
    const std::string failure = report.Open(BytesOfName(options.report));
    if (failure.empty()) return {};
    return QStringLiteral("cannot write the report %1: %2").arg(Shown(options.report), QString::fromStdString(failure));
}

constexpr const char* kClipsHaveNoFaceMode = "--faces and --face-box take pictures, not video clips";

// The clips, one after the other, each on every core, with their progress
// in frames.
void RetouchClips(const std::vector<batch::TaskGroup>& groups, const Options& options, Console& console,
                  Tally& tally) {
    if (groups.empty()) return;
    // Faces are found in pictures only: a clip is refused rather than
    // retouched everywhere.
    if (options.faces || !options.faceBoxes.empty()) {
        for (const batch::TaskGroup& group : groups) {
            for (const batch::Task& task : group) {
                tally.Add(batch::RecordOf({task.input, task.output, kClipsHaveNoFaceMode}, batch::Outcome::Failed));
            }
        }
        return;
    }
    console.SetUnit(QStringLiteral("frames"));
    const clips::ClipSettings settings = ClipSettingsOf(options);
    for (const batch::TaskGroup& group : groups) {
        QElapsedTimer clock;
        clock.start();
        const auto progress = [&](int64_t done, int64_t total) {
            console.Progress(int(done), int(std::max(done, total)), double(clock.nsecsElapsed()) / 1e9);
        };
        for (const batch::RetouchRecord& record : RetouchClipGroup(group, settings, progress)) tally.Add(record);
        console.Finish();
    }
}

}  // namespace

ExitStatus RunBatch(const Options& options) {
    batch::Plan plan;
    Report report;
    const QString usageError = Prepare(options, plan, report);
    if (!usageError.isEmpty()) {
        std::fputs(qUtf8Printable(UsageMessage(usageError)), stderr);
        return kBadUsage;
    }
    Console console(stderr, StyleOf(options));
    Tally tally(console, report, options.quiet);
    for (const batch::Refusal& failure : plan.failures) tally.Add(batch::RecordOf(failure, batch::Outcome::Failed));
    for (const batch::Refusal& skipped : plan.skipped) tally.Add(batch::RecordOf(skipped, batch::Outcome::Skipped));
    for (const std::string& leftover : batch::RemoveLeftoversOf(plan)) {
        if (options.quiet) continue;
        console.Line(QStringLiteral("velumo: removed %1, left by a run that was stopped").arg(Shown(leftover)));
    }

    const std::vector<batch::TaskGroup> clipGroups = TakeClipGroups(plan);
    const int total = static_cast<int>(plan.groups.size());
    int finished = 0;
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    if (total > 0 || clipGroups.empty()) console.Progress(0, total, 0.0);
    batch::RunPlan(
        plan, options.jobs,
        [&](const std::vector<batch::RetouchRecord>& records) {
            ++finished;
            for (const batch::RetouchRecord& record : records) tally.Add(record);
            console.Progress(finished, total, seconds());
        },
        [&] { console.Progress(finished, total, seconds()); });
    console.Finish();
    RetouchClips(clipGroups, options, console, tally);

    const std::string reportFailure = report.Close();
    if (!reportFailure.empty()) {
        console.Line(QStringLiteral("velumo: %1 %2").arg(QString::fromStdString(reportFailure), Shown(options.report)));
    }
    if (!options.quiet) console.Line(Summary(tally.Retouched(), tally.Failed(), tally.Skipped(), seconds()));
    return tally.Failed() > 0 || !reportFailure.empty() ? kSomeFailed : kAllSucceeded;
}

}  // namespace cli
