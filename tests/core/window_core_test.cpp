// The window's behaviour through a fake shell: start-up, the processing pass
// and its caption, the two views and drag-panning, and the open and save
// commands with their failures.
#include "fake_shell.h"
#include "window_core.h"
#include "window_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessivane {
namespace {

using test::FakeShell;

// Gives each test a fresh fake shell and a window on it. shell_ must stay declared before window_,
// because members are built in that order and the window is given the shell. Nothing is loaded
// yet: a test calls Loaded or window_.Load itself, or leaves the window empty on purpose.
class WindowCoreTest : public ::testing::Test {
protected:
    FakeShell shell_;
    WindowCore window_{shell_};

    // Runs the start-up and then forgets its calls and drawings. Places, the caption and
    // libraryCalls are kept, so later counts of library calls include the one made at start-up.
    void Loaded() {
        window_.Load();
        shell_.calls.clear();
        shell_.drawings.clear();
    }

    // Opens a picture file of this size through the open dialog.
    void Open(const std::string& name, int32_t width, int32_t height) {
        // The size must be registered before the command runs, since a name missing from
        // pictureFiles loads as an empty picture.
        shell_.pictureFiles[name] = {width, height};
        shell_.openAnswer = name;
        window_.OpenCommand();
    }

    // The latest drawing of a side.
    Rect LastDrawnAt(Side side) const {
        // Searches from the end, as a side is drawn many times and earlier drawings stay in the
        // list.
        for (auto drawing = shell_.drawings.rbegin(); drawing != shell_.drawings.rend(); ++drawing) {
            if (drawing->side == side) return drawing->destination;
        }
        // Marks the test as failed but lets it go on, so a rectangle still has to be returned.
        ADD_FAILURE() << "nothing drawn";
        return Rect{};
    }

