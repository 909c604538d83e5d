#include "file_retouch.h"

#include "levels.h"

#include "batch_plan.h"
#include "imaging/picture_format.h"
#include "imaging/workspace.h"
#include "retouch_file.h"

#include <QFile>

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace pyvelumo {
namespace {

// The quality range of JPEG and WebP results, as the command line takes it.
constexpr int kQualityMin = 1;
constexpr int kQualityMax = 100;

std::optional<imaging::Format> CheckedFormat(const py::object& format) {
    if (format.is_none()) return std::nullopt;
    const auto name = format.cast<std::string>();
    if (const auto known = imaging::FormatOfExtension(name)) return known;
    throw py::value_error("format must be png, jpg, tif or webp, got \"" + name + "\"");
}

int CheckedQuality(int quality) {
    if (quality < kQualityMin || quality > kQualityMax) {
        throw py::value_error("quality must be " + std::to_string(kQualityMin) + ".." +
                              std::to_string(kQualityMax) + ", got " + std::to_string(quality));
    }
    return quality;
}

py::dict CheckedSettings(int smooth, int whiten, const std::string& method,
                         const py::object& format, int quality, bool force) {
    CheckedLevel(smooth, "smooth");
    CheckedLevel(whiten, "whiten");
    CheckedMethod(method);
    CheckedFormat(format);
    CheckedQuality(quality);
    return py::dict(py::arg("smooth") = smooth, py::arg("whiten") = whiten,
                    py::arg("method") = method, py::arg("format") = format,
                    py::arg("quality") = quality, py::arg("force") = force);
}

// The settings of a dict that CheckedSettings made, checked again since
// any dict can be handed in.
cli::RetouchSettings RetouchSettingsOf(const py::dict& settings) {
    cli::RetouchSettings retouch;
    retouch.smooth = CheckedLevel(settings["smooth"].cast<int>(), "smooth");
    retouch.whiten = CheckedLevel(settings["whiten"].cast<int>(), "whiten");
    retouch.method = CheckedMethod(settings["method"].cast<std::string>());
    retouch.format = CheckedFormat(settings["format"]).value_or(imaging::Format::Png);
    retouch.quality = CheckedQuality(settings["quality"].cast<int>());
    retouch.replace = settings["force"].cast<bool>();
    return retouch;
}

QString PathOf(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

py::bytes BytesOf(const QString& path) { return py::bytes(QFile::encodeName(path).toStdString()); }

// A planning line "path: why" as the record of that path.
std::string PlanRecord(const QString& line, cli::Outcome outcome) {
    const std::string text = QFile::encodeName(line).toStdString();
    const std::size_t colon = text.find(": ");
    cli::RetouchRecord record;
    record.input = text.substr(0, colon);
    record.outcome = outcome;
    record.reason = colon == std::string::npos ? text : text.substr(colon + 2);
    return cli::ReportLine(record);
}

py::tuple PlanBatch(const std::vector<std::string>& inputs, const std::string& output,
                    bool recursive, const py::dict& settings) {
    if (inputs.empty()) throw py::value_error("no input was given");
    if (output.empty()) throw py::value_error("the output may not be empty");
    cli::Options options;
    for (const std::string& input : inputs) options.inputs << PathOf(input);
    options.output = PathOf(output);
    options.recursive = recursive;
    options.force = RetouchSettingsOf(settings).replace;
    options.format = CheckedFormat(settings["format"]);
    const cli::BatchPlan plan = cli::PlanBatch(options);
    if (!plan.usageError.isEmpty()) throw py::value_error(plan.usageError.toStdString());

    py::list tasks, records;
    for (const cli::Task& task : plan.tasks) {
        tasks.append(py::make_tuple(BytesOf(task.input), BytesOf(task.output)));
    }
    for (const QString& line : plan.failures) records.append(PlanRecord(line, cli::Outcome::Failed));
    for (const QString& line : plan.skipped) records.append(PlanRecord(line, cli::Outcome::Skipped));
    py::dict decided(settings);
    decided["format"] = imaging::ExtensionOf(plan.format);
    return py::make_tuple(tasks, records, decided);
}

std::string RetouchPlanned(const std::string& input, const std::string& output,
                           const py::dict& settings, bool reuseBuffers) {
    const cli::RetouchSettings retouch = RetouchSettingsOf(settings);
    py::gil_scoped_release released;
    if (!reuseBuffers) return cli::ReportLine(cli::RetouchFile(input, output, retouch));
    // A worker thread keeps its buffers from one picture to the next.
    thread_local imaging::Workspace workspace;
    return cli::ReportLine(cli::RetouchFile(input, output, retouch, workspace));
}

std::string FailedRecord(const std::string& input, const std::string& output,
                         const std::string& reason) {
    return cli::ReportLine(cli::RetouchRecord{input, output, cli::Outcome::Failed, reason, 0, 0});
}

}  // namespace

void DefineFileRetouch(py::module_& module) {
    module.attr("QUALITY_DEFAULT") = cli::kDefaultQuality;
    module.def("checked_settings", &CheckedSettings, py::arg("smooth"), py::arg("whiten"),
               py::arg("method"), py::arg("format"), py::arg("quality"), py::arg("force"));
    module.def("plan_batch", &PlanBatch, py::arg("inputs"), py::arg("output"),
               py::arg("recursive"), py::arg("settings"));
    module.def("retouch_planned", &RetouchPlanned, py::arg("input"), py::arg("result"),
               py::arg("settings"), py::arg("reuse_buffers"));
    module.def("failed_record", &FailedRecord, py::arg("input"), py::arg("result"),
               py::arg("reason"));
}

}  // namespace pyvelumo
