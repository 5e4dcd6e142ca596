// The program icon, drawn rather than loaded so the program carries no
// image files; the build writes the desktop entry's icon files from the same
// drawing.
#include "ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

void DrawIcon(QPaintDevice& device, int size) {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x4e, 0x79));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 6.0, size / 6.0);
    QPen ridge(QColor(0xe8, 0xf1, 0xf8));
    ridge.setWidthF(size / 16.0);
    ridge.setCapStyle(Qt::RoundCap);
    painter.setPen(ridge);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(size / 2.0, size * 0.58);
    for (int ring = 1; ring <= 4; ++ring) {
        const double r = ring * size / 10.0;
        // Open at the bottom, as ridges around a core are.
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -60 * 16, 300 * 16);
    }
}

QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    DrawIcon(pixmap, size);
    return pixmap;
}

} // namespace

QIcon ProgramIcon() {
    QIcon icon;
    icon.addPixmap(IconPixmap(16));
    icon.addPixmap(IconPixmap(32));
    icon.addPixmap(IconPixmap(48));
    return icon;
}

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    DrawIcon(image, size);
    return image;
}
