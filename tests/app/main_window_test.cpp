// The main window, driven through its real controls: start-up on the
// processed sample, opening (with success, cancelled, undecodable, by
// shortcut and by dropping a file), the folder the open dialog starts in,
// the fitted preview, drag-panning, the level and method controls, saving
// and the timing caption. The dialogs and the message box are replaced, so no
// real dialog opens.
#include "api.h"
#include "app_test_main.h"
#include "main_window.h"
#include "test_support.h"
#include "velumo.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

using app_test::Bgr;
using app_test::PatternPixel;

namespace {

// What the window asked of its dialogs, and what they answer.
struct FakeDialogs {
    // Returned as it stands, and an empty string counts as a cancelled dialog. A freshly reset
    // struct therefore cancels an open until a test sets an answer.
    QString openAnswer;
    QString saveAnswer;
    // One call adds three entries, so a size of 3 means exactly one request and last() is the
    // initial folder of the latest one.
    QStringList openRequests;  // filter, title, initial folder of each call
    QStringList saveRequests;
    QStringList questions;
    // Starts as a refusal, so a test that expects a file to be replaced must set it to true first.
    bool replaceAnswer = false;
    QStringList messages;

    // The lambdas capture this, so the struct must stay at its address and outlive the window that
    // holds the hooks. Answers are read when a dialog is asked for, which lets a test change them
    // after the window is built.
    FrmTestDialogs Hooks() {
        return FrmTestDialogs{
            [this](QWidget*, const QString& filter, const QString& title, const QString& dir) {
                openRequests << filter << title << dir;
                return openAnswer;
            },
            // A refused name ends the dialog as a cancel would.
            [this](QWidget*, const QString& filter, const QString& title, int16_t& index,
                   const QString& dir, const std::function<bool(const QString&)>& confirmName) {
                saveRequests << filter << title << dir;
                // The empty answer is tested first, so a cancelled dialog does not reach
                // confirmName and no name is checked.
                if (saveAnswer.isEmpty() || !confirmName(saveAnswer)) return QString();
                // Written through the reference once a name is accepted; on a cancel or a refusal
                // the caller's value stays as it was.
                index = 1;
                return saveAnswer;
            },
            [this](QWidget*, const QString& text) { messages << text; },
            [this](QWidget*, const QString& question) {
                // Recorded before answering, so a test can read the wording even when the
                // replacement is refused.
                questions << question;
                return replaceAnswer;
            },
        };
    }
};

// Sends a mouse event with exactly these buttons to a picture box, at a
// position in its own pixels.
void SendMouse(QWidget* box, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The global position is worked out from where the box is now, so it stays consistent after
    // earlier moves have shifted the box.
    QMouseEvent event(type, position, box->mapToGlobal(position), button, buttons, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership: the event can live on the stack, and
    // its effects can be checked as soon as this returns.
    QApplication::sendEvent(box, &event);
}

// The same button is passed as the one that changed and as the full set held, so this models a
// press with no other button down.
void Press(QWidget* box, QPointF position, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(box, QEvent::MouseButtonPress, position, button, button);
}

// No button changes state during a move, hence NoButton; what is being held travels in the last
// argument alone.
void MoveHeld(QWidget* box, QPointF position, Qt::MouseButtons buttons = Qt::LeftButton) {
    SendMouse(box, QEvent::MouseMove, position, Qt::NoButton, buttons);
}

// Doubles, because a centred box can sit on half a pixel, such as a top of 58.5. The exact
// comparison works since the halves and whole numbers used here have exact binary values.
struct Place {
    double left;
    double top;
    double width;
    double height;
    bool operator==(const Place&) const = default;
};

// Reads the box's own coordinates instead of geometry(), which holds whole pixels and would turn a
// top of 58.5 into 59.
Place PlaceOf(const forms::PictureBox* box) {
    return Place{box->Left(), box->Top(), box->Width(), box->Height()};
}

// QCOMPARE prints places through this.
char* toString(const Place& place) {
    // The UTF-8 bytes are a temporary that dies with this statement, so they are copied. The test
    // library releases the text with delete[], which matches how qstrdup allocates it.
    return qstrdup(QStringLiteral("(%1, %2, %3 x %4)")
                       .arg(place.left).arg(place.top).arg(place.width).arg(place.height)
                       .toUtf8());
}

// Drags data over the window, from outside it to the centre of a box
// within it, and drops it there when the window accepts it, as the window
// system hands a drag to a window. True when the window accepted the drop.
bool DropOn(QWidget* box, const QMimeData& data) {
    // The native window exists once the widget has been shown, so this helper relies on init()
    // having shown it.
    QWindow* window = box->window()->windowHandle();
    // The events go to the top-level window, so the centre of the box is converted to that
    // window's coordinates; Qt then finds the widget under the point.
    const QPointF at = box->mapTo(box->window(), QPointF(box->width() / 2.0, box->height() / 2.0));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // A refused enter ends the drag here and no drop is sent. Callers see the same false whether
    // the enter or the drop was refused.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// Drag events keep just a pointer to the data, so the owner must outlive the call to DropOn. A
// temporary dereferenced in the argument list does, as it lives to the end of the full expression.
std::unique_ptr<QMimeData> FileData(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Accepts a whole number or one to four decimals whose last digit is not zero: 12, 12.5 and
// 12.0345 match, while 12.50 and 12.34567 do not.
const QRegularExpression kCaption(QStringLiteral("^算法用时 \\d+(\\.\\d{0,3}[1-9])? ms$"));

}  // namespace

// The test library calls init() and cleanup() around each test function and each data row, so
// every case starts with a new window on the sample picture at levels 8 and 5. A function ending
// in _data supplies the rows for the test of the same name.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, so files from earlier tests are still there in later ones.
    // Tests that count files make their own folder, and the name no-such-folder must stay unused
    // here.
    QTemporaryDir folder_;
    FakeDialogs dialogs_;
    // Declared after dialogs_ so that it is destroyed first, because its hooks point into
    // dialogs_.
    std::unique_ptr<FrmTest> window_;

    // The pixels follow a pattern fixed by position, so a test can compare a decoded picture with
    // PatternPixel without trusting the loader.
    QString Bmp(const QString& name, int width, int height) {
        const QString path = folder_.filePath(name);
        app_test::WriteFile(path, app_test::PatternBmp(width, height, false));
        return path;
    }

    // The click runs the whole command before it returns, so results can be checked on the next
    // line. An empty path acts as a cancel, and the answer stays set for later clicks.
    void Open(const QString& path) {
        dialogs_.openAnswer = path;
        window_->CmdOpen()->click();
    }

    // Clicks the box instead of setting its state, so the window reacts as it does to a user. The
    // test comes first because a click toggles: with the state already right it would undo it.
    void SetPreview(bool on) {
        if (window_->ChkPreview()->isChecked() != on) window_->ChkPreview()->click();
    }

    // The result holds what the library makes of the source at these levels.
    bool ResultIsRetouched(int smooth, int method, int whiten) const {
        // The expected bytes come from a separate library run on the window's present source. This
        // proves the settings were applied but not that the right picture is loaded, so tests
        // check the source on their own.
        return app_test::BytesOf(window_->ResultImage()) ==
               app_test::Retouched(window_->SourceImage(), smooth, method, whiten);
    }

    // Both picture boxes show their buffers from (left, top) of their
    // backing images, at 1:1.
    bool ShowsBuffersAt(int left, int top, int width, int height) const {
        const QImage& source = window_->PicSrc()->Image();
        const QImage& result = window_->PicDst()->Image();
        const int32_t sw = window_->SourceImage().Width();
        const int32_t sh = window_->SourceImage().Height();
        // Two opposite corners and one point off the centre: a shift, a wrong scale or swapped
        // sides shows up in at least one of them for the patterned pictures. For 800 x 533 the
        // points are (0, 0), (799, 532) and (266, 266).
        for (const QPoint at : {QPoint(0, 0), QPoint(width - 1, height - 1), QPoint(width / 3, height / 2)}) {
            // Maps a shown pixel back to its buffer pixel, multiplying before the whole-number
            // division to keep precision. At equal sizes it gives the same pixel; for a 400 wide
            // picture shown 267 wide, 266 * 400 / 267 gives 398.
            const int x = at.x() * sw / width;
            const int y = at.y() * sh / height;
            if (!(app_test::PixelOf(source, left + at.x(), top + at.y()) ==
                  app_test::PixelOf(window_->SourceImage(), x, y))) {
                return false;
            }
            if (!(app_test::PixelOf(result, left + at.x(), top + at.y()) ==
                  app_test::PixelOf(window_->ResultImage(), x, y))) {
                return false;
            }
        }
        return true;
    }

private slots:
    // The dialogs are reset by assignment, which keeps their address, and before the window is
    // built with hooks into them. Waiting for exposure ensures the native window that DropOn
    // needs; if the wait fails, the test function is not run.
    void init() {
        dialogs_ = FakeDialogs();
        window_ = std::make_unique<FrmTest>(dialogs_.Hooks());
        window_->Load();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Runs after failed tests too. Putting the system clock back matters after
    // tickClockGivesWholeMilliseconds, whose source refers to a local variable that is gone once
    // that test returns.
    void cleanup() {
        window_.reset();
        API::UseCounterSource(API::SystemCounterSource());
    }

    void startsOnTheProcessedSample() {
        QCOMPARE(window_->SourceImage().Width(), 800);
        QCOMPARE(window_->SourceImage().Height(), 533);
        QCOMPARE(window_->ResultImage().Width(), 800);
        QCOMPARE(window_->ResultImage().Height(), 533);
        Cimage sample;
        // A path starting with a colon and a slash names a resource built into the program, so the
        // sample needs no file on disk.
        sample.LoadPictureFromFile(QStringLiteral(":/tessivane/sample-portrait.jpg"));
        QCOMPARE(app_test::BytesOf(window_->SourceImage()), app_test::BytesOf(sample));
        QVERIFY(ResultIsRetouched(8, WhitenLogCurve, 5));
        // Guards the check above: if processing left the picture unchanged, source and result
        // could agree with the library and still show nothing.
        QVERIFY(app_test::BytesOf(window_->ResultImage()) != app_test::BytesOf(sample));
        QVERIFY2(kCaption.match(window_->windowTitle()).hasMatch(),
                 qPrintable(window_->windowTitle()));
        QVERIFY(ShowsBuffersAt(0, 0, 800, 533));
    }

    void startsWithBothPicturesCentredAtOneToOne() {
        // Half the difference between frame and picture: (750 - 800) / 2 = -25 and (650 - 533) / 2
        // = 58.5.
        const Place centred{-25, 58.5, 800, 533};
        QCOMPARE(PlaceOf(window_->PicSrc()), centred);
        QCOMPARE(PlaceOf(window_->PicDst()), centred);
        // The widget itself can sit only on whole pixels, so 58.5 becomes 59 here while Top()
        // keeps the half for later arithmetic.
        QCOMPARE(window_->PicSrc()->geometry(), QRect(-25, 59, 800, 533));
        QCOMPARE(PlaceOf(window_->PicSrcFrame()), (Place{8, 8, 750, 650}));
        QCOMPARE(PlaceOf(window_->PicDstFrame()), (Place{772, 8, 750, 650}));
        // Being children of the frames, the boxes have places relative to them and are clipped by
        // them; a left of -25 hides 25 pixels instead of covering the neighbouring controls.
        QCOMPARE(window_->PicSrc()->parentWidget(), window_->PicSrcFrame());
        QCOMPARE(window_->PicDst()->parentWidget(), window_->PicDstFrame());
        QCOMPARE(window_->PicSrc()->Picture(), nullptr);
        QCOMPARE(window_->PicDst()->Picture(), nullptr);
    }

    void startsWithTheControlsOfItsLayout() {
        QCOMPARE(window_->size(), QSize(1537, 712));
        // Equal limits are what keep the user from resizing the window.
        QCOMPARE(window_->minimumSize(), window_->maximumSize());
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));

        QCOMPARE(window_->CmdOpen()->geometry(), QRect(12, 670, 67, 25));
        QCOMPARE(window_->CmdOpen()->text(), QStringLiteral("选择图像"));
        QCOMPARE(window_->CmdSave()->geometry(), QRect(80, 670, 65, 25));
        QCOMPARE(window_->CmdSave()->text(), QStringLiteral("保存图像"));
        QCOMPARE(window_->ChkPreview()->geometry(), QRect(230, 672, 83, 23));
        QCOMPARE(window_->ChkPreview()->text(), QStringLiteral(" 完整预览"));
        QVERIFY(!window_->ChkPreview()->isChecked());
        QCOMPARE(window_->DeNoise()->geometry(), QRect(380, 672, 249, 25));
        QCOMPARE(window_->Whiten()->geometry(), QRect(730, 672, 249, 25));
        for (QScrollBar* bar : {window_->DeNoise(), window_->Whiten()}) {
            QCOMPARE(bar->orientation(), Qt::Horizontal);
            QCOMPARE(bar->minimum(), 1);
            QCOMPARE(bar->maximum(), 10);
        }
        // The calls to ResultIsRetouched with 8 and 5 throughout this class rest on these two
        // starting values.
        QCOMPARE(window_->DeNoise()->value(), 8);
        QCOMPARE(window_->Whiten()->value(), 5);
        QCOMPARE(window_->WhitenMethod(0)->geometry(), QRect(1118, 674, 99, 25));
        QCOMPARE(window_->WhitenMethod(0)->text(), QStringLiteral("基于log曲线"));
        QVERIFY(window_->WhitenMethod(0)->isChecked());
        QCOMPARE(window_->WhitenMethod(1)->geometry(), QRect(1244, 674, 99, 25));
        QCOMPARE(window_->WhitenMethod(1)->text(), QStringLiteral("基于色彩平衡"));
        QVERIFY(!window_->WhitenMethod(1)->isChecked());

        // Labels 1 and 3 show the current levels, and the level tests read them by these indexes.
        const QStringList labels{QStringLiteral("磨皮程度"), QStringLiteral("8"),
                                 QStringLiteral("美白程度"), QStringLiteral("5"),
                                 QStringLiteral("美白方式：")};
        const QList<QPoint> corners{{322, 676}, {636, 680}, {668, 680}, {986, 678}, {1032, 678}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(window_->LblInfo(i)->text(), labels[i]);
            QCOMPARE(window_->LblInfo(i)->pos(), corners[i]);
            // Text size depends on the font in use, so the labels are compared with their own size
            // hint and not with fixed numbers.
            QCOMPARE(window_->LblInfo(i)->size(), window_->LblInfo(i)->sizeHint());
        }
    }

    void carriesTheIconInThreeSizes() {
        const QList<QSize> sizes = window_->windowIcon().availableSizes();
        for (const int side : {16, 32, 48}) QVERIFY(sizes.contains(QSize(side, side)));
    }

    void opensAPicture() {
        Open(Bmp(QStringLiteral("small.bmp"), 300, 200));
        // The third entry is empty because this window has not opened a picture yet.
        QCOMPARE(dialogs_.openRequests,
                 (QStringList{QStringLiteral("All Supported Images|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.webp|"
                                             "BMP Images|*.bmp|JPG Images|*.jpg;*.jpeg|PNG Images|*.png|"
                                             "TIFF Images|*.tif;*.tiff|WebP Images|*.webp"),
                              QStringLiteral("选择图像"), QString()}));
        QVERIFY(dialogs_.messages.isEmpty());
        QCOMPARE(window_->SourceImage().Width(), 300);
        QCOMPARE(window_->SourceImage().Height(), 200);
        // The last pixel of the last row would differ if the rows were flipped or the picture were
        // cut short.
        QVERIFY(app_test::PixelOf(window_->SourceImage(), 299, 199) == PatternPixel(299, 199));
        QCOMPARE(window_->ResultImage().Width(), 300);
        QVERIFY(ResultIsRetouched(8, WhitenLogCurve, 5));
        // (750 - 300) / 2 and (650 - 200) / 2 both give 225.
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{225, 225, 300, 200}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{225, 225, 300, 200}));
        QVERIFY(ShowsBuffersAt(0, 0, 300, 200));
        QVERIFY(kCaption.match(window_->windowTitle()).hasMatch());
    }

    void shortcutsRunTheOpenAndSaveCommands() {
        window_->activateWindow();
        // Qt runs a window's shortcuts while that window is active, so the key presses below would
        // be lost without this wait.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        dialogs_.openAnswer = Bmp(QStringLiteral("by-key.bmp"), 120, 90);
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs_.openRequests.size(), 3);
        QCOMPARE(window_->SourceImage().Width(), 120);
        QVERIFY(ResultIsRetouched(8, WhitenLogCurve, 5));

        dialogs_.saveAnswer = folder_.filePath(QStringLiteral("by-key"));
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dialogs_.saveRequests.size(), 3);
        Cimage saved;
        saved.LoadPictureFromFile(folder_.filePath(QStringLiteral("by-key.png")));
        // PNG is lossless, so the file read back can be compared byte for byte with the result.
        QCOMPARE(app_test::BytesOf(saved), app_test::BytesOf(window_->ResultImage()));

        // The letters alone do nothing.
        QTest::keyClick(window_.get(), Qt::Key_O);
        QTest::keyClick(window_.get(), Qt::Key_S);
        QCOMPARE(dialogs_.openRequests.size(), 3);
        QCOMPARE(dialogs_.saveRequests.size(), 3);
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void droppedPictureOpensWithoutADialog() {
        const QString path = Bmp(QStringLiteral("dropped.bmp"), 300, 200);
        QVERIFY(DropOn(window_->PicSrc(), *FileData({QUrl::fromLocalFile(path)})));
        QVERIFY(dialogs_.openRequests.isEmpty());
        QVERIFY(dialogs_.messages.isEmpty());
        QCOMPARE(window_->SourceImage().Width(), 300);
        QVERIFY(app_test::PixelOf(window_->SourceImage(), 299, 199) == PatternPixel(299, 199));
        QVERIFY(ResultIsRetouched(8, WhitenLogCurve, 5));
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{225, 225, 300, 200}));
        QVERIFY(ShowsBuffersAt(0, 0, 300, 200));
    }

    // The drop itself is accepted, since the data holds a local file; that the content does not
    // decode comes out afterwards, through the message.
    void droppedFileThatDoesNotDecodeSaysSoAndKeepsEverything() {
        const QString path = folder_.filePath(QStringLiteral("dropped-notes.jpg"));
        app_test::WriteFile(path, "not a picture at all");
        const std::vector<uint8_t> source = app_test::BytesOf(window_->SourceImage());
        QVERIFY(DropOn(window_->PicDst(), *FileData({QUrl::fromLocalFile(path)})));
        QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("不支持的图像格式。")});
        QCOMPARE(app_test::BytesOf(window_->SourceImage()), source);
    }

    void onlyLocalFilesAreTakenFromADrop() {
        const std::vector<uint8_t> source = app_test::BytesOf(window_->SourceImage());
        QMimeData text;
        // Text that looks like a file name is not a file: the drag has to carry a URL.
        text.setText(QStringLiteral("portrait.jpg"));
        QVERIFY(!DropOn(window_->PicSrc(), text));
        QVERIFY(!DropOn(window_->PicSrc(), *FileData({QUrl(QStringLiteral("https://example.org/a.jpg"))})));
        QCOMPARE(app_test::BytesOf(window_->SourceImage()), source);
        QVERIFY(dialogs_.messages.isEmpty());

        const QString path = Bmp(QStringLiteral("second.bmp"), 64, 48);
        // The web address stands first on purpose: the window has to look past it for a local
        // file, not just take the first entry.
        QVERIFY(DropOn(window_->PicSrc(), *FileData({QUrl(QStringLiteral("https://example.org/a.jpg")),
                                                    QUrl::fromLocalFile(path)})));
        QCOMPARE(window_->SourceImage().Width(), 64);
    }

    // The dialog starts in the folder of the last picture that opened, by
    // the dialog or by a drop; a new window starts with none.
    void openDialogStartsInTheFolderOfTheLastPicture() {
        // Each request ends with the initial folder, so last() belongs to the latest call.
        const auto startFolder = [this] { return dialogs_.openRequests.last(); };
        QDir(folder_.path()).mkpath(QStringLiteral("shoot/day two"));
        const QString shoot = folder_.filePath(QStringLiteral("shoot"));
        const QString dayTwo = folder_.filePath(QStringLiteral("shoot/day two"));
        Open(Bmp(QStringLiteral("shoot/one.bmp"), 60, 50));
        // The remembered folder can be seen only in a new request. Answering that request with a
        // cancel leaves the folder unchanged for the next step.
        Open(QString());
        QCOMPARE(startFolder(), shoot);
        // The file lies in the other folder, so the check that follows would see dayTwo if a
        // failed open were remembered.
        const QString undecodable = dayTwo + QStringLiteral("/notes.jpg");
        app_test::WriteFile(undecodable, "not a picture");
        Open(undecodable);
        Open(QString());
        QCOMPARE(startFolder(), shoot);
        QVERIFY(DropOn(window_->PicSrc(), *FileData({QUrl::fromLocalFile(Bmp("shoot/day two/two.bmp", 60, 50))})));
        Open(QString());
        QCOMPARE(startFolder(), dayTwo);

        // Declared before the second window so that it outlives the hooks. This window is built in
        // the same process while the first still remembers dayTwo, which shows that the folder
        // belongs to one window.
        FakeDialogs otherDialogs;
        FrmTest another(otherDialogs.Hooks());
        another.CmdOpen()->click();
        QCOMPARE(otherDialogs.openRequests.last(), QString());
    }

    void cancelledOpenChangesNothing() {
        const std::vector<uint8_t> source = app_test::BytesOf(window_->SourceImage());
        // Equal bytes could also come from reloading the same picture; an unchanged address shows
        // that the buffer was left alone.
        const uint8_t* pixels = window_->SourceImage().Pointer();
        const QString caption = window_->windowTitle();
        Open(QString());
        QCOMPARE(dialogs_.openRequests.size(), 3);
        QCOMPARE(window_->SourceImage().Pointer(), pixels);
        QCOMPARE(app_test::BytesOf(window_->SourceImage()), source);
        QCOMPARE(window_->windowTitle(), caption);
        QVERIFY(dialogs_.messages.isEmpty());
    }

    // The picture, its result, the view and the caption stay exactly as they
    // were, and keep working.
    void undecodableFileKeepsEverything() {
        const QString path = folder_.filePath(QStringLiteral("notes.jpg"));
        app_test::WriteFile(path, "not a picture at all");
        const std::vector<uint8_t> source = app_test::BytesOf(window_->SourceImage());
        const std::vector<uint8_t> result = app_test::BytesOf(window_->ResultImage());
        const QString caption = window_->windowTitle();
        Open(path);
        QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("不支持的图像格式。")});
        QCOMPARE(app_test::BytesOf(window_->SourceImage()), source);
        QCOMPARE(app_test::BytesOf(window_->ResultImage()), result);
        QCOMPARE(window_->windowTitle(), caption);
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{-25, 58.5, 800, 533}));

        // The rest checks that the window is still usable after the failure, through a level
        // change, the preview and a save.
        window_->Whiten()->setValue(9);
        QVERIFY(ResultIsRetouched(8, WhitenLogCurve, 9));
        SetPreview(true);
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{0, 0, 600, 600}));
        dialogs_.saveAnswer = folder_.filePath(QStringLiteral("after-failure"));
        window_->CmdSave()->click();
        QVERIFY(QFileInfo::exists(folder_.filePath(QStringLiteral("after-failure.png"))));
    }

    void fittedPreviewLayout_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("previewRect");
        // The preview area is 600 x 600 and small pictures are not enlarged. 300 x 200 leaves
        // margins of 150 and 200; 1200 x 800 is halved to 600 x 400 with 100 above; 400 x 900
        // becomes 267 x 600, and its margin of 166.5 is cut to 166.
        QTest::newRow("small picture unscaled") << 300 << 200 << QList<int>{150, 200, 300, 200};
        QTest::newRow("large picture scaled down") << 1200 << 800 << QList<int>{0, 100, 600, 400};
        QTest::newRow("tall picture") << 400 << 900 << QList<int>{166, 0, 267, 600};
    }
    void fittedPreviewLayout() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<int>, previewRect);
        Open(Bmp(QStringLiteral("preview.bmp"), width, height));
        SetPreview(true);
        const PreviewRectangle rect = window_->PreviewRect();
        QCOMPARE((QList<int>{rect.left, rect.top, rect.width, rect.height}), previewRect);
        // In preview each box fills the whole square, and the picture's own offset lies inside the
        // box's image. That offset is why the rectangle is passed to ShowsBuffersAt below.
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{0, 0, 600, 600}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{0, 0, 600, 600}));
        QVERIFY(ShowsBuffersAt(rect.left, rect.top, rect.width, rect.height));
        // Outside the rectangle the boxes show their background.
        QCOMPARE(window_->PicSrc()->Image().pixelColor(0, 0),
                 window_->PicSrc()->palette().color(QPalette::Base));
    }

    void previewOffRecentres() {
        Press(window_->PicSrc(), {400, 200});
        MoveHeld(window_->PicSrc(), {420, 200});
        // -25 + 420 - 400 = -5. The pan puts the view off centre, so the check after the preview
        // can tell centring from merely restoring the old place.
        QCOMPARE(window_->PicSrc()->Left(), -5.0);
        SetPreview(true);
        SetPreview(false);
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{-25, 58.5, 800, 533}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{-25, 58.5, 800, 533}));
        QVERIFY(ShowsBuffersAt(0, 0, 800, 533));
    }

    void previewDoesNotPan() {
        SetPreview(true);
        Press(window_->PicSrc(), {300, 300});
        MoveHeld(window_->PicSrc(), {250, 250});
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{0, 0, 600, 600}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{0, 0, 600, 600}));
    }

    // The sample is 800 wide in a 750 frame: left may run from 0 to -50;
    // it is 533 high in a 650 frame: it sits at 58.5 and cannot move.
    void dragPansBothPicturesWithinTheFrame() {
        // The steps build on each other: every new left is the current left plus the pointer
        // position minus the point grabbed at 400, so removing or reordering a move changes the
        // later numbers.
        forms::PictureBox* source = window_->PicSrc();
        forms::PictureBox* result = window_->PicDst();
        // The pointer stays over the point grabbed, as the box moves with it.
        Press(source, {400.5F, 200.5F});  // drag start rounds to 400, 200 (ties to even)
        MoveHeld(source, {420.5F, 180.0F});  // -25 + 420.5 - 400 = -4.5, even: -4
        QCOMPARE(source->Left(), -4.0);
        QCOMPARE(result->Left(), -4.0);
        QCOMPARE(source->Top(), 58.5);
        MoveHeld(source, {500, 200});  // would give a positive left: set to 0
        QCOMPARE(source->Left(), 0.0);
        QCOMPARE(result->Left(), 0.0);
        MoveHeld(source, {370, 200});  // 0 - 30
        QCOMPARE(source->Left(), -30.0);
        MoveHeld(source, {385, 900});  // -30 - 15 = -45; the top still does not move
        QCOMPARE(source->Left(), -45.0);
        QCOMPARE(source->Top(), 58.5);
        MoveHeld(source, {390, 200});  // -45 - 10 = -55 crosses -50: dropped, not clamped
        QCOMPARE(source->Left(), -45.0);
        QCOMPARE(result->Left(), -45.0);
        // The widget follows the coordinates at once, again with 58.5 shown as 59.
        QCOMPARE(result->geometry().topLeft(), QPoint(-45, 59));
        // What is drawn moves with the boxes: nothing is redrawn.
        QVERIFY(ShowsBuffersAt(0, 0, 800, 533));
    }

    void dragOverTheResultMovesBoth() {
        Press(window_->PicDst(), {100, 100});
        MoveHeld(window_->PicDst(), {90, 100});
        // -25 + 90 - 100 = -35, the same for both boxes although the pointer was over the result
        // alone.
        QCOMPARE(window_->PicSrc()->Left(), -35.0);
        QCOMPARE(window_->PicDst()->Left(), -35.0);
    }

    void dragPansVerticallyWhenThePictureIsTaller() {
        Open(Bmp(QStringLiteral("tall.bmp"), 700, 700));  // frame 750 x 650: left 25, top -25
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{25, -25, 700, 700}));
        Press(window_->PicSrc(), {10, 10});
        // Each axis is judged on its own: left would become 25 + 0 - 10 = 15 and is refused, while
        // top becomes -25 + 20 - 10 = -15 and is taken.
        MoveHeld(window_->PicSrc(), {0, 20});  // top -15; left 25 is positive: stays
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{25, -15, 700, 700}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{25, -15, 700, 700}));
        MoveHeld(window_->PicSrc(), {10, -30});  // -15 - 40 = -55 < -50: dropped
        QCOMPARE(window_->PicSrc()->Top(), -15.0);
    }

    void onlyTheLeftButtonAloneDrags_data() {
        // The buttons pass through the data table as plain integers and are cast back to Qt's
        // types in the test.
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("held");
        QTest::newRow("right") << int(Qt::RightButton) << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton) << int(Qt::MiddleButton);
        // The left press does start a drag here; the move must still be ignored because a second
        // button is held.
        QTest::newRow("left and right") << int(Qt::LeftButton)
                                        << int(Qt::LeftButton | Qt::RightButton);
        QTest::newRow("no button") << int(Qt::NoButton) << int(Qt::NoButton);
    }
    void onlyTheLeftButtonAloneDrags() {
        QFETCH(int, pressed);
        QFETCH(int, held);
        forms::PictureBox* source = window_->PicSrc();
        if (pressed != Qt::NoButton) {
            SendMouse(source, QEvent::MouseButtonPress, {400, 200}, Qt::MouseButton(pressed),
                      Qt::MouseButtons(pressed));
        }
        // With the left button alone this same move takes the box to -5, so an unchanged place
        // shows that it was ignored.
        MoveHeld(source, {420, 200}, Qt::MouseButtons(held));
        QCOMPARE(PlaceOf(source), (Place{-25, 58.5, 800, 533}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{-25, 58.5, 800, 533}));
    }

    void otherButtonsDoNotMoveTheDragStart() {
        forms::PictureBox* source = window_->PicSrc();
        Press(source, {400, 200});
        Press(source, {100, 100}, Qt::RightButton);
        // Measured from 400 this gives -35. Had the right press moved the start to 100, the left
        // would come out positive and be set to 0.
        MoveHeld(source, {390, 200});
        QCOMPARE(source->Left(), -35.0);
    }

    // The steps run in order on one window, and each check includes the settings left by the
    // earlier ones. A control that reset another, or a change that used an old value, would fail
    // here.
    void levelsAndMethodReachTheLibrary() {
        window_->DeNoise()->setValue(10);
        QCOMPARE(window_->LblInfo(1)->text(), QStringLiteral("10"));
        QVERIFY(ResultIsRetouched(10, WhitenLogCurve, 5));
        window_->Whiten()->setValue(1);
        QCOMPARE(window_->LblInfo(3)->text(), QStringLiteral("1"));
        QVERIFY(ResultIsRetouched(10, WhitenLogCurve, 1));
        window_->WhitenMethod(1)->click();
        QVERIFY(window_->WhitenMethod(1)->isChecked());
        QVERIFY(ResultIsRetouched(10, WhitenColourBalance, 1));
        window_->DeNoise()->setValue(1);
        QCOMPARE(window_->LblInfo(1)->text(), QStringLiteral("1"));
        QVERIFY(ResultIsRetouched(1, WhitenColourBalance, 1));
        window_->Whiten()->setValue(10);
        QVERIFY(ResultIsRetouched(1, WhitenColourBalance, 10));
        window_->WhitenMethod(0)->click();
        QVERIFY(ResultIsRetouched(1, WhitenLogCurve, 10));
        QVERIFY(ShowsBuffersAt(0, 0, 800, 533));
    }

    void scrollBarStepsAndPagesByOne() {
        window_->DeNoise()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(window_->LblInfo(1)->text(), QStringLiteral("7"));
        // Qt's default page step is 10, which would jump from 5 to the maximum; reaching 6 shows
        // that the window sets the step to one.
        window_->Whiten()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(window_->LblInfo(3)->text(), QStringLiteral("6"));
        QVERIFY(ResultIsRetouched(7, WhitenLogCurve, 6));
        window_->Whiten()->triggerAction(QAbstractSlider::SliderToMaximum);
        // A step past the end is held at the maximum, so the label stays at 10.
        window_->Whiten()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(window_->LblInfo(3)->text(), QStringLiteral("10"));
    }

    void changeAfterPanningRedrawsInPlace() {
        Press(window_->PicSrc(), {400, 200});
        MoveHeld(window_->PicSrc(), {390, 200});
        // Processing again must replace the pixels without centring the view: the left of -35 from
        // the drag has to survive.
        window_->DeNoise()->setValue(3);
        QCOMPARE(PlaceOf(window_->PicSrc()), (Place{-35, 58.5, 800, 533}));
        QCOMPARE(PlaceOf(window_->PicDst()), (Place{-35, 58.5, 800, 533}));
        QVERIFY(ResultIsRetouched(3, WhitenLogCurve, 5));
        QVERIFY(ShowsBuffersAt(0, 0, 800, 533));
    }

    void changeInPreviewRedrawsTheResultAtThePreviewRectangle() {
        SetPreview(true);
        window_->WhitenMethod(1)->click();
        QVERIFY(ResultIsRetouched(8, WhitenColourBalance, 5));
        const PreviewRectangle rect = window_->PreviewRect();
        // A result drawn at the box's corner, as it is outside the preview, would miss these
        // offsets.
        QVERIFY(ShowsBuffersAt(rect.left, rect.top, rect.width, rect.height));
    }

    void savesTheResult_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // The rows show the rule for names: .png is added unless the name already ends so in
        // either case, and another extension is kept in front of it.
        QTest::newRow("no extension") << "photo" << "photo.png";
        QTest::newRow("png extension") << "photo.png" << "photo.png";
        QTest::newRow("png extension in capitals") << "photo.PNG" << "photo.PNG";
        QTest::newRow("another extension") << "photo.jpg" << "photo.jpg.png";
    }
    void savesTheResult() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // A folder of its own for each row lets the listing below demand exactly one file.
        const QTemporaryDir folder;
        dialogs_.saveAnswer = folder.filePath(typed);
        window_->CmdSave()->click();
        QCOMPARE(dialogs_.saveRequests, (QStringList{QStringLiteral("Png Images|*.Png"),
                                                     QStringLiteral("保存图像"), QString()}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{written});
        Cimage saved;
        saved.LoadPictureFromFile(folder.filePath(written));
        QCOMPARE(app_test::BytesOf(saved), app_test::BytesOf(window_->ResultImage()));
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void cancelledSaveWritesNothing() {
        const QTemporaryDir folder;
        // With an empty answer the hook returns before confirmName, so nothing is asked and no
        // path reaches the window.
        dialogs_.saveAnswer = QString();
        window_->CmdSave()->click();
        QCOMPARE(dialogs_.saveRequests.size(), 3);
        QVERIFY(QDir(folder.path()).isEmpty());
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void failedSaveSaysSo() {
        dialogs_.saveAnswer = folder_.filePath(QStringLiteral("no-such-folder/photo"));
        window_->CmdSave()->click();
        QCOMPARE(dialogs_.messages.size(), 1);
        QVERIFY(dialogs_.messages[0].startsWith(QStringLiteral("无法保存文件")));
        // The message names the file that would have been written, with its extension, and not the
        // bare name that was typed.
        QVERIFY(dialogs_.messages[0].contains(QStringLiteral("photo.png")));
    }

    // The question names the file that saving writes; No keeps it, Yes
    // replaces it.
    void savingOverAFileAsksFirst() {
        const QString file = folder_.filePath(QStringLiteral("photo.png"));
        app_test::WriteFile(file, "old");
        // Typed without the extension while photo.png exists, so the check for an existing file
        // must use the completed name; looking for photo would find nothing and not ask.
        dialogs_.saveAnswer = folder_.filePath(QStringLiteral("photo"));
        window_->CmdSave()->click();
        QCOMPARE(dialogs_.questions.size(), 1);
        QVERIFY2(dialogs_.questions[0].startsWith(file), qPrintable(dialogs_.questions[0]));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        // Closed so that this handle is not holding the file open when the second save replaces
        // it.
        kept.close();

        dialogs_.replaceAnswer = true;
        window_->CmdSave()->click();
        // The earlier refusal is not remembered: the second save asks again, and this time goes
        // ahead.
        QCOMPARE(dialogs_.questions.size(), 2);
        Cimage saved;
        saved.LoadPictureFromFile(file);
        QCOMPARE(app_test::BytesOf(saved), app_test::BytesOf(window_->ResultImage()));
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void tickClockGivesWholeMilliseconds() {
        int32_t tick = 1000;
        // The first function reports that there is no fine counter, which leaves the tick
        // function. Each reading is 8 more than the last, so the start and end of one run, such as
        // 1008 and 1016, differ by 8 whatever the starting value.
        API::UseCounterSource(API::CounterSource{
            [](int64_t&) { return false; },
            [] { return int64_t{0}; },
            [&tick] { return tick += 8; },
        });
        // The level must differ from the present 8, since a scroll bar set to the value it already
        // has sends no change and nothing would be timed.
        window_->DeNoise()->setValue(2);
        QCOMPARE(window_->windowTitle(), QStringLiteral("算法用时 8 ms"));
    }

    // Closing does not destroy the window object, which window_ still owns, so the images can be
    // asked for their handles; cleanup() deletes the object later.
    void closingReleasesBothBuffers() {
        window_->close();
        QCOMPARE(window_->SourceImage().handle(), nullptr);
        QCOMPARE(window_->ResultImage().handle(), nullptr);
    }
};

// The generated file included after this holds the code Qt needs for the class. It comes last
// because it needs the full class definition, which lives in this source file and not in a header.
TESSIVANE_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
