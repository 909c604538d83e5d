/*
 * Paints the icon with vector shapes on a 48-unit grid, so one routine serves every size, and
 * gathers three renderings into a QIcon. ProgramIcon goes through QPixmap and therefore needs the
 * application object to exist first.
 */
#include "program_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A four-pointed star centred at centre with the given outer radius.
QPainterPath Sparkle(QPointF centre, qreal radius) {
    // Control points close to the centre bend each side inwards: for radius 7.5 they lie 2.1 units
    // out along both axes.
    const qreal waist = radius * 0.28;
    QPainterPath star;
    star.moveTo(centre.x(), centre.y() - radius);
    star.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    star.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    star.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    star.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    return star;
}

}  // namespace

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show around the rounded corners.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 48-unit grid and scaled to the size asked for.
    painter.scale(size / 48.0, size / 48.0);

    QLinearGradient background(0, 0, 48, 48);
    background.setColorAt(0, QColor(0xF7, 0x8F, 0x8F));
    background.setColorAt(1, QColor(0xC2, 0x4E, 0x7A));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(1, 1, 46, 46), 10, 10);

    // Head and shoulders, clipped to the square.
    QPainterPath square;
    square.addRoundedRect(QRectF(1, 1, 46, 46), 10, 10);
    // The shoulders reach y = 48, past the square's edge at 47, and the clip trims them.
    painter.setClipPath(square);
    painter.setBrush(QColor(0xFF, 0xF3, 0xEC));
    painter.drawEllipse(QPointF(22, 20), 9, 10.5);
    QPainterPath shoulders;
    shoulders.moveTo(4, 48);
    shoulders.cubicTo(5, 36, 13, 32, 22, 32);
    shoulders.cubicTo(31, 32, 39, 36, 40, 48);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
    painter.setClipping(false);

    painter.setBrush(QColor(0xFF, 0xF8, 0xD6));
    // At 16 pixels a unit is a third of a pixel, so the main star grows to stay visible and the
    // small one, barely a pixel in radius, is dropped.
    painter.drawPath(Sparkle(QPointF(37, 11), size >= 32 ? 7.5 : 9.5));
    if (size >= 32) painter.drawPath(Sparkle(QPointF(41, 22), 3.5));
    return image;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {48, 32, 16}) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}