    // Needs at least one recorded call: back() on an empty vector is undefined. The reference is
    // valid only until the next call is recorded.
    const test::LibraryCall& LastCall() const { return shell_.libraryCalls.back(); }
};

// In a frame of 750 x 650: (750 - 800) / 2 = -25 and (650 - 533) / 2 = 58.5.
const BoxPlace kSampleCentred{-25, 58.5, 800, 533};

TEST_F(WindowCoreTest, StartsOnTheProcessedSampleCentredAtOneToOne) {
    // Building the window does no work; processing starts with Load.
    EXPECT_EQ(shell_.caption, "");
    window_.Load();
    EXPECT_EQ(window_.SourceImage().Width(), 800);
    EXPECT_EQ(window_.ResultImage().Height(), 533);
    ASSERT_EQ(shell_.libraryCalls.size(), 1u);
    const test::LibraryCall& call = LastCall();
    EXPECT_EQ(call.smoothLevel, 8);
    EXPECT_EQ(call.whitenMethod, WhitenLogCurve);
    EXPECT_EQ(call.whitenLevel, 5);
    // The fake clock moves on by 570322 per reading, so this text shows that the two readings
    // around the library call are consecutive.
    EXPECT_EQ(shell_.caption, "算法用时 57.0322 ms");
    EXPECT_EQ(shell_.places[Side::Source], kSampleCentred);
    EXPECT_EQ(shell_.places[Side::Result], kSampleCentred);
    // The picture is drawn from the corner of its own box; centring is done by placing the box,
    // not by the drawing.
    EXPECT_EQ(LastDrawnAt(Side::Source), (Rect{0, 0, 800, 533}));
    EXPECT_EQ(LastDrawnAt(Side::Result), (Rect{0, 0, 800, 533}));
    EXPECT_TRUE(shell_.dragPointer);
    // The library wrote the result in place; the redraw's yield comes last.
    EXPECT_NE(test::BytesOf(window_.ResultImage()), test::BytesOf(window_.SourceImage()));
    EXPECT_EQ(shell_.calls.back(), "yield");
}

TEST_F(WindowCoreTest, RecordsDescribeBothBuffersWithTheSourcesSize) {
    shell_.sampleWidth = 301;  // rows of 903 bytes padded to 904
    shell_.sampleHeight = 7;
    window_.Load();
    const test::LibraryCall& call = LastCall();
    const Raster expected{301, 7, 904, 3, DepthU8, window_.SourceImage().Pointer(), 0};
    // The data pointers are left out of this loop because the two records must point to different
    // buffers; they are checked separately below.
    for (const Raster& raster : {call.source, call.destination}) {
        EXPECT_EQ(raster.width, expected.width);
        EXPECT_EQ(raster.height, expected.height);
        EXPECT_EQ(raster.stride, expected.stride);
        EXPECT_EQ(raster.channels, expected.channels);
        EXPECT_EQ(raster.depth, expected.depth);
        EXPECT_EQ(raster.reserved, expected.reserved);
    }
    EXPECT_EQ(call.source.data, window_.SourceImage().Pointer());
    EXPECT_EQ(call.destination.data, window_.ResultImage().Pointer());
}

TEST_F(WindowCoreTest, StartUpFailsWhenTheLibraryCannotBeBound) {
    shell_.bindingFails = true;
    // During start-up the exception has to pass through Load to the caller instead of becoming a
    // message, and no time may be shown for a pass that did not finish.
    EXPECT_THROW(window_.Load(), std::runtime_error);
    EXPECT_EQ(shell_.caption, "");
}

TEST_F(WindowCoreTest, CaptionUsesTheLocalesSeparator) {
    shell_.decimalSeparator = ",";
    // 125000 units are 12.5 ms.
    shell_.clockStep = 125000;
    window_.Load();
    EXPECT_EQ(shell_.caption, "算法用时 12,5 ms");
}

// Empty buffers: the labels still follow their bars, nothing else happens.
TEST_F(WindowCoreTest, WithoutAPictureNothingIsProcessedOrLaidOut) {
    window_.SmoothLevelChanged(3);
    window_.MethodChosen(1);
    window_.PreviewClicked(true);
    // The dialog still runs without a picture. Saving the empty result then fails, and the message
    // names the file with its extension added.
    shell_.saveAnswers = {"photo"};
    window_.SaveCommand();
    EXPECT_EQ(shell_.labels[kSmoothLevelLabel], "3");
    EXPECT_TRUE(shell_.libraryCalls.empty());
    EXPECT_TRUE(shell_.places.empty());
    EXPECT_EQ(shell_.caption, "");
    EXPECT_TRUE(shell_.savedFiles.empty());
    EXPECT_EQ(shell_.messages, std::vector<std::string>{SaveFailedMessage("photo.png")});
}

TEST_F(WindowCoreTest, LevelsAndMethodReachTheLibrary) {
    Loaded();
    struct Step {
        void (*act)(WindowCore&);
        int32_t smooth, method, whiten;
    };
    // The steps build on each other: each changes one setting and expects the other two as the
    // steps before left them, so their order matters. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    const Step steps[] = {
        {[](WindowCore& w) { w.SmoothLevelChanged(10); }, 10, WhitenLogCurve, 5},
        {[](WindowCore& w) { w.WhitenLevelChanged(1); }, 10, WhitenLogCurve, 1},
        {[](WindowCore& w) { w.MethodChosen(1); }, 10, WhitenColourBalance, 1},
        {[](WindowCore& w) { w.SmoothLevelChanged(1); }, 1, WhitenColourBalance, 1},
        {[](WindowCore& w) { w.WhitenLevelChanged(10); }, 1, WhitenColourBalance, 10},
        {[](WindowCore& w) { w.MethodChosen(0); }, 1, WhitenLogCurve, 10},
    };
    for (const Step& step : steps) {
        step.act(window_);
        const test::LibraryCall& call = LastCall();
        EXPECT_EQ(call.smoothLevel, step.smooth);
        EXPECT_EQ(call.whitenMethod, step.method);
        EXPECT_EQ(call.whitenLevel, step.whiten);
    }
    EXPECT_EQ(shell_.labels[kSmoothLevelLabel], "1");
    EXPECT_EQ(shell_.labels[kWhitenLevelLabel], "10");
    // One call at start-up and one for each of the six steps.
    EXPECT_EQ(shell_.libraryCalls.size(), 7u);
}

