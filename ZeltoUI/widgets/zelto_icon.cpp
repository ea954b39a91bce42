/*
 * Paints the icon in code at five sizes instead of loading an image. Coordinates are fractions of
 * the side length, so one drawing routine serves each size.
 */
#include "ZeltoUI/widgets/zelto_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zelto::ui {

namespace {

QPixmap Draw(int size) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined, and the area outside the rounded corners is never
    // painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(17, 85, 204));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    // A sheet with its corner folded.
    QPainterPath sheet;
    sheet.moveTo(s * 0.26, s * 0.16);
    sheet.lineTo(s * 0.60, s * 0.16);
    sheet.lineTo(s * 0.76, s * 0.32);
    sheet.lineTo(s * 0.76, s * 0.84);
    sheet.lineTo(s * 0.26, s * 0.84);
    sheet.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    // A "Z" on the sheet.
    QPen pen(QColor(17, 85, 204), qMax<qreal>(1.5, s * 0.08));
    // The 1.5 pixel minimum matters only at size 16, where 8% would be 1.28; size 24 already gives
    // 1.92.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath z;
    z.moveTo(s * 0.36, s * 0.38);
    z.lineTo(s * 0.64, s * 0.38);
    z.lineTo(s * 0.36, s * 0.70);
    z.lineTo(s * 0.66, s * 0.70);
    p.drawPath(z);
    return pm;
}

}  // namespace

QIcon ZeltoIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Draw(size));
    return icon;
}

}  // namespace zelto::ui
