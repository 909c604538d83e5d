// A picture object as a window carries it from its design: a decoded picture
// that reports its size in HIMETRIC (0.01 mm) and draws itself into a device
// context from a source rectangle given in HIMETRIC.
#pragma once

#include "forms/device_context.h"

#include <QImage>

#include <cstdint>
#include <memory>

class QString;

namespace forms {

class StdPicture {
public:
    // Decodes the picture at path (a file or a resource); null when it does
    // not decode. Transparent parts come out over black.
    static std::shared_ptr<const StdPicture> Load(const QString& path);

    explicit StdPicture(QImage picture);
    StdPicture(const StdPicture&) = delete;
    StdPicture& operator=(const StdPicture&) = delete;

    // Size in HIMETRIC, derived from the pixel size at the screen's
    // resolution when the picture was made.
    int32_t Width() const { return himetricWidth_; }
    int32_t Height() const { return himetricHeight_; }

    // Draws the source rectangle (x, y, width, height in HIMETRIC; the y axis
    // points up, so an upright copy starts at y = Height() and runs down by a
    // negative height) into the destination rectangle of dc in pixels.
    void Render(DeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight) const;

private:
    QImage image_;
    Bitmap bitmap_;
    DeviceContext context_;
    int32_t himetricWidth_;
    int32_t himetricHeight_;
};

}  // namespace forms
