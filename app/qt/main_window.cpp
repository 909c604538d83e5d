#include "main_window.h"

#include "api.h"
#include "forms/platform.h"
#include "program_icon.h"
#include "velumo_binding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QString kSamplePicture = QStringLiteral(":/tessivane/sample-portrait.jpg");
const QString kOpenFilter = QStringLiteral(
    "All Supported Images|*.bmp;*.jpg;*.jpeg;*.png|BMP Images|*.bmp|JPG Images|*.jpg;*.jpeg|"
    "PNG Images|*.png");
const QString kSaveFilter = QStringLiteral("Png Images|*.Png");
const QString kUnsupportedFormat = QStringLiteral("不支持的图像格式。");

// The window's font: 12 pixels, the height that the layout's label sizes
// were made for (four Chinese characters in 48 pixels).
constexpr int kFontPixels = 12;

int32_t RoundHalfEven(long double value) {
    const long double rounded = std::nearbyint(value);
    if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// One axis of a drag step. Only a picture at or beyond the frame's near edge
// (position <= 0) moves: to 0 when the wanted position is positive, to the
// wanted position when the far edge stays inside the frame (wanted >= lowest),
// and not at all otherwise.
std::optional<double> PannedPosition(double position, int32_t wanted, double lowest) {
    if (position > 0) return std::nullopt;
    if (wanted > 0) return 0.0;
    if (wanted >= lowest) return double(wanted);
    return std::nullopt;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

template <typename Control>
Control* Place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

// The first local file among dropped data; empty when there is none.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr) return QString();
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return QString();
}

QScrollBar* MakeLevelBar(QWidget* parent, int value, int left, int top) {
    auto* bar = Place(new QScrollBar(Qt::Horizontal, parent), left, top, 249, 25);
    bar->setRange(1, 10);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setValue(value);
    return bar;
}

}  // namespace

FrmTestDialogs FrmTestDialogs::System() {
    return FrmTestDialogs{&API::ShowOpenDialog, &API::ShowSaveDialog,
                          &forms::ShowCriticalMessage};
}

FrmTest::FrmTest(FrmTestDialogs dialogs)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Tessivane"));
    setWindowIcon(ProgramIcon());
    QFont windowFont = font();
    windowFont.setPixelSize(kFontPixels);
    setFont(windowFont);
    setFixedSize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    CreateControls();
    ConnectHandlers();
    CentreOnScreen();
}

FrmTest::~FrmTest() = default;

void FrmTest::CreateControls() {
    const std::shared_ptr<const forms::StdPicture> sample = forms::StdPicture::Load(kSamplePicture);
    const auto makePicture = [&](forms::PictureBox* frame, double left, double top) {
        auto* picture = new forms::PictureBox(frame, QPalette::Base);
        picture->Move(left, top, 800, 533);
        picture->SetAutoSize(true);
        picture->SetPicture(sample);
        return picture;
    };
    picSrcFrame_ = new forms::PictureBox(this, QPalette::HighlightedText);
    picSrcFrame_->Move(8, 8, 750, 650);
    picSrc_ = makePicture(picSrcFrame_, -28, 16);
    picDstFrame_ = new forms::PictureBox(this, QPalette::HighlightedText);
    picDstFrame_->Move(772, 8, 750, 650);
    picDst_ = makePicture(picDstFrame_, 52, 0);

    cmdOpen_ = Place(new QPushButton(QStringLiteral("选择图像"), this), 12, 670, 67, 25);
    cmdSave_ = Place(new QPushButton(QStringLiteral("保存图像"), this), 80, 670, 65, 25);
    chkPreview_ = Place(new QCheckBox(QStringLiteral(" 完整预览"), this), 230, 672, 83, 23);
    lblInfo_[0] = MakeLabel(this, QStringLiteral("磨皮程度"), 322, 676);
    deNoise_ = MakeLevelBar(this, 8, 380, 672);
    lblInfo_[1] = MakeLabel(this, QStringLiteral("8"), 636, 680);
    lblInfo_[2] = MakeLabel(this, QStringLiteral("美白程度"), 668, 680);
    whiten_ = MakeLevelBar(this, 5, 730, 672);
    lblInfo_[3] = MakeLabel(this, QStringLiteral("5"), 986, 678);
    lblInfo_[4] = MakeLabel(this, QStringLiteral("美白方式："), 1032, 678);
    whitenMethod_[0] = Place(new QRadioButton(QStringLiteral("基于log曲线"), this), 1118, 674, 99, 25);
    whitenMethod_[1] = Place(new QRadioButton(QStringLiteral("基于色彩平衡"), this), 1244, 674, 99, 25);
    auto* methods = new QButtonGroup(this);
    methods->addButton(whitenMethod_[0], 0);
    methods->addButton(whitenMethod_[1], 1);
    whitenMethod_[0]->setChecked(true);
}

