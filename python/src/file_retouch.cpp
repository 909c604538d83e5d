#include "file_retouch.h"

#include "face_request.h"
#include "levels.h"

#include "batch/escaped_text.h"
#include "batch/plan.h"
#include "batch/record_line.h"
#include "batch/result_names.h"
#include "batch/run_plan.h"
#include "imaging/picture_format.h"
#include "imaging/workspace.h"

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

py::dict CheckedSettings(const py::object& smooth, const py::object& whiten,
                         const std::string& method, const py::object& format, int quality,
                         int pngCompression, bool force, const py::object& faces) {
    const int32_t smoothLevel = CheckedLevel(smooth, "smooth");
    const int32_t whitenLevel = CheckedLevel(whiten, "whiten");
    CheckedMethod(method);
    CheckedFormat(format);
    CheckedRange(quality, kQualityMin, kQualityMax, "quality");
    CheckedRange(pngCompression, kCompressionMin, kCompressionMax, "png_compression");
    const FaceRequest request = CheckedFaces(faces);
    return py::dict(py::arg("smooth") = smoothLevel, py::arg("whiten") = whitenLevel,
                    py::arg("method") = method, py::arg("format") = format,
                    py::arg("quality") = quality, py::arg("png_compression") = pngCompression,
                    py::arg("force") = force,
                    py::arg("faces") = request.boxes ? py::object(BoxList(*request.boxes))
                                                     : py::object(py::bool_(request.on)));
}

// The settings of a dict that CheckedSettings made, checked again since
// any dict can be handed in.
batch::ResultSettings ResultSettingsOf(const py::dict& settings) {
    batch::ResultSettings result;
    result.smooth = CheckedLevel(settings["smooth"], "smooth");
    result.whiten = CheckedLevel(settings["whiten"], "whiten");
    result.method = CheckedMethod(settings["method"].cast<std::string>());
    result.format = CheckedFormat(settings["format"]);
    result.quality =
        CheckedRange(settings["quality"].cast<int>(), kQualityMin, kQualityMax, "quality");
    result.pngCompression = CheckedRange(settings["png_compression"].cast<int>(),
                                         kCompressionMin, kCompressionMax, "png_compression");
    result.force = settings["force"].cast<bool>();
    const py::object facesSetting = settings.contains("faces") ? py::object(settings["faces"]) : py::none();
    const FaceRequest faces = CheckedFaces(facesSetting);
    result.faces = faces.on;
    result.faceBoxes = faces.boxes;
    return result;
}

std::string RefusalLine(const batch::Refusal& refusal, batch::Outcome outcome) {
    return batch::ReportLine(batch::RecordOf(refusal, outcome));
}

// As Python's own file functions refuse a path that the system would end
// early.
void RefuseNulBytes(const std::string& path) {
    if (batch::HoldsNulByte(path)) throw py::value_error("embedded null byte");
}

py::tuple PlanBatch(const std::vector<std::string>& inputs, const std::string& output,
                    bool recursive, const py::dict& settings) {
    if (inputs.empty()) throw py::value_error("no input was given");
    for (const std::string& input : inputs) RefuseNulBytes(input);
    RefuseNulBytes(output);
    batch::Request request;
    request.inputs = inputs;
    request.output = output;
    request.recursive = recursive;
    request.settings = ResultSettingsOf(settings);
    const batch::Plan plan = batch::PlanBatch(request);
    if (!plan.usageError.empty()) throw py::value_error(plan.usageError);

    py::list groups, records;
    for (const batch::TaskGroup& group : plan.groups) {
        py::list tasks;
        for (const batch::Task& task : group) {
            tasks.append(py::make_tuple(py::bytes(task.input), py::bytes(task.output)));
        }
        groups.append(tasks);
    }
    for (const batch::Refusal& refusal : plan.failures) {
        records.append(RefusalLine(refusal, batch::Outcome::Failed));
    }
    for (const batch::Refusal& refusal : plan.skipped) {
        records.append(RefusalLine(refusal, batch::Outcome::Skipped));
    }
    py::dict decided(settings);
    decided["format"] = imaging::ExtensionOf(*plan.settings.format);
    return py::make_tuple(groups, records, decided);
}

// The report lines of one planned group.
std::vector<std::string> RetouchGroupIntoLines(const batch::TaskGroup& group,
                                               const batch::ResultSettings& settings,
                                               imaging::Workspace& workspace) {
    std::vector<std::string> lines;
    for (const batch::RetouchRecord& record : batch::RetouchGroup(group, settings, workspace)) {
        lines.push_back(batch::ReportLine(record));
    }
    return lines;
}

using PlannedGroup = std::vector<std::pair<std::string, std::string>>;

batch::TaskGroup TaskGroupOf(const PlannedGroup& group) {
    batch::TaskGroup tasks;
    for (const auto& [input, output] : group) tasks.push_back(batch::Task{input, output});
    return tasks;
}

std::vector<py::bytes> RemoveLeftovers(const std::vector<PlannedGroup>& groups) {
    batch::Plan plan;
    for (const PlannedGroup& group : groups) {
        if (!group.empty()) plan.groups.push_back(TaskGroupOf(group));
    }
    std::vector<std::string> removed;
    {
        py::gil_scoped_release released;
        removed = batch::RemoveLeftoversOf(plan);
    }
    return {removed.begin(), removed.end()};
}

std::vector<std::string> RetouchPlanned(const PlannedGroup& group, const py::dict& settings,
                                        bool reuseBuffers) {
    const batch::ResultSettings retouch = ResultSettingsOf(settings);
    const batch::TaskGroup tasks = TaskGroupOf(group);
    py::gil_scoped_release released;
    if (!reuseBuffers) {
        imaging::Workspace workspace;
        return RetouchGroupIntoLines(tasks, retouch, workspace);
    }
    // A worker thread keeps its buffers from one picture to the next.
    thread_local imaging::Workspace workspace;
    return RetouchGroupIntoLines(tasks, retouch, workspace);
}

std::string FailedRecord(const std::string& input, const std::string& output,
                         const std::string& reason) {
    return RefusalLine({input, output, reason}, batch::Outcome::Failed);
}

}  // namespace

void DefineFileRetouch(py::module_& module) {
    module.attr("QUALITY_DEFAULT") = batch::kDefaultQuality;
    module.attr("PNG_COMPRESSION_DEFAULT") = batch::kDefaultPngCompression;
    module.def("checked_settings", &CheckedSettings, py::arg("smooth"), py::arg("whiten"),
               py::arg("method"), py::arg("format"), py::arg("quality"),
               py::arg("png_compression"), py::arg("force"), py::arg("faces") = py::none());
    module.def("plan_batch", &PlanBatch, py::arg("inputs"), py::arg("output"),
               py::arg("recursive"), py::arg("settings"));
    module.def("remove_leftovers", &RemoveLeftovers, py::arg("groups"));
    module.def("retouch_planned", &RetouchPlanned, py::arg("group"), py::arg("settings"),
               py::arg("reuse_buffers"));
    module.def("failed_record", &FailedRecord, py::arg("input"), py::arg("result"),
               py::arg("reason"));
    module.def("escaped", &batch::Escaped, py::arg("text"));
}

}  // namespace pyvelumo
