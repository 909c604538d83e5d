// FrmTest: the program's one window, the Qt shell over the window's core
// (tessivane::WindowCore). It creates the controls of the core's layout,
// forwards their events to the core and carries out what the core asks:
// placing and drawing the two picture boxes, the caption and labels, the
// dialogs, the pictures' files and the library call. Beyond the core it
// opens pictures by Ctrl+O, a file dropped on it or one named on the command
// line, and saves by Ctrl+S.
#pragma once

#include "cimage.h"
#include "forms/picture_box.h"
#include "forms/platform.h"
#include "window_core.h"
#include "window_layout.h"
#include "window_shell.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

// The window's ways to ask the user; tests put their own in place so that no
// real dialog opens.
struct FrmTestDialogs {
    std::function<QString(QWidget* owner, const QString& filter, const QString& title,
                          const QString& initialDir)>
        showOpenDialog;
    // confirmName decides on each name the user confirms; false returns to
    // the dialog.
    std::function<QString(QWidget* owner, const QString& filter, const QString& title,
                          int16_t& filterIndex, const QString& initialDir,
                          const std::function<bool(const QString&)>& confirmName)>
        showSaveDialog;
    std::function<void(QWidget* owner, const QString& text)> showCriticalMessage;
    // The question before a file is replaced; the system's unless a test
    // puts its own.
    std::function<bool(QWidget* owner, const QString& question)> askYesNo = &forms::AskYesNo;

    // The system's file dialogs and message boxes.
    static FrmTestDialogs System();
};

using PreviewRectangle = tessivane::Rect;

class FrmTest : public QWidget, private tessivane::WindowShell {
    Q_OBJECT

public:
    static constexpr int kClientWidth = tessivane::kClientWidth;
    static constexpr int kClientHeight = tessivane::kClientHeight;

    explicit FrmTest(FrmTestDialogs dialogs = FrmTestDialogs::System());
    ~FrmTest() override;

    // Start-up: fills both buffers with the sample portrait, processes it
    // (the first call binds the library, which throws
    // velumo_binding::BindingError when it cannot be found) and lays out and
    // draws both pictures. Runs before the window is shown.
    void Load() { core_.Load(); }
    // Opens a file without the dialog, as a drop or the command line does.
    void OpenFile(const QString& fileName) { core_.OpenFile(fileName.toStdString()); }

    // The parts of the window, for inspection.
    const Cimage& SourceImage() const { return AsCimage(core_.SourceImage()); }
    const Cimage& ResultImage() const { return AsCimage(core_.ResultImage()); }
    PreviewRectangle PreviewRect() const { return core_.PreviewRect(); }
    forms::PictureBox* PicSrcFrame() const { return picSrcFrame_; }
    forms::PictureBox* PicSrc() const { return picSrc_; }
    forms::PictureBox* PicDstFrame() const { return picDstFrame_; }
    forms::PictureBox* PicDst() const { return picDst_; }
    QPushButton* CmdOpen() const { return cmdOpen_; }
    QPushButton* CmdSave() const { return cmdSave_; }
    QCheckBox* ChkPreview() const { return chkPreview_; }
    QScrollBar* DeNoise() const { return deNoise_; }
    QScrollBar* Whiten() const { return whiten_; }
    QLabel* LblInfo(int index) const { return lblInfo_.at(static_cast<size_t>(index)); }
    QRadioButton* WhitenMethod(int index) const {
        return whitenMethod_.at(static_cast<size_t>(index));
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Every buffer of this window is made by this shell, so it is a Cimage.
    static const Cimage& AsCimage(const tessivane::PictureBuffer& picture) {
        return static_cast<const Cimage&>(picture);
    }
    forms::PictureBox* Box(tessivane::Side side) const {
        return side == tessivane::Side::Source ? picSrc_ : picDst_;
    }

    void CreateControls();
    void ConnectHandlers();
    void CentreOnScreen();

    // tessivane::WindowShell
    std::unique_ptr<tessivane::PictureBuffer> NewPicture() override;
    std::unique_ptr<tessivane::PictureBuffer> TakeSamplePicture(tessivane::Side side) override;
    std::unique_ptr<tessivane::PictureBuffer> LoadPicture(const std::string& fileName) override;
    bool SavePicture(const tessivane::PictureBuffer& picture, const std::string& fileName) override;
    bool FileExists(const std::string& fileName) override;
    void PlaceBox(tessivane::Side side, const tessivane::BoxPlace& place) override;
    void ClearBox(tessivane::Side side) override;
    void DrawPicture(tessivane::Side side, const tessivane::PictureBuffer& picture,
                     const tessivane::Rect& destination) override;
    void ShowBox(tessivane::Side side) override;
    void ShowDragPointer(bool draggable) override;
    void SetCaption(const std::string& caption) override;
    void SetLabelText(int index, const std::string& text) override;
    void RunQueuedEvents() override;
    std::string AskOpenFileName(const tessivane::FileRequest& request) override;
    std::string AskSaveFileName(
        const tessivane::FileRequest& request,
        const std::function<bool(const std::string& name)>& confirmName) override;
    bool AskYesNo(const std::string& question) override;
    void ShowCriticalMessage(const std::string& text) override;
    Status RunVelumo(const Raster& source, Raster& destination, int32_t smoothLevel,
                     int32_t whitenMethod, int32_t whitenLevel) override;
    tessivane::FixedMilliseconds PreciseMilliseconds() override;
    std::string DecimalSeparator() override;

    FrmTestDialogs dialogs_;
    forms::PictureBox* picSrcFrame_ = nullptr;
    forms::PictureBox* picSrc_ = nullptr;
    forms::PictureBox* picDstFrame_ = nullptr;
    forms::PictureBox* picDst_ = nullptr;
    QPushButton* cmdOpen_ = nullptr;
    QPushButton* cmdSave_ = nullptr;
    QCheckBox* chkPreview_ = nullptr;
    QScrollBar* deNoise_ = nullptr;
    QScrollBar* whiten_ = nullptr;
    std::array<QLabel*, 5> lblInfo_{};
    std::array<QRadioButton*, 2> whitenMethod_{};
    tessivane::WindowCore core_{*this};
};
