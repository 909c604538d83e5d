// FrmTest: the program's one window. It shows the source picture and the
// retouched result side by side, either at 1:1 with drag-panning that moves
// both pictures together or both fitted into a 600 x 600 area, reprocesses on
// every change of a level or the whitening method, opens pictures (through
// the open button, Ctrl+O or a file dropped on it) and saves the result as
// PNG (through the save button or Ctrl+S).
#pragma once

#include "cimage.h"
#include "forms/picture_box.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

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
    std::function<QString(QWidget* owner, const QString& filter, const QString& title,
                          int16_t& filterIndex, const QString& initialDir,
                          const std::function<QString(const QString&)>& fileWritten)>
        showSaveDialog;
    std::function<void(QWidget* owner, const QString& text)> showCriticalMessage;

    // The system's file dialogs and message box.
    static FrmTestDialogs System();
};

// The rectangle, inside the 600 x 600 preview area, where the fitted preview
// draws both pictures.
struct PreviewRectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class FrmTest : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 1537;
    static constexpr int kClientHeight = 712;
    static constexpr int kPreviewSide = 600;

    explicit FrmTest(FrmTestDialogs dialogs = FrmTestDialogs::System());
    ~FrmTest() override;

    // Start-up: fills both buffers with the sample portrait, processes it
    // (the first call binds the library, which throws
    // velumo_binding::BindingError when it cannot be found) and lays out and
    // draws both pictures. Runs before the window is shown.
    void Load();

    // The file that saving a result under the given name writes: the name
    // with ".png" appended unless it already ends in ".png" in any case.
    static QString PngFileName(const QString& name);

    // The processing caption for an elapsed time.
    static QString TimingCaption(int64_t elapsedFixedMilliseconds);

    // The parts of the window, for inspection.
    const Cimage& SourceImage() const { return *sourceImage_; }
    const Cimage& ResultImage() const { return *resultImage_; }
    PreviewRectangle PreviewRect() const { return previewRect_; }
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
    void CreateControls();
    void ConnectHandlers();
    void CentreOnScreen();

    void ProcessImage();
    // Draws image into box for the current view: at PreviewRect when fitted,
    // at its own size from the top left otherwise.
    void DrawPicture(const Cimage& image, forms::PictureBox* box) const;
    void ShowResult();
    void RedrawPictures();
    void OpenPicture();
    // The open command once its file is known: chooseFile gives the file,
    // or an empty name when there is none to open.
    void OpenChosenPicture(const std::function<QString()>& chooseFile);
    void SaveResult();
    void LevelChanged(QLabel* label, int value);
    void PicSrcMouseDown(int button, int shift, float x, float y);
    void PicSrcMouseMove(int button, int shift, float x, float y);

    FrmTestDialogs dialogs_;
    std::unique_ptr<Cimage> sourceImage_ = std::make_unique<Cimage>();
    std::unique_ptr<Cimage> resultImage_ = std::make_unique<Cimage>();
    PreviewRectangle previewRect_;
    int32_t dragStartX_ = 0;
    int32_t dragStartY_ = 0;
    int32_t panLeft_ = 0;
    int32_t panTop_ = 0;
    // Where the open dialog starts: the folder of the last picture opened
    // during this run, none at first.
    QString lastFolder_;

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
};
