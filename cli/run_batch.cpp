#include "run_batch.h"

#include "batch_plan.h"
#include "cpu_count.h"
#include "fast/band_pool.h"
#include "file_names.h"
#include "imaging/workspace.h"
#include "progress.h"
#include "report.h"
#include "retouch_file.h"
#include "worker_pool.h"

#include <QElapsedTimer>

#include <vector>

namespace cli {

namespace {

int WorkerCount(const Options& options) { return options.jobs > 0 ? options.jobs : UsableCpus(); }

QString Summary(int retouched, int failed, int skipped, double seconds) {
    return QStringLiteral("velumo: %1 retouched, %2 failed, %3 skipped in %4 s (%5 pictures/s)")
        .arg(retouched)
        .arg(failed)
        .arg(skipped)
        .arg(seconds, 0, 'f', 1)
        .arg(seconds > 0 ? retouched / seconds : 0.0, 0, 'f', 1);
}

RetouchSettings SettingsOf(const Options& options, imaging::Format format) {
    RetouchSettings settings;
    settings.smooth = options.smooth;
    settings.method = options.method;
    settings.whiten = options.whiten;
    settings.format = format;
    settings.quality = options.quality;
    settings.pngCompression = options.pngCompression;
    settings.replace = options.force;
    return settings;
}

RetouchRecord RecordOf(const Refusal& refusal, Outcome outcome) {
    RetouchRecord record;
    record.input = refusal.input;
    record.result = refusal.output;
    record.outcome = outcome;
    record.reason = refusal.reason;
    return record;
}

// The inputs of one result, tried in order until one reads as a picture;
// that one gets the result and the others are refused.
std::vector<RetouchRecord> RetouchGroup(const TaskGroup& group, const RetouchSettings& settings,
                                        imaging::Workspace& workspace) {
    std::vector<RetouchRecord> records;
    std::string owner;
    for (const Task& task : group) {
        if (!owner.empty()) {
            const std::string reason = "its result " + task.output + " is already the result of " + owner;
            records.push_back(RecordOf({task.input, task.output, reason}, Outcome::Failed));
            continue;
        }
        records.push_back(RetouchFile(task.input, task.output, settings, workspace));
        if (records.back().inputRead) owner = task.input;
    }
    return records;
}

// Counts, tells and reports what became of the pictures.
class Tally {
public:
    Tally(Console& console, Report& report, bool quiet) : console_(console), report_(report), quiet_(quiet) {}

    void Add(const RetouchRecord& record) {
        report_.Write(record);
        const bool failed = record.outcome == Outcome::Failed;
        if (failed) ++failed_;
        if (record.outcome == Outcome::Skipped) ++skipped_;
        if (record.outcome == Outcome::Retouched) ++retouched_;
        if (!record.reason.empty() && (failed || !quiet_)) {
            console_.Line(NameFromBytes(record.input + ": " + record.reason));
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

}  // namespace

ExitStatus RunBatch(const Options& options) {
    const BatchPlan plan = PlanBatch(options);
    Report report;
    QString usageError = plan.usageError;
    if (usageError.isEmpty() && !options.report.isEmpty()) {
        const std::string failure = report.Open(BytesOfName(options.report));
        if (!failure.empty()) usageError = QStringLiteral("cannot write the report %1: %2").arg(options.report, QString::fromStdString(failure));
    }
    if (!usageError.isEmpty()) {
        std::fputs(BytesOfName(UsageMessage(usageError)).c_str(), stderr);
        return kBadUsage;
    }
    Console console(stderr, StyleOf(options));
    Tally tally(console, report, options.quiet);
    for (const Refusal& failure : plan.failures) tally.Add(RecordOf(failure, Outcome::Failed));
    for (const Refusal& skipped : plan.skipped) tally.Add(RecordOf(skipped, Outcome::Skipped));

    // One thread per worker. A worker counts as busy for its whole picture,
    // so the pool's threads share a picture's rows only while fewer pictures
    // are in progress than there are workers: at the end of a batch, or for
    // a batch smaller than the workers.
    velumo::BandPool threads(WorkerCount(options));
    RetouchSettings settings = SettingsOf(options, plan.format);
    settings.threads = &threads;
    const int total = static_cast<int>(plan.groups.size());
    int finished = 0;
    std::vector<std::vector<RetouchRecord>> records(plan.groups.size());
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    console.Progress(0, total, 0.0);
    RunOnWorkers(
        plan.groups.size(), WorkerCount(options),
        [&](std::size_t i) {
            thread_local imaging::Workspace workspace;
            const velumo::BandPool::Busy busy(threads);
            records[i] = RetouchGroup(plan.groups[i], settings, workspace);
        },
        [&](std::size_t i, const std::string& error) {
            ++finished;
            if (!error.empty()) {
                records[i].clear();
                for (const Task& task : plan.groups[i]) records[i].push_back(RecordOf({task.input, task.output, error}, Outcome::Failed));
            }
            for (const RetouchRecord& record : records[i]) tally.Add(record);
            console.Progress(finished, total, seconds());
        },
        [&] { console.Progress(finished, total, seconds()); }, std::chrono::milliseconds(250));
    console.Finish();

    const std::string reportFailure = report.Close();
    if (!reportFailure.empty()) console.Line(QStringLiteral("velumo: ") + NameFromBytes(reportFailure + " " + BytesOfName(options.report)));
    if (!options.quiet) console.Line(Summary(tally.Retouched(), tally.Failed(), tally.Skipped(), seconds()));
    return tally.Failed() > 0 || !reportFailure.empty() ? kSomeFailed : kAllSucceeded;
}

}  // namespace cli
