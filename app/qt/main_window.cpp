#include "main_window.h"

#include "api.h"
#include "forms/platform.h"
#include "program_icon.h"
#include "velumo_binding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <utility>

using tessivane::Control;
using tessivane::ControlId;

namespace {

const QString kSamplePicture = QStringLiteral(":/tessivane/sample-portrait.jpg");

// The size is passed explicitly because a string_view need not end in a null character.
QString TextOf(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString TextOf(const tessivane::ControlLayout& layout) { return TextOf(layout.text); }

// Returns the pointer in its own type, so a control can be created and placed in one expression.
// The template parameter hides the layout function Control inside this body.
template <typename Control>
Control* Place(Control* control, const tessivane::ControlLayout& layout) {
    control->setGeometry(layout.left, layout.top, layout.width, layout.height);
    return control;
}

// Labels take the size of their text in the window's font.
QLabel* MakeLabel(QWidget* parent, const tessivane::ControlLayout& layout) {
    auto* label = new QLabel(TextOf(layout), parent);
    label->move(layout.left, layout.top);
    label->adjustSize();
    return label;
}

QScrollBar* MakeLevelBar(QWidget* parent, const tessivane::ControlLayout& layout) {
    auto* bar = Place(new QScrollBar(Qt::Horizontal, parent), layout);
    // The range must come before the value: a new scroll bar spans 0 to 99 and setValue clamps, so
    // a starting value of 120 would otherwise end up as 99.
    bar->setRange(layout.minimum, layout.maximum);
    bar->setSingleStep(1);
    // A click in the trough moves one level, just like an arrow; the toolkit's default page is 10.
    bar->setPageStep(1);
    bar->setValue(layout.value);
    return bar;
}

// Command, check and option buttons; the layout's value selects the latter two.
template <typename Button>
Button* MakeButton(QWidget* parent, const tessivane::ControlLayout& layout) {
    auto* button = Place(new Button(TextOf(layout), parent), layout);
    // Has no effect on a push button, which is not checkable by default.
    button->setChecked(layout.value != 0);
    return button;
}

// The first local file among dropped data; empty when there is none.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr) return QString();
    for (const QUrl& url : data->urls()) {
        // Dropped links to web pages are URLs too, and are passed over.
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return QString();
}

}  // namespace

FrmTestDialogs FrmTestDialogs::System() {
    return FrmTestDialogs{&API::ShowOpenDialog, &API::ShowSaveDialog,
                          &forms::ShowCriticalMessage, &forms::AskYesNo};
}

// The order matters: the font is set before the labels measure their text, and the controls exist
// before their signals are connected. Because connecting comes last, the initial values set on the
// scroll bars do not reach the core.
FrmTest::FrmTest(FrmTestDialogs dialogs)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(std::move(dialogs)) {
    setWindowTitle(TextOf(tessivane::kDesignCaption));
    setWindowIcon(ProgramIcon());
    QFont windowFont = font();
    windowFont.setPixelSize(tessivane::kFontPixels);
    setFont(windowFont);
    setFixedSize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    CreateControls();
    ConnectHandlers();
    CentreOnScreen();
}

// Members go before the QWidget base, and core_, declared last, goes first, so the core is
// destroyed while the dialogs and child widgets still exist. The widgets are then deleted by their
// parent.
FrmTest::~FrmTest() = default;

void FrmTest::CreateControls() {
    // One decoded picture is shared by both boxes, and is null if the resource does not decode.
    // The boxes keep it until TakeSamplePicture clears them.
    const std::shared_ptr<const forms::StdPicture> sample = forms::StdPicture::Load(kSamplePicture);
    const auto makeFrame = [this](ControlId id) {
        const tessivane::ControlLayout& layout = Control(id);
        auto* frame = new forms::PictureBox(this, QPalette::HighlightedText);
        frame->Move(layout.left, layout.top, layout.width, layout.height);
        return frame;
    };
    // The picture is a child of its frame, so its position is relative to the frame and whatever
    // extends past the frame is clipped.
    const auto makePicture = [&](forms::PictureBox* frame, ControlId id) {
        const tessivane::ControlLayout& layout = Control(id);
        auto* picture = new forms::PictureBox(frame, QPalette::Base);
        picture->Move(layout.left, layout.top, layout.width, layout.height);
        picture->SetAutoSize(true);
        picture->SetPicture(sample);
        return picture;
    };
    picSrcFrame_ = makeFrame(ControlId::PicSrcFrame);
    picSrc_ = makePicture(picSrcFrame_, ControlId::PicSrc);
    picDstFrame_ = makeFrame(ControlId::PicDstFrame);
    picDst_ = makePicture(picDstFrame_, ControlId::PicDst);

    cmdOpen_ = MakeButton<QPushButton>(this, Control(ControlId::CmdOpen));
    cmdSave_ = MakeButton<QPushButton>(this, Control(ControlId::CmdSave));
    chkPreview_ = MakeButton<QCheckBox>(this, Control(ControlId::ChkPreview));
    // The position in kLabels is also the index that SetLabelText takes, so reordering that table
    // changes which label receives a text.
    for (size_t i = 0; i < lblInfo_.size(); ++i) {
        lblInfo_[i] = MakeLabel(this, Control(tessivane::kLabels[i]));
    }
    deNoise_ = MakeLevelBar(this, Control(ControlId::DeNoise));
    whiten_ = MakeLevelBar(this, Control(ControlId::Whiten));
    whitenMethod_[0] = MakeButton<QRadioButton>(this, Control(ControlId::WhitenMethod0));
    whitenMethod_[1] = MakeButton<QRadioButton>(this, Control(ControlId::WhitenMethod1));
    // The group keeps the two options mutually exclusive; its ids match the indices passed to
    // MethodChosen.
    auto* methods = new QButtonGroup(this);
    methods->addButton(whitenMethod_[0], 0);
    methods->addButton(whitenMethod_[1], 1);
}

// Buttons use clicked, which a programmatic setChecked does not emit, whereas the bars use
// valueChanged, which fires for setValue as well as for the user. Code that sets a bar's value
// after this point therefore triggers the core.
void FrmTest::ConnectHandlers() {
    const auto open = [this] { core_.OpenCommand(); };
    const auto save = [this] { core_.SaveCommand(); };
    connect(cmdOpen_, &QPushButton::clicked, this, open);
    connect(cmdSave_, &QPushButton::clicked, this, save);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            open);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this,
            save);
    connect(chkPreview_, &QCheckBox::clicked, this,
            [this](bool checked) { core_.PreviewClicked(checked); });
    connect(deNoise_, &QScrollBar::valueChanged, this,
            [this](int value) { core_.SmoothLevelChanged(value); });
    connect(whiten_, &QScrollBar::valueChanged, this,
            [this](int value) { core_.WhitenLevelChanged(value); });
    // The index is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    for (int index = 0; index < int(whitenMethod_.size()); ++index) {
        connect(whitenMethod_[static_cast<size_t>(index)], &QRadioButton::clicked, this,
                [this, index] { core_.MethodChosen(index); });
    }
    // A drag over either picture moves both.
    for (forms::PictureBox* box : {picSrc_, picDst_}) {
        connect(box, &forms::PictureBox::MouseDown, this,
                [this](int button, int shift, float x, float y) {
                    core_.MouseDown(button, shift, x, y);
                });
        connect(box, &forms::PictureBox::MouseMove, this,
                [this](int button, int shift, float x, float y) {
                    core_.MouseMove(button, shift, x, y);
                });
    }
}

