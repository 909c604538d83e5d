#include "batch/retouch_file.h"

#include "batch/result_names.h"
#include "faces/detector.h"
#include "faces/face_retouch.h"
#include "imaging/file_io.h"
#include "imaging/metadata.h"
#include "imaging/picture_io.h"
#include "velumo.h"
#include "velumo_core.h"

#include <chrono>

namespace batch {

namespace {

Status RasterOf(const imaging::Picture& picture, Raster& raster) {
    return velumo::RasterOverBuffer(picture.pixels, picture.stride * std::size_t(picture.height),
                                    picture.width, picture.height,
                                    static_cast<int64_t>(picture.stride), velumo::PixelLayout::Bgr,
                                    &raster);
}

// The library's call with the settings' threads.
Status RetouchRaster(const Raster& in, Raster& out, const ResultSettings& settings) {
    if (!settings.threads) return Velumo(&in, &out, settings.smooth, settings.method, settings.whiten);
    return velumo::RetouchPixels(&in, &out, velumo::PixelLayout::Bgr, settings.smooth,
                                 settings.method, settings.whiten, *settings.threads);
}

// Why the library did not retouch the picture.
std::string RefusalText(Status status) {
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

// The boxes of the faces in the picture: the settings' own, or those found.
std::string FacesOf(const Raster& picture, const ResultSettings& settings, std::vector<faces::FaceBox>& boxes) {
    if (settings.faceBoxes) {
        boxes = *settings.faceBoxes;
        return faces::BoxesProblem(picture.width, picture.height, boxes);
    }
    const Status found =
        faces::FindFaces(&picture, velumo::PixelLayout::Bgr, settings.faceSearchLongSide, boxes);
    return found == StatusOk ? std::string() : "cannot search for faces: " + RefusalText(found);
}

// Keeps the retouch in the faces' region of a face-aware run; returns why
// it cannot, or an empty string.
std::string KeepInFaces(const Raster& source, Raster& result, const ResultSettings& settings,
                        std::optional<std::vector<faces::FaceBox>>& boxes) {
    if (!settings.faces) return {};
    std::vector<faces::FaceBox> found;
    const std::string failure = FacesOf(source, settings, found);
    if (!failure.empty()) return failure;
    const Status kept = faces::KeepRetouchInFaces(&source, &result, velumo::PixelLayout::Bgr, found);
    if (kept != StatusOk) return RefusalText(kept);
    boxes = std::move(found);
    return {};
}

// The retouched picture in workspace.encoded, or why it failed.
std::string Retouch(const imaging::Picture& source, const ResultSettings& settings,
                    imaging::Workspace& workspace, imaging::Metadata metadata,
                    std::optional<std::vector<faces::FaceBox>>& faces) {
    imaging::Picture result;
    if (!imaging::Allocate(result, workspace.result, source.width, source.height)) {
        return imaging::kNotEnoughMemory;
    }
    Raster in{}, out{};
    Status status = RasterOf(source, in);
    if (status == StatusOk) status = RasterOf(result, out);
    if (status == StatusOk) status = RetouchRaster(in, out, settings);
    if (status != StatusOk) return RefusalText(status);
    const std::string facesFailure = KeepInFaces(in, out, settings, faces);
    if (!facesFailure.empty()) return facesFailure;
    imaging::MarkAsTurnedAndRetouched(metadata);
    imaging::MarkProcessedBy(metadata, kResultMaker);
    result.metadata = std::move(metadata);
    const std::string failure = imaging::EncodePicture(
        result, settings.format.value_or(imaging::Format::Png), {settings.quality, settings.pngCompression}, workspace);
    return failure.empty() ? std::string() : "cannot encode the result: " + failure;
}

Outcome Write(const std::string& output, const ResultSettings& settings,
              imaging::Workspace& workspace, std::string& reason) {
    const std::string folder = FolderOf(output);
    const std::string folderFailure = imaging::CreateFolders(folder);
    if (!folderFailure.empty()) {
        reason = "cannot create the folder " + folder + ": " + folderFailure;
        return Outcome::Failed;
    }
    const imaging::WriteResult written =
        imaging::WriteFileSafely(output, workspace.encoded, settings.force);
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

Outcome RetouchInto(RetouchRecord& record, const ResultSettings& settings,
                    imaging::Workspace& workspace) {
    if (HoldsNulByte(record.input) || HoldsNulByte(record.result)) {
        record.reason = kNulByteReason;
        return Outcome::Failed;
    }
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
    const std::string failure = Retouch(source, settings, workspace, source.metadata, record.faces);
    if (!failure.empty()) {
        record.reason = failure;
        return Outcome::Failed;
    }
    const Outcome outcome = Write(record.result, settings, workspace, record.reason);
    if (record.faces && record.faces->empty()) AddNote(notes, kNoFaceNote);
    if (outcome == Outcome::Retouched) record.reason = notes;
    return outcome;
}

}  // namespace

RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const ResultSettings& settings, imaging::Workspace& workspace) {
    const auto start = std::chrono::steady_clock::now();
    RetouchRecord record{input, output, Outcome::Failed, {}, 0, 0, false, std::nullopt, std::nullopt};
    record.outcome = RetouchInto(record, settings, workspace);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return record;
}

RetouchRecord RetouchFile(const std::string& input, const std::string& output,
                          const ResultSettings& settings) {
    imaging::Workspace workspace;
    return RetouchFile(input, output, settings, workspace);
}

}  // namespace batch
