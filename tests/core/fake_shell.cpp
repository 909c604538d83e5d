/*
 * Stands in for the real window shell: requests are answered from public fields that a test sets
 * beforehand, and what was asked is recorded for the test to check afterwards. Pictures are plain
 * byte vectors with the padded rows of a real buffer. Failures are switched on by flags and appear
 * in the forms the core has to handle: an empty picture, a false result or an exception. Saved
 * names join existingFiles, so one save affects the overwrite check of the next.
 */
#include "fake_shell.h"

#include <algorithm>
#include <stdexcept>

namespace tessivane::test {

// Rows are padded to a multiple of 4: 301 pixels are 903 bytes and get 904. bytes_ is sized from
// stride_, so stride_ has to stay declared before it in the class.
FakePicture::FakePicture(int32_t width, int32_t height, uint8_t fill, bool clonable)
    : width_(width),
      height_(height),
      stride_((width * 3 + 3) & ~3),
      clonable_(clonable),
      bytes_(static_cast<size_t>(stride_) * static_cast<size_t>(height), fill) {}

// bytes_ is mutable so that this const method can give out memory that the library writes to.
uint8_t* FakePicture::Pointer() const { return bytes_.empty() ? nullptr : bytes_.data(); }

// Refused memory is shown as an empty picture, not as null. Otherwise the vector is copied, so
// writing to the clone leaves the original alone.
std::unique_ptr<PictureBuffer> FakePicture::CloneBuffer() const {
    if (!clonable_) return std::make_unique<FakePicture>();
    return std::make_unique<FakePicture>(*this);
}

void FakePicture::DisposeResource() {
    bytes_.clear();
    width_ = height_ = stride_ = 0;
}

std::vector<uint8_t> BytesOf(const PictureBuffer& picture) {
    if (picture.IsEmpty()) return {};
    const uint8_t* first = picture.Pointer();
    return std::vector<uint8_t>(first, first + size_t(picture.Stride()) * size_t(picture.Height()));
}

std::unique_ptr<PictureBuffer> FakeShell::NewPicture() {
    calls.push_back("new picture");
    return std::make_unique<FakePicture>();
}

std::unique_ptr<PictureBuffer> FakeShell::TakeSamplePicture(Side) {
    calls.push_back("take sample");
    return std::make_unique<FakePicture>(sampleWidth, sampleHeight, 0x40);
}

std::unique_ptr<PictureBuffer> FakeShell::LoadPicture(const std::string& fileName) {
    calls.push_back("load");
    // Comes before the lookup, so a name listed in both sets throws. An unknown name gives an
    // empty picture instead, the other way a file can fail to decode.
    if (throwingFiles.count(fileName) != 0) throw std::runtime_error("no decoder");
    const auto file = pictureFiles.find(fileName);
    if (file == pictureFiles.end()) return std::make_unique<FakePicture>();
    return std::make_unique<FakePicture>(file->second.first, file->second.second, 0x80,
                                         !refuseClones);
}

bool FakeShell::SavePicture(const PictureBuffer& picture, const std::string& fileName) {
    calls.push_back("save");
    if (savesFail || picture.IsEmpty()) return false;
    savedFiles[fileName] = BytesOf(picture);
    existingFiles.insert(fileName);
    return true;
}

bool FakeShell::FileExists(const std::string& fileName) {
    return existingFiles.count(fileName) != 0;
}

void FakeShell::PlaceBox(Side side, const BoxPlace& place) {
    calls.push_back("place");
    places[side] = place;
}

void FakeShell::ClearBox(Side) { calls.push_back("clear"); }

void FakeShell::DrawPicture(Side side, const PictureBuffer& picture, const Rect& destination) {
    calls.push_back("draw");
    // Keeps the picture's address, not its pixels, so it may be followed only while that picture
    // lives.
    drawings.push_back(Drawing{side, &picture, destination});
}

void FakeShell::ShowBox(Side) { calls.push_back("show"); }

void FakeShell::ShowDragPointer(bool draggable) { dragPointer = draggable; }

void FakeShell::SetCaption(const std::string& text) {
    calls.push_back("caption");
    caption = text;
}

// Not entered in calls, so the call sequences that tests compare leave label changes out.
void FakeShell::SetLabelText(int index, const std::string& text) { labels[index] = text; }

void FakeShell::RunQueuedEvents() { calls.push_back("yield"); }

std::string FakeShell::AskOpenFileName(const FileRequest& request) {
    openRequests.push_back(request);
    if (openDialogThrows) throw std::runtime_error("no dialog");
    return openAnswer;
}

std::string FakeShell::AskSaveFileName(
    const FileRequest& request, const std::function<bool(const std::string& name)>& confirmName) {
    saveRequests.push_back(request);
    // Each refused name leads to the next one, like a dialog that stays open. Names left after a
    // confirmed one wait for the next save.
    while (!saveAnswers.empty()) {
        const std::string name = saveAnswers.front();
        saveAnswers.pop_front();
        confirmedNames.push_back(name);
        if (confirmName(name)) return name;
    }
    // An empty name stands for a cancelled dialog.
    return std::string();
}

bool FakeShell::AskYesNo(const std::string& question) {
    questions.push_back(question);
    return yesAnswer;
}

void FakeShell::ShowCriticalMessage(const std::string& text) { messages.push_back(text); }

Status FakeShell::RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                            int32_t whitenMethod, int32_t whitenLevel) {
    calls.push_back("velumo");
    // Thrown before the call is recorded, so libraryCalls holds only calls that went through.
    if (bindingFails) throw std::runtime_error("Cannot load the library");
    // The records are copied, but their data pointers still refer to the pictures' own memory.
    libraryCalls.push_back(LibraryCall{source, destination, smoothLevel, whitenMethod, whitenLevel});
    // A result that shows which levels made it.
    const size_t bytes = size_t(destination.stride) * size_t(destination.height);
    // Levels 8 and 5 with method 0 give 8 * 16 + 5 = 133, which differs from the sample's fill of
    // 0x40. Larger sums wrap at 256.
    std::fill(destination.data, destination.data + bytes,
              static_cast<uint8_t>(smoothLevel * 16 + whitenLevel + whitenMethod * 100));
    return StatusOk;
}

// The clock advances by clockStep after each reading, so two readings in a row are exactly
// clockStep apart.
FixedMilliseconds FakeShell::PreciseMilliseconds() {
    const FixedMilliseconds reading = now_;
    now_ += clockStep;
    return reading;
}

std::string FakeShell::DecimalSeparator() { return decimalSeparator; }

}  // namespace tessivane::test