// A change redraws the result where it is: a panned view stays panned.
TEST_F(WindowCoreTest, ChangeAfterPanningRedrawsTheResultInPlace) {
    Loaded();
    window_.MouseDown(LeftButton, 0, 400, 200);
    // Ten pixels to the left take the box from -25 to -35.
    window_.MouseMove(LeftButton, 0, 390, 200);
    shell_.calls.clear();
    window_.WhitenLevelChanged(3);
    // The exact list matters: no place call, so the box stays where it was panned, and a single
    // draw, as the source picture has not changed.
    EXPECT_EQ(shell_.calls, (std::vector<std::string>{"velumo", "caption", "draw", "show"}));
    EXPECT_EQ(window_.Place(Side::Result), (BoxPlace{-35, 58.5, 800, 533}));
    EXPECT_EQ(LastDrawnAt(Side::Result), (Rect{0, 0, 800, 533}));
}

struct PreviewCase {
    int32_t width, height;
    Rect rect;
};

TEST_F(WindowCoreTest, FittedPreviewDrawsBothPicturesAtTheFittedRectangle) {
    Loaded();
    const PreviewCase cases[] = {
        {300, 200, {150, 200, 300, 200}},
        {1200, 800, {0, 100, 600, 400}},
        {400, 900, {166, 0, 267, 600}},
    };
    for (const PreviewCase& c : cases) {
        // The round before ended in the preview, so this returns to 1:1 and makes the later click
        // a real switch.
        window_.PreviewClicked(false);
        // The same name is used in each round; Open replaces its size in the map, and the command
        // loads it anew.
        Open("/pictures/preview.bmp", c.width, c.height);
        window_.PreviewClicked(true);
        EXPECT_EQ(window_.PreviewRect(), c.rect);
        // In the preview the box is 600 x 600 whatever the picture's size. The fitted rectangle is
        // applied when drawing inside it: 1200 x 800 shrinks to 600 x 400 and starts 100 down.
        EXPECT_EQ(shell_.places[Side::Source], (BoxPlace{0, 0, 600, 600}));
        EXPECT_EQ(shell_.places[Side::Result], (BoxPlace{0, 0, 600, 600}));
        EXPECT_EQ(LastDrawnAt(Side::Source), c.rect);
        EXPECT_EQ(LastDrawnAt(Side::Result), c.rect);
        EXPECT_FALSE(shell_.dragPointer);
        // A processing pass while the preview is shown must also draw into the fitted rectangle,
        // not at full size.
        window_.MethodChosen(1);
        EXPECT_EQ(LastDrawnAt(Side::Result), c.rect);
    }
}

TEST_F(WindowCoreTest, PreviewDoesNotPanAndSwitchingBackRecentres) {
    Loaded();
    window_.MouseDown(LeftButton, 0, 400, 200);
    // 20 to the right: -25 + 20 = -5, still left of the limit at 0.
    window_.MouseMove(LeftButton, 0, 420, 200);
    EXPECT_EQ(window_.Place(Side::Source).left, -5.0);
    window_.PreviewClicked(true);
    window_.MouseDown(LeftButton, 0, 300, 300);
    // Would move the boxes by -50 in both directions if dragging worked in the preview.
    window_.MouseMove(LeftButton, 0, 250, 250);
    EXPECT_EQ(shell_.places[Side::Source], (BoxPlace{0, 0, 600, 600}));
    // The panned position of -5 is not restored; the 1:1 view starts centred again.
    window_.PreviewClicked(false);
    EXPECT_EQ(shell_.places[Side::Source], kSampleCentred);
    EXPECT_EQ(shell_.places[Side::Result], kSampleCentred);
}

// x and y are pointer positions, left and top the box's place expected after the move.
struct DragStep {
    float x, y;
    double left, top;
};