void FrmTest::CentreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // With a centre at x = 400, a window 1000 wide would start at -100; the clamp below brings it
    // back to the left edge.
    QPoint topLeft = available.center() - QPoint(kClientWidth / 2, kClientHeight / 2);
    // A screen smaller than the window still shows its caption.
    topLeft.setX(std::max(topLeft.x(), available.left()));
    topLeft.setY(std::max(topLeft.y(), available.top()));
    move(topLeft);
}

// The core is unloaded first, and the close is then accepted without asking it, so Unload cannot
// keep the window open.
void FrmTest::closeEvent(QCloseEvent* event) {
    core_.Unload();
    event->accept();
}

// Unless the drag is accepted here, Qt does not deliver the drop to dropEvent.
void FrmTest::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrmTest::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    OpenFile(file);
}

std::unique_ptr<tessivane::PictureBuffer> FrmTest::NewPicture() {
    return std::make_unique<Cimage>();
}

// The picture must be read before the box is cleared. Clearing gives up the box's share of the
// sample, so this is meant to run once for each side.
std::unique_ptr<tessivane::PictureBuffer> FrmTest::TakeSamplePicture(tessivane::Side side) {
    auto picture = std::make_unique<Cimage>();
    picture->LoadPictureFromStdPicture(Box(side)->Picture());
    Box(side)->SetPicture(nullptr);
    return picture;
}

