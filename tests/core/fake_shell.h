// A shell for the core's tests: pictures in plain memory, files in a map,
// and a record of everything the core asked for.
#pragma once

#include "window_shell.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessivane::test {

class FakePicture final : public PictureBuffer {
public:
    FakePicture() = default;
    // A picture whose every byte is fill; its clones have their memory
    // refused unless clonable.
    FakePicture(int32_t width, int32_t height, uint8_t fill, bool clonable = true);

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t Stride() const override { return stride_; }
    uint8_t* Pointer() const override;
    std::unique_ptr<PictureBuffer> CloneBuffer() const override;
    void DisposeResource() override;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    bool clonable_ = true;
    mutable std::vector<uint8_t> bytes_;
};

// One call of the library, as the records described it.
struct LibraryCall {
    Raster source;
    Raster destination;
    int32_t smoothLevel;
    int32_t whitenMethod;
    int32_t whitenLevel;
};

struct Drawing {
    Side side;
    const PictureBuffer* picture;
    Rect destination;
};

class FakeShell : public WindowShell {
public:
    // What the shell answers.
    int32_t sampleWidth = 800;
    int32_t sampleHeight = 533;
    // Files that decode, by name, with their size.
    std::map<std::string, std::pair<int32_t, int32_t>> pictureFiles;
    // Loading one of these names throws.
    std::set<std::string> throwingFiles;
    // The pictures loaded from files cannot be copied.
    bool refuseClones = false;
    // Files that exist on disk, pictures or not.
    std::set<std::string> existingFiles;
    bool savesFail = false;
    std::string openAnswer;
    bool openDialogThrows = false;
    // Names the save dialog offers in turn until one is confirmed; empty
    // when none is.
    std::deque<std::string> saveAnswers;
    bool yesAnswer = false;
    bool bindingFails = false;
    FixedMilliseconds clockStep = 570322;
    std::string decimalSeparator = ".";

    // What the core asked for.
    std::vector<std::string> calls;  // the name of each shell call, in order
    std::map<Side, BoxPlace> places;
    std::vector<Drawing> drawings;
    std::string caption;
    std::map<int, std::string> labels;
    std::vector<FileRequest> openRequests;
    std::vector<FileRequest> saveRequests;
    std::vector<std::string> confirmedNames;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    std::vector<LibraryCall> libraryCalls;
    // Saved files: name and the bytes of the picture saved.
    std::map<std::string, std::vector<uint8_t>> savedFiles;
    bool dragPointer = false;

    std::unique_ptr<PictureBuffer> NewPicture() override;
    std::unique_ptr<PictureBuffer> TakeSamplePicture(Side side) override;
    std::unique_ptr<PictureBuffer> LoadPicture(const std::string& fileName) override;
    bool SavePicture(const PictureBuffer& picture, const std::string& fileName) override;
    bool FileExists(const std::string& fileName) override;
    void PlaceBox(Side side, const BoxPlace& place) override;
    void ClearBox(Side side) override;
    void DrawPicture(Side side, const PictureBuffer& picture, const Rect& destination) override;
    void ShowBox(Side side) override;
    void ShowDragPointer(bool draggable) override;
    void SetCaption(const std::string& text) override;
    void SetLabelText(int index, const std::string& text) override;
    void RunQueuedEvents() override;
    std::string AskOpenFileName(const FileRequest& request) override;
    std::string AskSaveFileName(
        const FileRequest& request,
        const std::function<bool(const std::string& name)>& confirmName) override;
    bool AskYesNo(const std::string& question) override;
    void ShowCriticalMessage(const std::string& text) override;
    Status RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                     int32_t whitenMethod, int32_t whitenLevel) override;
    FixedMilliseconds PreciseMilliseconds() override;
    std::string DecimalSeparator() override;

private:
    FixedMilliseconds now_ = 0;
};

// Every byte of a picture, padding included.
std::vector<uint8_t> BytesOf(const PictureBuffer& picture);

}  // namespace tessivane::test