void FrmTest::ConnectHandlers() {
    connect(cmdOpen_, &QPushButton::clicked, this, &FrmTest::OpenPicture);
    connect(cmdSave_, &QPushButton::clicked, this, &FrmTest::SaveResult);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            &FrmTest::OpenPicture);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated, this,
            &FrmTest::SaveResult);
    connect(chkPreview_, &QCheckBox::clicked, this, &FrmTest::RedrawPictures);
    connect(deNoise_, &QScrollBar::valueChanged, this,
            [this](int value) { LevelChanged(lblInfo_[1], value); });
    connect(whiten_, &QScrollBar::valueChanged, this,
            [this](int value) { LevelChanged(lblInfo_[3], value); });
    for (QRadioButton* method : whitenMethod_) {
        connect(method, &QRadioButton::clicked, this, [this] {
            ProcessImage();
            ShowResult();
        });
    }
    connect(picSrc_, &forms::PictureBox::MouseDown, this, &FrmTest::PicSrcMouseDown);
    connect(picSrc_, &forms::PictureBox::MouseMove, this, &FrmTest::PicSrcMouseMove);
    // A drag over the result moves both pictures exactly as one over the source.
    connect(picDst_, &forms::PictureBox::MouseDown, this, &FrmTest::PicSrcMouseDown);
    connect(picDst_, &forms::PictureBox::MouseMove, this, &FrmTest::PicSrcMouseMove);
}

void FrmTest::CentreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    QPoint topLeft = available.center() - QPoint(kClientWidth / 2, kClientHeight / 2);
    // A screen smaller than the window still shows its caption.
    topLeft.setX(std::max(topLeft.x(), available.left()));
    topLeft.setY(std::max(topLeft.y(), available.top()));
    move(topLeft);
}

void FrmTest::Load() {
    sourceImage_->LoadPictureFromStdPicture(picSrc_->Picture());
    resultImage_->LoadPictureFromStdPicture(picDst_->Picture());
    picSrc_->SetPicture(nullptr);
    picDst_->SetPicture(nullptr);
    ProcessImage();
    RedrawPictures();
}

void FrmTest::closeEvent(QCloseEvent* event) {
    sourceImage_->DisposeResource();
    resultImage_->DisposeResource();
    event->accept();
}

void FrmTest::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrmTest::dropEvent(QDropEvent* event) {
    const QString file = DroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    OpenChosenPicture([&file] { return file; });
}

QString FrmTest::PngFileName(const QString& name) {
    return name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
               ? name
               : name + QStringLiteral(".png");
}

QString FrmTest::TimingCaption(int64_t elapsedFixedMilliseconds) {
    return QStringLiteral("算法用时 ") + API::MillisecondsText(elapsedFixedMilliseconds) +
           QStringLiteral(" ms");
}

void FrmTest::ProcessImage() {
    if (sourceImage_->handle() == nullptr) return;
    const API::FixedMilliseconds start = API::PreciseMilliseconds();
    Raster source{sourceImage_->Width(), sourceImage_->Height(), sourceImage_->Stride(), 3,
                  DepthU8, sourceImage_->Pointer(), 0};
    Raster destination = source;
    destination.data = resultImage_->Pointer();
    const int32_t method = whitenMethod_[0]->isChecked() ? WhitenLogCurve : WhitenColourBalance;
    const int32_t smoothLevel = deNoise_->value();
    const int32_t whitenLevel = whiten_->value();
    velumo_binding::Velumo()(&source, &destination, smoothLevel, method, whitenLevel);
    const API::FixedMilliseconds end = API::PreciseMilliseconds();
    setWindowTitle(TimingCaption(end - start));
}

void FrmTest::DrawPicture(const Cimage& image, forms::PictureBox* box) const {
    if (chkPreview_->isChecked()) {
        image.Render(box->hDC(), previewRect_.left, previewRect_.top, previewRect_.width,
                     previewRect_.height, 0, 0, image.Width(), image.Height());
    } else {
        image.Render(box->hDC(), 0, 0, image.Width(), image.Height(), 0, 0, image.Width(),
                     image.Height());
    }
}

void FrmTest::ShowResult() {
    DrawPicture(*resultImage_, picDst_);
    picDst_->Refresh();
}

