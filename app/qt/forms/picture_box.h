// A picture box: a control with a persistent backing image that the program
// clears, draws into through a device context and puts on screen on request,
// and whose place is kept in its container's units.
//
// The containers of this program measure in units of 15 twips, one pixel at
// 96 dots per inch, so a unit is a logical pixel. Positions and sizes are kept
// as given, fractions included; the widget itself sits at the nearest pixels.
#pragma once

#include "forms/device_context.h"
#include "forms/std_picture.h"
#include "mouse_bits.h"
#include "view_geometry.h"

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <memory>
#include <optional>

namespace forms {

class PictureBox : public QWidget {
    Q_OBJECT

public:
    // backRole: the palette colour that fills the box when it is cleared.
    PictureBox(QWidget* parent, QPalette::ColorRole backRole);

    double Left() const { return place_.left; }
    double Top() const { return place_.top; }
    double Width() const { return place_.width; }
    double Height() const { return place_.height; }
    void SetLeft(double left) { Move(left); }
    void SetTop(double top) { Move(place_.left, top); }
    void SetWidth(double width) { Move(place_.left, place_.top, width); }
    void SetHeight(double height) { Move(place_.left, place_.top, place_.width, height); }
    // Moves and sizes the box; what is not given keeps its value.
    void Move(double left, std::optional<double> top = std::nullopt,
              std::optional<double> width = std::nullopt,
              std::optional<double> height = std::nullopt);

    // Inner size in the box's own units (pixels); the box has no border.
    double ScaleWidth() const { return place_.width; }
    double ScaleHeight() const { return place_.height; }

    // The design-time picture, drawn under whatever the program draws. With
    // auto-size on, setting a picture sizes the box to it. Null empties it.
    void SetPicture(std::shared_ptr<const StdPicture> picture);
    const StdPicture* Picture() const { return picture_.get(); }
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

    // Clears the backing image to the background colour and the picture.
    void Cls();
    // The surface of the backing image; valid until the box is resized.
    DeviceContext* hDC() { return &context_; }
    // Puts the backing image on screen.
    void Refresh();
    // The backing image as it stands, for inspection.
    const QImage& Image() const { return image_; }

signals:
    // button: the button that went down (tessivane::MouseButtonBits), shift:
    // tessivane::ShiftBits; x, y in the box's pixels.
    void MouseDown(int button, int shift, float x, float y);
    // button: the buttons held, as bits.
    void MouseMove(int button, int shift, float x, float y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ResizeBackingImage(QSize size);

    tessivane::BoxPlace place_;
    bool autoSize_ = false;
    std::shared_ptr<const StdPicture> picture_;
    QImage image_;
    Bitmap bitmap_;
    DeviceContext context_;
};

}  // namespace forms
