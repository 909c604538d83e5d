#include "run_batch.h"

#include "batch_plan.h"
#include "progress.h"
#include "retouch_file.h"
#include "worker_pool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <thread>

namespace cli {

namespace {

int WorkerCount(const Options& options) {
    if (options.jobs > 0) return options.jobs;
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1U));
}

QString Summary(int retouched, int failed, int skipped, double seconds) {
    return QStringLiteral("velumo: %1 retouched, %2 failed, %3 skipped in %4 s (%5 pictures/s)")
        .arg(retouched)
        .arg(failed)
        .arg(skipped)
        .arg(seconds, 0, 'f', 1)
        .arg(seconds > 0 ? retouched / seconds : 0.0, 0, 'f', 1);
}

}  // namespace

ExitStatus RunBatch(const Options& options) {
    const BatchPlan plan = PlanBatch(options);
    if (!plan.usageError.isEmpty()) {
        std::fputs(qUtf8Printable(UsageMessage(plan.usageError)), stderr);
        return kBadUsage;
    }
    Console console(stderr, !options.quiet && IsTerminal(stderr));
    for (const QString& failure : plan.failures) console.Line(failure);
    if (!options.quiet) {
        for (const QString& skipped : plan.skipped) console.Line(skipped);
    }

    RetouchSettings settings;
    settings.smooth = options.smooth;
    settings.method = options.method;
    settings.whiten = options.whiten;
    settings.format = plan.format;
    settings.quality = options.quality;
    settings.replace = options.force;
    const int total = static_cast<int>(plan.tasks.size());
    int finished = 0;
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    console.Progress(0, total, 0.0);
    RunOnWorkers(
        plan.tasks.size(), WorkerCount(options),
        [&](std::size_t i) {
            const RetouchRecord record = RetouchFile(QFile::encodeName(plan.tasks[i].input).toStdString(),
                                                     QFile::encodeName(plan.tasks[i].output).toStdString(), settings);
            return record.outcome == Outcome::Failed ? QString::fromStdString(record.reason) : QString();
        },
        [&](std::size_t i, const QString& failure) {
            ++finished;
            if (!failure.isEmpty()) {
                ++failed;
                console.Line(QDir::toNativeSeparators(plan.tasks[i].input) + QStringLiteral(": ") +
                             failure);
            }
            console.Progress(finished, total, seconds());
        },
        [&] { console.Progress(finished, total, seconds()); }, std::chrono::milliseconds(250));
    console.Finish();

    const int failures = failed + static_cast<int>(plan.failures.size());
    if (!options.quiet) {
        console.Line(Summary(total - failed, failures, static_cast<int>(plan.skipped.size()),
                             seconds()));
    }
    return failures > 0 ? kSomeFailed : kAllSucceeded;
}

}  // namespace cli