// The sample is 800 wide in a 750 frame: left may run from 0 to -50; it
// is 533 high in a 650 frame: it sits at 58.5 and cannot move.
TEST_F(WindowCoreTest, DragPansBothPicturesWithinTheFrame) {
    Loaded();
    window_.MouseDown(LeftButton, 0, 400.5F, 200.5F);  // rounds to 400, 200
    // The drag start stays at 400, 200 for the whole drag, and each move adds its distance from
    // there to the place reached so far. So 370 gives 0 - 30 = -30, then 385 gives -30 - 15 = -45,
    // and 390 would give -45 - 10 = -55.
    const DragStep steps[] = {
        {420.5F, 180.0F, -4.0, 58.5},  // -25 + 420.5 - 400 = -4.5, even: -4
        {500, 200, 0.0, 58.5},         // a positive left is set to 0
        {370, 200, -30.0, 58.5},
        {385, 900, -45.0, 58.5},       // the top still does not move
        {390, 200, -45.0, 58.5},       // -55 crosses -50: dropped, not clamped
    };
    for (const DragStep& step : steps) {
        window_.MouseMove(LeftButton, 0, step.x, step.y);
        EXPECT_EQ(shell_.places[Side::Source], (BoxPlace{step.left, step.top, 800, 533}));
        EXPECT_EQ(shell_.places[Side::Result], (BoxPlace{step.left, step.top, 800, 533}));
    }
    // Nothing is redrawn while dragging: the pictures move with their boxes.
    EXPECT_TRUE(shell_.drawings.empty());
}

TEST_F(WindowCoreTest, DragPansVerticallyWhenThePictureIsTaller) {
    Loaded();
    Open("/pictures/tall.bmp", 700, 700);  // left 25, top -25
    // The centred place is (750 - 700) / 2 = 25 and (650 - 700) / 2 = -25, so the picture can move
    // only vertically, between 0 and -50.
    window_.MouseDown(LeftButton, 0, 10, 10);
    window_.MouseMove(LeftButton, 0, 0, 20);  // top -15; left 25 is positive: stays
    EXPECT_EQ(shell_.places[Side::Result], (BoxPlace{25, -15, 700, 700}));
    window_.MouseMove(LeftButton, 0, 10, -30);  // -15 - 40 = -55 < -50: dropped
    EXPECT_EQ(shell_.places[Side::Source], (BoxPlace{25, -15, 700, 700}));
}

TEST_F(WindowCoreTest, OnlyTheLeftButtonAloneDragsOrSetsTheDragStart) {
    Loaded();
    // The left button together with another one does not count, and neither does a move with no
    // button held.
    const int others[] = {RightButton, MiddleButton, LeftButton | RightButton, 0};
    for (const int buttons : others) {
        window_.MouseDown(buttons, 0, 100, 100);
        window_.MouseMove(buttons, 0, 420, 200);
        EXPECT_EQ(window_.Place(Side::Source), kSampleCentred) << buttons;
    }
    // The modifier keys must make no difference: this press with Shift sets the start at 400, and
    // the move with Ctrl below still drags.
    window_.MouseDown(LeftButton, ShiftMask, 400, 200);
    // Must not replace the drag start. The move then gives -25 + 390 - 400 = -35; measured from
    // 100 it would be positive and end at 0.
    window_.MouseDown(RightButton, 0, 100, 100);
    window_.MouseMove(LeftButton, CtrlMask, 390, 200);
    EXPECT_EQ(window_.Place(Side::Source).left, -35.0);
}

TEST_F(WindowCoreTest, OpensAPictureAndStartsTheNextDialogInItsFolder) {
    Loaded();
    Open("/shoot/day one/small.bmp", 300, 200);
    EXPECT_EQ(shell_.openRequests.at(0).filter, kOpenFilter);
    EXPECT_EQ(shell_.openRequests.at(0).title, "选择图像");
    // Before a picture has been opened, the dialog is given no folder.
    EXPECT_EQ(shell_.openRequests.at(0).initialDir, "");
    EXPECT_TRUE(shell_.messages.empty());
    EXPECT_EQ(window_.SourceImage().Width(), 300);
    EXPECT_EQ(window_.ResultImage().Width(), 300);
    // The pass after opening must work on the new picture's memory, not on the sample's.
    EXPECT_EQ(LastCall().source.data, window_.SourceImage().Pointer());
    // Both offsets are 225: (750 - 300) / 2 and (650 - 200) / 2.
    EXPECT_EQ(shell_.places[Side::Source], (BoxPlace{225, 225, 300, 200}));
    EXPECT_EQ(shell_.calls.back(), "yield");

    // An empty answer cancels the dialog, yet its request is recorded, which shows the folder it
    // would start in.
    shell_.openAnswer.clear();
    window_.OpenCommand();
    EXPECT_EQ(shell_.openRequests.at(1).initialDir, "/shoot/day one");
    window_.OpenFile("/dropped/a.bmp");  // undecodable: the folder stays
    window_.OpenCommand();
    EXPECT_EQ(shell_.openRequests.at(2).initialDir, "/shoot/day one");
}