namespace {

// Sizes box to its picture and centres it in frame; the position may be
// fractional, and negative where the picture is larger than the frame.
void CentreAtNaturalSize(forms::PictureBox* box, const forms::PictureBox* frame,
                         const Cimage& image) {
    box->SetWidth(image.Width());
    box->SetHeight(image.Height());
    const float left = static_cast<float>(frame->ScaleWidth() - box->ScaleWidth()) / 2;
    const float top = static_cast<float>(frame->ScaleHeight() - box->ScaleHeight()) / 2;
    box->Move(left, top);
}

}  // namespace

void FrmTest::RedrawPictures() {
    if (sourceImage_->hdc() == nullptr) return;
    picSrc_->Cls();
    picDst_->Cls();
    const bool preview = chkPreview_->isChecked();
    if (preview) {
        picSrc_->Move(0, 0, kPreviewSide, kPreviewSide);
        picDst_->Move(0, 0, kPreviewSide, kPreviewSide);
        API::FitRectangle(sourceImage_->Width(), sourceImage_->Height(), kPreviewSide,
                          kPreviewSide, previewRect_.left, previewRect_.top, previewRect_.width,
                          previewRect_.height);
    } else {
        CentreAtNaturalSize(picSrc_, picSrcFrame_, *sourceImage_);
        CentreAtNaturalSize(picDst_, picDstFrame_, *resultImage_);
    }
    const Qt::CursorShape pointer = preview ? Qt::ArrowCursor : Qt::OpenHandCursor;
    picSrc_->setCursor(pointer);
    picDst_->setCursor(pointer);
    DrawPicture(*sourceImage_, picSrc_);
    DrawPicture(*resultImage_, picDst_);
    picSrc_->Refresh();
    picDst_->Refresh();
    forms::DoEvents();
}

void FrmTest::OpenPicture() {
    OpenChosenPicture([this] {
        return dialogs_.showOpenDialog(this, kOpenFilter, QStringLiteral("选择图像"), lastFolder_);
    });
}

void FrmTest::OpenChosenPicture(const std::function<QString()>& chooseFile) {
    try {
        const QString name = chooseFile();
        if (name.isEmpty()) return;
        // The picture on screen stays until the new one has decoded.
        auto picture = std::make_unique<Cimage>();
        picture->LoadPictureFromFile(name);
        std::unique_ptr<Cimage> result =
            picture->handle() != nullptr ? picture->Clone() : std::make_unique<Cimage>();
        if (result->handle() == nullptr) {
            dialogs_.showCriticalMessage(this, kUnsupportedFormat);
            return;
        }
        lastFolder_ = QFileInfo(name).absolutePath();
        sourceImage_ = std::move(picture);
        resultImage_ = std::move(result);
        ProcessImage();
        RedrawPictures();
    } catch (const std::exception&) {
        dialogs_.showCriticalMessage(this, kUnsupportedFormat);
    }
}

void FrmTest::SaveResult() {
    int16_t filterIndex = 0;
    const QString name = dialogs_.showSaveDialog(this, kSaveFilter, QStringLiteral("保存图像"),
                                                 filterIndex, QString(), &FrmTest::PngFileName);
    if (name.isEmpty()) return;
    const QString file = PngFileName(name);
    if (!resultImage_->SavePictureToFile(file)) {
        dialogs_.showCriticalMessage(
            this, QStringLiteral("无法保存文件“%1”。").arg(QDir::toNativeSeparators(file)));
    }
}

void FrmTest::LevelChanged(QLabel* label, int value) {
    label->setText(QString::number(value));
    label->adjustSize();
    ProcessImage();
    ShowResult();
}

void FrmTest::PicSrcMouseDown(int button, int /*shift*/, float x, float y) {
    if (button != forms::LeftButton) return;
    dragStartX_ = RoundHalfEven(x);
    dragStartY_ = RoundHalfEven(y);
}

void FrmTest::PicSrcMouseMove(int button, int /*shift*/, float x, float y) {
    if (button != forms::LeftButton || chkPreview_->isChecked()) return;
    panLeft_ = RoundHalfEven(static_cast<long double>(picSrc_->Left()) + x - dragStartX_);
    panTop_ = RoundHalfEven(static_cast<long double>(picSrc_->Top()) + y - dragStartY_);
    const std::optional<double> left = PannedPosition(
        picSrc_->Left(), panLeft_, picSrcFrame_->ScaleWidth() - picSrc_->ScaleWidth());
    if (left) {
        picSrc_->SetLeft(*left);
        picDst_->SetLeft(*left);
    }
    const std::optional<double> top = PannedPosition(
        picSrc_->Top(), panTop_, picSrcFrame_->ScaleHeight() - picSrc_->ScaleHeight());
    if (top) {
        picSrc_->SetTop(*top);
        picDst_->SetTop(*top);
    }
}
