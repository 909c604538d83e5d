/*
 * Checks the settings of a batch, plans which input gives which result, and retouches one planned
 * group at a time, with the outcome of each input told as a report line. A caller takes a settings
 * dict from CheckedSettings to PlanBatch, then hands the dict that PlanBatch returns, its format
 * now decided, to RetouchPlanned with each group. Both later steps read the dict through
 * RetouchSettingsOf, which checks it again. Inputs refused while planning or within a group go
 * through RefusalLine, so they are reported in the same form as pictures that were worked on.
 */
#include "file_retouch.h"

#include "levels.h"

#include "batch_plan.h"
#include "file_names.h"
#include "imaging/picture_format.h"
#include "imaging/workspace.h"
#include "retouch_file.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace pyvelumo {
namespace {

// The ranges of JPEG and WebP quality and of PNG and TIFF compression, as
// the command line takes them.
constexpr int kQualityMin = 1, kQualityMax = 100;
constexpr int kCompressionMin = 0, kCompressionMax = 9;

// None stays nullopt, which lets PlanBatch leave the choice of format to the plan.
std::optional<imaging::Format> CheckedFormat(const py::object& format) {
    if (format.is_none()) return std::nullopt;
    const auto name = format.cast<std::string>();
    if (const auto known = imaging::FormatOfExtension(name)) return known;
    throw py::value_error("format must be png, jpg, tif or webp, got \"" + name + "\"");
}

// Both ends are allowed: quality 1 and 100 pass, while 0 and 101 raise ValueError.
int CheckedRange(int value, int minimum, int maximum, const char* name) {
    if (value < minimum || value > maximum) {
        throw py::value_error(std::string(name) + " must be " + std::to_string(minimum) + ".." +
                              std::to_string(maximum) + ", got " + std::to_string(value));
    }
    return value;
}

py::dict CheckedSettings(int smooth, int whiten, const std::string& method,
                         const py::object& format, int quality, int pngCompression, bool force) {
    // These checks are called for their exceptions alone. The dict keeps the values as given, so
    // method stays text and format may stay None.
    CheckedLevel(smooth, "smooth");
    CheckedLevel(whiten, "whiten");
    CheckedMethod(method);
    CheckedFormat(format);
    CheckedRange(quality, kQualityMin, kQualityMax, "quality");
    CheckedRange(pngCompression, kCompressionMin, kCompressionMax, "png_compression");
    return py::dict(py::arg("smooth") = smooth, py::arg("whiten") = whiten,
                    py::arg("method") = method, py::arg("format") = format,
                    py::arg("quality") = quality, py::arg("png_compression") = pngCompression,
                    py::arg("force") = force);
}

// The settings of a dict that CheckedSettings made, checked again since
// any dict can be handed in.
cli::RetouchSettings RetouchSettingsOf(const py::dict& settings) {
    cli::RetouchSettings retouch;
    retouch.smooth = CheckedLevel(settings["smooth"].cast<int>(), "smooth");
    retouch.whiten = CheckedLevel(settings["whiten"].cast<int>(), "whiten");
    retouch.method = CheckedMethod(settings["method"].cast<std::string>());
    // A format still None becomes PNG here, while a dict returned by PlanBatch already names its
    // format.
    retouch.format = CheckedFormat(settings["format"]).value_or(imaging::Format::Png);
    retouch.quality =
        CheckedRange(settings["quality"].cast<int>(), kQualityMin, kQualityMax, "quality");
    retouch.pngCompression = CheckedRange(settings["png_compression"].cast<int>(),
                                          kCompressionMin, kCompressionMax, "png_compression");
    retouch.replace = settings["force"].cast<bool>();
    return retouch;
}

// No picture was worked on for a refusal, so the record's last fields are zero and false.
std::string RefusalLine(const cli::Refusal& refusal, cli::Outcome outcome) {
    return cli::ReportLine(
        cli::RetouchRecord{refusal.input, refusal.output, outcome, refusal.reason, 0, 0, false});
}

py::tuple PlanBatch(const std::vector<std::string>& inputs, const std::string& output,
                    bool recursive, const py::dict& settings) {
    if (inputs.empty()) throw py::value_error("no input was given");
    if (output.empty()) throw py::value_error("the output may not be empty");
    cli::Options options;
    for (const std::string& input : inputs) options.inputs << cli::NameFromBytes(input);
    options.output = cli::NameFromBytes(output);
    options.recursive = recursive;
    options.force = RetouchSettingsOf(settings).replace;
    // Read from the dict itself, since RetouchSettingsOf would have turned an undecided None into
    // PNG and the plan could no longer choose.
    options.format = CheckedFormat(settings["format"]);
    const cli::BatchPlan plan = cli::PlanBatch(options);
    if (!plan.usageError.isEmpty()) throw py::value_error(cli::BytesOfName(plan.usageError));

    py::list groups, records;
    for (const cli::TaskGroup& group : plan.groups) {
        py::list tasks;
        for (const cli::Task& task : group) {
            // File names need not be valid UTF-8; as str they would be decoded, which can fail, so
            // they go out as bytes.
            tasks.append(py::make_tuple(py::bytes(task.input), py::bytes(task.output)));
        }
        groups.append(tasks);
    }
    // Failures come before skipped inputs, so the records need not follow the order of the inputs.
    for (const cli::Refusal& refusal : plan.failures) {
        records.append(RefusalLine(refusal, cli::Outcome::Failed));
    }
    for (const cli::Refusal& refusal : plan.skipped) {
        records.append(RefusalLine(refusal, cli::Outcome::Skipped));
    }
    py::dict decided(settings);
    decided["format"] = imaging::ExtensionOf(plan.format);
    return py::make_tuple(groups, records, decided);
}

// The inputs of one result, tried in order until one reads as a picture;
// that one gets the result and the others are refused.
std::vector<std::string> RetouchGroup(const std::vector<cli::Task>& group,
                                      const cli::RetouchSettings& settings,
                                      imaging::Workspace& workspace) {
    std::vector<std::string> lines;
    // Empty until an input reads as a picture. With a.png unreadable, then a.jpg and a.tif, a.png
    // gets its own record, a.jpg becomes the owner, and a.tif is refused with a.jpg named in the
    // reason. Each input adds one line, in order.
    std::string owner;
    for (const cli::Task& task : group) {
        if (!owner.empty()) {
            lines.push_back(RefusalLine(
                {task.input, task.output,
                 "its result " + task.output + " is already the result of " + owner},
                cli::Outcome::Failed));
            continue;
        }
        const cli::RetouchRecord record = cli::RetouchFile(task.input, task.output, settings, workspace);
        // Reading alone decides ownership: an input that was read but failed later still keeps the
        // others from being tried.
        if (record.inputRead) owner = task.input;
        lines.push_back(cli::ReportLine(record));
    }
    return lines;
}

std::vector<std::string> RetouchPlanned(const std::vector<std::pair<std::string, std::string>>& group,
                                        const py::dict& settings, bool reuseBuffers) {
    // The dict is a Python object, so it must be read before the interpreter lock is released
    // below; from there on only C++ values are used.
    const cli::RetouchSettings retouch = RetouchSettingsOf(settings);
    std::vector<cli::Task> tasks;
    for (const auto& [input, output] : group) tasks.push_back(cli::Task{input, output});
    py::gil_scoped_release released;
    // Without reuse the buffers are freed when the group is done; otherwise they last until the
    // thread ends.
    if (!reuseBuffers) {
        imaging::Workspace workspace;
        return RetouchGroup(tasks, retouch, workspace);
    }
    // A worker thread keeps its buffers from one picture to the next.
    thread_local imaging::Workspace workspace;
    return RetouchGroup(tasks, retouch, workspace);
}

std::string FailedRecord(const std::string& input, const std::string& output,
                         const std::string& reason) {
    return RefusalLine({input, output, reason}, cli::Outcome::Failed);
}

}  // namespace

void DefineFileRetouch(py::module_& module) {
    module.attr("QUALITY_DEFAULT") = cli::kDefaultQuality;
    module.attr("PNG_COMPRESSION_DEFAULT") = cli::kDefaultPngCompression;
    module.def("checked_settings", &CheckedSettings, py::arg("smooth"), py::arg("whiten"),
               py::arg("method"), py::arg("format"), py::arg("quality"),
               py::arg("png_compression"), py::arg("force"));
    // A std::string parameter takes bytes as well as str and leaves bytes undecoded, which is how
    // paths come in unchanged.
    module.def("plan_batch", &PlanBatch, py::arg("inputs"), py::arg("output"),
               py::arg("recursive"), py::arg("settings"));
    module.def("retouch_planned", &RetouchPlanned, py::arg("group"), py::arg("settings"),
               py::arg("reuse_buffers"));
    // Python callers name the output path result, unlike the C++ parameter.
    module.def("failed_record", &FailedRecord, py::arg("input"), py::arg("result"),
               py::arg("reason"));
}

}  // namespace pyvelumo
