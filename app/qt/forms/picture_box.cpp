/*
 * Shows a backing image that is drawn into through a device context and painted to the widget
 * unchanged. Move turns the fractional place into pixels and replaces the image when its size
 * changes; SetPicture may go through Move before it clears and repaints. Drawing alters only the
 * image, so Refresh is needed to show it. Mouse events are passed on as signals with button and
 * modifier bits.
 */
#include "forms/picture_box.h"

#include "forms/platform.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace forms {

namespace {

// Serves a single button as well as a set, since Qt converts one to the other. Buttons other than
// these three give 0.
int ButtonBits(Qt::MouseButtons buttons) {
    return (buttons.testFlag(Qt::LeftButton) ? tessivane::LeftButton : 0) |
           (buttons.testFlag(Qt::RightButton) ? tessivane::RightButton : 0) |
           (buttons.testFlag(Qt::MiddleButton) ? tessivane::MiddleButton : 0);
}

int ShiftState(Qt::KeyboardModifiers modifiers) {
    return (modifiers.testFlag(Qt::ShiftModifier) ? tessivane::ShiftMask : 0) |
           (modifiers.testFlag(Qt::ControlModifier) ? tessivane::CtrlMask : 0) |
           (modifiers.testFlag(Qt::AltModifier) ? tessivane::AltMask : 0);
}

// The picture's size in screen pixels.
QSize PixelSize(const StdPicture& picture) {
    return QSize(HimetricToPixels(picture.Width(), TwipsPerPixelX()),
                 HimetricToPixels(picture.Height(), TwipsPerPixelY()));
}

}  // namespace

PictureBox::PictureBox(QWidget* parent, QPalette::ColorRole backRole) : QWidget(parent) {
    setBackgroundRole(backRole);
    // paintEvent covers the box with an opaque image, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Gives the context a bitmap from the start. The background role must be set by now, because
    // the new image is filled with its colour.
    Move(0, 0, 0, 0);
}

void PictureBox::Move(double left, std::optional<double> top, std::optional<double> width,
                      std::optional<double> height) {
    place_ = tessivane::MovedPlace(place_, left, top, width, height);
    const tessivane::Rect onScreen = tessivane::PixelRect(place_);
    const QRect pixels(onScreen.left, onScreen.top, onScreen.width, onScreen.height);
    setGeometry(pixels);
    // A QImage of size 0 would be null and have no memory to select, so a 0 x 0 box still gets a 1
    // x 1 image.
    const QSize backing = pixels.size().expandedTo(QSize(1, 1));
    // A move without a size change keeps the image and everything drawn in it.
    if (image_.size() != backing) ResizeBackingImage(backing);
}

void PictureBox::ResizeBackingImage(QSize size) {
    // What was drawn survives a resize; new area shows the background.
    QImage resized(size, QImage::Format_BGR888);
    resized.fill(palette().color(backgroundRole()));
    if (!image_.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(resized);
    // The new image has its own memory, so the bitmap must be pointed at it again; the old address
    // is no longer valid for drawing.
    bitmap_ = Bitmap{image_.bits(), image_.width(), image_.height(),
                     static_cast<int32_t>(image_.bytesPerLine())};
    context_.SelectObject(&bitmap_);
}

void PictureBox::SetPicture(std::shared_ptr<const StdPicture> picture) {
    picture_ = std::move(picture);
    // Sizing comes before Cls, so that the picture is drawn into an image large enough for it.
    // Null leaves the size alone.
    if (autoSize_ && picture_ != nullptr) {
        const QSize size = PixelSize(*picture_);
        Move(place_.left, place_.top, size.width(), size.height());
    }
    Cls();
    Refresh();
}

void PictureBox::Cls() {
    image_.fill(palette().color(backgroundRole()));
    if (picture_ != nullptr) {
        const QSize size = PixelSize(*picture_);
        picture_->Render(&context_, 0, 0, size.width(), size.height(), 0, picture_->Height(),
                         picture_->Width(), -picture_->Height());
    }
}

// update() only schedules a repaint, so several calls in a row may end in one paintEvent.
void PictureBox::Refresh() { update(); }

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    emit MouseDown(ButtonBits(event->button()), ShiftState(event->modifiers()),
                   static_cast<float>(event->position().x()),
                   static_cast<float>(event->position().y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no button of its own, so the held set is read here, whereas a press reports
    // the one that changed.
    emit MouseMove(ButtonBits(event->buttons()), ShiftState(event->modifiers()),
                   static_cast<float>(event->position().x()),
                   static_cast<float>(event->position().y()));
}

}  // namespace forms