// Every way an open can fail keeps the pictures, the view and the caption.
TEST_F(WindowCoreTest, FailedOpenKeepsEverything) {
    struct Failure {
        const char* name;
        void (*arrange)(FakeShell&);
        bool message;
    };
    // Each entry prepares the fake shell for one way to fail and says whether the user is told.
    // Cancelling is a choice and stays silent; the others share one message, whatever the cause.
    const Failure failures[] = {
        {"cancelled", [](FakeShell& s) { s.openAnswer.clear(); }, false},
        {"does not decode", [](FakeShell& s) { s.openAnswer = "/notes.jpg"; }, true},
        {"decoder throws",
         [](FakeShell& s) {
             s.openAnswer = "/broken.jpg";
             s.throwingFiles.insert("/broken.jpg");
         },
         true},
        {"no memory for the result",
         [](FakeShell& s) {
             s.openAnswer = "/big.bmp";
             s.pictureFiles["/big.bmp"] = {64, 64};
             // The file itself loads, but the copy meant for the result comes back empty. The
             // window must notice this before it gives up the pictures it holds.
             s.refuseClones = true;
         },
         true},
        {"dialog throws", [](FakeShell& s) { s.openDialogThrows = true; }, true},
    };
    for (const Failure& failure : failures) {
        // Each failure gets its own shell and window, since the switches stay set and the messages
        // pile up.
        FakeShell shell;
        WindowCore window(shell);
        window.Load();
        // Addresses are kept to show that the window still holds the very same buffers, not equal
        // ones loaded again.
        const PictureBuffer* source = &window.SourceImage();
        const PictureBuffer* result = &window.ResultImage();
        // A copy taken beforehand, because a pass writes into the result in place and the address
        // alone would not show that.
        const std::vector<uint8_t> resultBytes = test::BytesOf(*result);
        const std::string caption = shell.caption;
        // Forgets the start-up layout, so that any placing during the failed open shows up.
        shell.places.clear();
        failure.arrange(shell);
        window.OpenCommand();
        EXPECT_EQ(&window.SourceImage(), source) << failure.name;
        EXPECT_EQ(&window.ResultImage(), result) << failure.name;
        EXPECT_EQ(test::BytesOf(*result), resultBytes) << failure.name;
        EXPECT_EQ(shell.caption, caption) << failure.name;
        EXPECT_TRUE(shell.places.empty()) << failure.name;
        // The one call is the start-up's; a failed open must not process anything.
        EXPECT_EQ(shell.libraryCalls.size(), 1u) << failure.name;
        EXPECT_EQ(shell.messages, failure.message ? std::vector<std::string>{std::string(kUnsupportedFormat)}
                                                  : std::vector<std::string>{})
            << failure.name;
        // And the window goes on working.
        window.WhitenLevelChanged(9);
        // A new level still reaches the library, so the kept pictures remain usable after the
        // failure.
        EXPECT_EQ(shell.libraryCalls.back().whitenLevel, 9) << failure.name;
    }
}

TEST(PngFileName, AppendsTheExtensionOnlyWhenMissing) {
    // The ending is compared without regard to case and kept as typed. Only a full ".png" at the
    // very end counts: "png" has no dot, "photo.jpg" keeps its own ending in front, and in
    // "/a.png/b" the match belongs to the folder.
    const std::pair<const char*, const char*> cases[] = {
        {"photo", "photo.png"},          {"photo.png", "photo.png"},
        {"photo.PNG", "photo.PNG"},      {"photo.Png", "photo.Png"},
        {"photo.jpg", "photo.jpg.png"},  {"png", "png.png"},
        {"照片", "照片.png"},            {"/a.png/b", "/a.png/b.png"},
    };
    for (const auto& [typed, written] : cases) EXPECT_EQ(PngFileName(typed), written) << typed;
}

