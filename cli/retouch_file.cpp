#include "retouch_file.h"

#include "file_names.h"
#include "imaging/file_io.h"
#include "imaging/metadata.h"
#include "imaging/picture_io.h"
#include "fast/band_pool.h"
#include "fast/kernels.h"
#include "retouch.h"
#include "velumo.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace cli {

namespace {

Raster RasterOf(const imaging::Picture& picture) {
    return Raster{picture.width, picture.height, static_cast<int32_t>(picture.stride), 3, DepthU8,
                  picture.pixels, 0};
}

std::string StatusText(Status status) {
    return status == StatusOutOfMemory
               ? std::string(imaging::kNotEnoughMemory)
               : "the retouching library refused the picture (status " + std::to_string(status) + ")";
}

void AddNote(std::string& reason, const std::string& note) {
    reason += reason.empty() ? note : "; " + note;
}

// A grey profile (or a CMYK one, whose inks the decoder has already turned
// into colour) would make colour-managed readers refuse the colour result.
void DropProfileOfOtherColours(imaging::Metadata& metadata, std::string& notes) {
    const std::string space = imaging::ProfileColourSpace(metadata.iccProfile);
    if (metadata.iccProfile.empty() || space == "RGB ") return;
    metadata.iccProfile.clear();
    const std::string name = space == "GRAY" ? "grey" : space == "CMYK" ? "CMYK" : "non-RGB";
    AddNote(notes, "its " + name + " colour profile was left off the colour result");
}

// The retouched picture in workspace.encoded, or why it failed.
std::string Retouch(const imaging::Picture& source, const RetouchSettings& settings,
                    imaging::Workspace& workspace, imaging::Metadata metadata) {
    imaging::Picture result;
    if (!imaging::Allocate(result, workspace.result, source.width, source.height)) {
        return imaging::kNotEnoughMemory;
    }
    const Raster in = RasterOf(source);
    Raster out = RasterOf(result);
    // The pipeline behind Velumo, with the threads the settings give.
    velumo::BandPool* threads = settings.threads ? settings.threads : velumo::ProcessBandPool();
    const Status status =
        velumo::RetouchInBands(velumo::ActiveKernels(), velumo::WorkingPages::Huge, threads, 0,
                               &in, &out, settings.smooth, settings.method, settings.whiten);
    if (status != StatusOk) return StatusText(status);
    imaging::MarkAsTurnedAndRetouched(metadata);
    imaging::MarkProcessedBy(metadata, kResultMaker);
    result.metadata = std::move(metadata);
    const std::string failure = imaging::EncodePicture(
        result, settings.format, {settings.quality, settings.pngCompression}, workspace);
    return failure.empty() ? std::string() : "cannot encode the result: " + failure;
}

Outcome Write(const std::string& output, const RetouchSettings& settings,
              imaging::Workspace& workspace, std::string& reason) {
    const std::string folder = FolderOf(output);
    const std::string folderFailure = imaging::CreateFolders(folder);
    if (!folderFailure.empty()) {
        reason = "cannot create the folder " + folder + ": " + folderFailure;
        return Outcome::Failed;
    }
    const imaging::WriteResult written =
        imaging::WriteFileSafely(output, workspace.encoded, settings.replace);
    switch (written.outcome) {
        case imaging::WriteOutcome::Written: return Outcome::Retouched;
        case imaging::WriteOutcome::AlreadyThere:
            reason = "skipped, " + output + " exists (--force replaces it)";
            return Outcome::Skipped;
        case imaging::WriteOutcome::Failed: break;
    }
    reason = "cannot write " + output + ": " + written.reason;
    return Outcome::Failed;
}

Outcome RetouchInto(RetouchRecord& record, const RetouchSettings& settings,
                    imaging::Workspace& workspace) {
    imaging::Picture source;
    imaging::ReadNotes read = imaging::ReadPictureFile(record.input, workspace, source);
    if (!read.failure.empty()) {
        record.reason = read.failure;
        return Outcome::Failed;
    }
    record.inputRead = true;
    record.megapixels = double(source.width) * source.height / 1e6;
    std::string notes;
    for (const std::string& note : read.notes) AddNote(notes, note);
    DropProfileOfOtherColours(source.metadata, notes);
    const std::string failure = Retouch(source, settings, workspace, source.metadata);
    if (!failure.empty()) {
        record.reason = failure;
        return Outcome::Failed;
    }
    const Outcome outcome = Write(record.result, settings, workspace, record.reason);
    if (outcome == Outcome::Retouched) record.reason = notes;
    return outcome;
}

}  // namespace

RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const RetouchSettings& settings, imaging::Workspace& workspace) {
    const auto start = std::chrono::steady_clock::now();
    RetouchRecord record{input, output, Outcome::Failed, {}, 0, 0, false};
    record.outcome = RetouchInto(record, settings, workspace);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return record;
}

RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const RetouchSettings& settings) {
    imaging::Workspace workspace;
    return RetouchFile(input, output, settings, workspace);
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Retouched: return "retouched";
        case Outcome::Skipped: return "skipped";
        case Outcome::Failed: break;
    }
    return "failed";
}

namespace {

void AppendEscaped(std::string& line, const std::string& text) {
    line += '"';
    char escape[8];
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            line += escape;
            ++at;
        } else if (c == '"' || c == '\\') {
            (line += '\\') += static_cast<char>(c);
            ++at;
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            line += escape;
            ++at;
        } else {
            line.append(text, at, length);
            at += length;
        }
    }
    line += '"';
}

// Fixed decimals with a point, whatever the locale says.
void AppendNumber(std::string& line, double value, int decimals) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
    line.append(digits, end);
}

}  // namespace

std::string ReportLine(const RetouchRecord& record) {
    std::string line = "{\"input\":";
    AppendEscaped(line, record.input);
    line += ",\"result\":";
    AppendEscaped(line, record.result);
    line += ",\"outcome\":\"";
    line += OutcomeName(record.outcome);
    line += "\",\"reason\":";
    AppendEscaped(line, record.reason);
    line += ",\"megapixels\":";
    AppendNumber(line, record.megapixels, 6);
    line += ",\"seconds\":";
    AppendNumber(line, record.seconds, 3);
    return line + '}';
}

}  // namespace cli