std::unique_ptr<tessivane::PictureBuffer> FrmTest::LoadPicture(const std::string& fileName) {
    auto picture = std::make_unique<Cimage>();
    picture->LoadPictureFromFile(QString::fromStdString(fileName));
    return picture;
}

// AsCimage is an unchecked cast: it holds because NewPicture, TakeSamplePicture and LoadPicture
// all create a Cimage. A buffer of another class would make this undefined behaviour.
bool FrmTest::SavePicture(const tessivane::PictureBuffer& picture, const std::string& fileName) {
    return AsCimage(picture).SavePictureToFile(QString::fromStdString(fileName));
}

bool FrmTest::FileExists(const std::string& fileName) {
    return QFileInfo::exists(QString::fromStdString(fileName));
}

void FrmTest::PlaceBox(tessivane::Side side, const tessivane::BoxPlace& place) {
    Box(side)->Move(place.left, place.top, place.width, place.height);
}

void FrmTest::ClearBox(tessivane::Side side) { Box(side)->Cls(); }

// The source rectangle is the whole picture, so the destination alone sets scale and offset: a
// picture 200 wide drawn into a width of 100 comes out at half size.
void FrmTest::DrawPicture(tessivane::Side side, const tessivane::PictureBuffer& picture,
                          const tessivane::Rect& destination) {
    AsCimage(picture).Render(Box(side)->hDC(), destination.left, destination.top,
                             destination.width, destination.height, 0, 0, picture.Width(),
                             picture.Height());
}

void FrmTest::ShowBox(tessivane::Side side) { Box(side)->Refresh(); }

// Both boxes change together because a drag over either one is handled alike.
void FrmTest::ShowDragPointer(bool draggable) {
    const Qt::CursorShape pointer = draggable ? Qt::OpenHandCursor : Qt::ArrowCursor;
    picSrc_->setCursor(pointer);
    picDst_->setCursor(pointer);
}

void FrmTest::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

// An index outside 0 to 4 throws std::out_of_range from LblInfo. The label is resized because no
// layout manages it, and longer text would be cut off at the old width.
void FrmTest::SetLabelText(int index, const std::string& text) {
    QLabel* label = LblInfo(index);
    label->setText(QString::fromStdString(text));
    label->adjustSize();
}

// Queued input is handled before this returns, so the core can be entered again from within its
// own call.
void FrmTest::RunQueuedEvents() { forms::DoEvents(); }

std::string FrmTest::AskOpenFileName(const tessivane::FileRequest& request) {
    return dialogs_
        .showOpenDialog(this, TextOf(request.filter), TextOf(request.title),
                        TextOf(request.initialDir))
        .toStdString();
}

// The inner lambda holds confirmName by reference, so a replacement dialog must not keep it beyond
// the call.
std::string FrmTest::AskSaveFileName(
    const tessivane::FileRequest& request,
    const std::function<bool(const std::string& name)>& confirmName) {
    // The filter in use is not needed: the result is always PNG.
    int16_t filterIndex = 0;
    return dialogs_
        .showSaveDialog(this, TextOf(request.filter), TextOf(request.title), filterIndex,
                        TextOf(request.initialDir),
                        [&confirmName](const QString& name) {
                            return confirmName(name.toStdString());
                        })
        .toStdString();
}

bool FrmTest::AskYesNo(const std::string& question) {
    return dialogs_.askYesNo(this, QString::fromStdString(question));
}

void FrmTest::ShowCriticalMessage(const std::string& text) {
    dialogs_.showCriticalMessage(this, QString::fromStdString(text));
}

// The library function is obtained at each call, so a failure to bind surfaces here as an
// exception rather than as a Status.
Status FrmTest::RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                          int32_t whitenMethod, int32_t whitenLevel) {
    return velumo_binding::Velumo()(&source, &destination, smoothLevel, whitenMethod,
                                    whitenLevel);
}

tessivane::FixedMilliseconds FrmTest::PreciseMilliseconds() { return API::PreciseMilliseconds(); }

std::string FrmTest::DecimalSeparator() { return API::DecimalSeparator(); }
