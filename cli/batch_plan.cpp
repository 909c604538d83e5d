#include "batch_plan.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {

// The extensions of the formats that can be read, for picking pictures out
// of folders; files named on the command line are read whatever their name.
const QSet<QString>& PictureExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> found;
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            found.insert(QString::fromLatin1(format).toLower());
        }
        return found;
    }();
    return extensions;
}

bool IsPictureName(const QFileInfo& file) {
    return PictureExtensions().contains(file.suffix().toLower());
}

QString Shown(const QString& path) { return QDir::toNativeSeparators(path); }

// One result per input file inside the output folder: the relative name
// with the result's extension.
QString ResultIn(const QDir& output, const QString& relativeName, const QString& extension) {
    const QFileInfo relative(relativeName);
    const QString folder = relative.path() == QLatin1String(".") ? QString() : relative.path() + '/';
    return output.filePath(folder + relative.completeBaseName() + extension);
}

// An input folder's pictures as (input, relative name) pairs, leaving out
// the output folder when it lies inside.
std::vector<std::pair<QString, QString>> PicturesIn(const QString& folder, bool recursive,
                                                    QString outputCanonical) {
    std::vector<std::pair<QString, QString>> pictures;
    const QDir root(QFileInfo(folder).absoluteFilePath());
    if (outputCanonical == QFileInfo(folder).canonicalFilePath()) outputCanonical.clear();
    QDirIterator entries(folder, QDir::Files | QDir::NoDotAndDotDot,
                         recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (entries.hasNext()) {
        const QFileInfo file(entries.next());
        if (!IsPictureName(file)) continue;
        if (!outputCanonical.isEmpty() &&
            file.canonicalFilePath().startsWith(outputCanonical + '/')) {
            continue;
        }
        pictures.emplace_back(file.filePath(), root.relativeFilePath(file.absoluteFilePath()));
    }
    return pictures;
}

// A path compared as the file system names it: canonical when it exists.
QString Identity(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}

bool IsSingleResultFile(const Options& options) {
    return options.inputs.size() == 1 && QFileInfo(options.inputs.first()).isFile() &&
           !QFileInfo(options.output).isDir() && !options.output.endsWith('/') &&
           !options.output.endsWith(QDir::separator());
}

// Drops the tasks that would overwrite an input or repeat a result, and
// those whose result exists when replacing was not asked for.
void Refuse(BatchPlan& plan, const QSet<QString>& inputs, bool force) {
    std::vector<Task> kept;
    QHash<QString, QString> firstInputOfResult;
    for (Task& task : plan.tasks) {
        const QString result = Identity(task.output);
        if (inputs.contains(result)) {
            plan.failures << QStringLiteral("%1: its result %2 would overwrite an input")
                                 .arg(Shown(task.input), Shown(task.output));
        } else if (firstInputOfResult.contains(result)) {
            plan.failures << QStringLiteral("%1: its result %2 is already the result of %3")
                                 .arg(Shown(task.input), Shown(task.output),
                                      Shown(firstInputOfResult[result]));
        } else if (!force && QFileInfo::exists(task.output)) {
            firstInputOfResult.insert(result, task.input);
            plan.skipped << QStringLiteral("%1: skipped, %2 exists (--force replaces it)")
                                .arg(Shown(task.input), Shown(task.output));
        } else {
            firstInputOfResult.insert(result, task.input);
            kept.push_back(std::move(task));
        }
    }
    plan.tasks = std::move(kept);
}

}  // namespace

QString ResultExtension(ResultFormat format) {
    return format == ResultFormat::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
}

ResultFormat ChosenFormat(const Options& options, bool singleResultFile) {
    if (options.format) return *options.format;
    const QString suffix = QFileInfo(options.output).suffix().toLower();
    const bool jpegName = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    return singleResultFile && jpegName ? ResultFormat::Jpeg : ResultFormat::Png;
}

BatchPlan PlanBatch(const Options& options) {
    BatchPlan plan;
    const bool singleFile = IsSingleResultFile(options);
    plan.format = ChosenFormat(options, singleFile);
    if (singleFile) {
        plan.tasks.push_back(Task{options.inputs.first(), options.output});
        Refuse(plan, {Identity(options.inputs.first())}, options.force);
        return plan;
    }
    if (QFileInfo(options.output).exists() && !QFileInfo(options.output).isDir()) {
        plan.usageError =
            QStringLiteral("the output %1 is a file, but these inputs need a folder")
                .arg(Shown(options.output));
        return plan;
    }
    const QDir output(options.output);
    const QString extension = ResultExtension(plan.format);
    const QString outputCanonical = QFileInfo(options.output).canonicalFilePath();
    QSet<QString> inputs;
    for (const QString& input : options.inputs) {
        const QFileInfo info(input);
        // A picture named twice, or again through its folder, is planned once.
        const auto add = [&](const QString& file, const QString& relative) {
            const QString identity = Identity(file);
            if (inputs.contains(identity)) return;
            inputs.insert(identity);
            plan.tasks.push_back(Task{file, ResultIn(output, relative, extension)});
        };
        if (info.isDir()) {
            for (const auto& [file, relative] : PicturesIn(input, options.recursive, outputCanonical)) {
                add(file, relative);
            }
        } else if (info.exists()) {
            add(input, info.fileName());
        } else {
            plan.failures << QStringLiteral("%1: no such file or folder").arg(Shown(input));
        }
    }
    std::stable_sort(plan.tasks.begin(), plan.tasks.end(),
                     [](const Task& a, const Task& b) { return a.input < b.input; });
    Refuse(plan, inputs, options.force);
    return plan;
}

}  // namespace cli