TEST_F(WindowCoreTest, SavesTheResultUnderItsPngName) {
    Loaded();
    shell_.saveAnswers = {"/out/photo"};
    window_.SaveCommand();
    ASSERT_EQ(shell_.saveRequests.size(), 1u);
    EXPECT_EQ(shell_.saveRequests[0].filter, "Png Images|*.Png");
    EXPECT_EQ(shell_.saveRequests[0].title, "保存图像");
    EXPECT_EQ(shell_.saveRequests[0].initialDir, "");
    // The file is written under the completed name, not the one typed.
    ASSERT_EQ(shell_.savedFiles.count("/out/photo.png"), 1u);
    EXPECT_EQ(shell_.savedFiles["/out/photo.png"], test::BytesOf(window_.ResultImage()));
    // The fake has no file of that name yet, so there is nothing to replace and no question.
    EXPECT_TRUE(shell_.questions.empty());
    EXPECT_TRUE(shell_.messages.empty());
}

TEST_F(WindowCoreTest, CancelledSaveWritesNothing) {
    Loaded();
    // No answers were prepared, so the dialog returns an empty name. That means cancelled and must
    // not be reported as a failed save.
    window_.SaveCommand();
    EXPECT_TRUE(shell_.savedFiles.empty());
    EXPECT_TRUE(shell_.messages.empty());
}

// The question concerns the file written: a typed name that exists as it
// is does not count; No returns to the dialog, Yes replaces.
TEST_F(WindowCoreTest, OverwriteQuestionConcernsTheFileWritten) {
    Loaded();
    // Only the name without the extension exists, while the file to be written is
    // "/out/photo.png".
    shell_.existingFiles = {"/out/photo"};
    shell_.saveAnswers = {"/out/photo"};
    window_.SaveCommand();
    EXPECT_TRUE(shell_.questions.empty());
    EXPECT_EQ(shell_.savedFiles.count("/out/photo.png"), 1u);

    // Clears the record of saves but not existingFiles, where the save above entered
    // "/out/photo.png". The next save therefore meets an existing file.
    shell_.savedFiles.clear();
    // yesAnswer is still false, so both names are refused, each after its own question; then the
    // dialog runs out of names and nothing is saved.
    shell_.saveAnswers = {"/out/photo", "/out/photo"};
    window_.SaveCommand();
    EXPECT_EQ(shell_.questions, std::vector<std::string>(2, ReplaceQuestion("/out/photo.png")));
    EXPECT_TRUE(shell_.savedFiles.empty());

    shell_.yesAnswer = true;
    // Typed with its extension this time, the name leads to the same file, and Yes lets the save
    // go ahead.
    shell_.saveAnswers = {"/out/photo.png"};
    window_.SaveCommand();
    EXPECT_EQ(shell_.savedFiles.count("/out/photo.png"), 1u);
}

TEST_F(WindowCoreTest, FailedSaveSaysSo) {
    Loaded();
    // The shell reports the failure by returning false, and the window has to turn that into a
    // message.
    shell_.savesFail = true;
    shell_.saveAnswers = {"/no-such-folder/photo"};
    window_.SaveCommand();
    // Names the file as it would have been written, with the added extension.
    EXPECT_EQ(shell_.messages,
              std::vector<std::string>{"无法保存文件“/no-such-folder/photo.png”。"});
}

TEST_F(WindowCoreTest, UnloadEmptiesBothBuffers) {
    Loaded();
    window_.Unload();
    EXPECT_TRUE(window_.SourceImage().IsEmpty());
    EXPECT_TRUE(window_.ResultImage().IsEmpty());
    // With both buffers empty a level change must not start a pass, so the count stays at the one
    // call from start-up.
    window_.SmoothLevelChanged(4);
    EXPECT_EQ(shell_.libraryCalls.size(), 1u);
}

}  // namespace
}  // namespace tessivane
