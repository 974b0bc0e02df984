/*
 * Paints the tray pictures in code: an envelope on a 32-unit grid scaled to the requested size,
 * coloured by state, with a count badge or an alarm clock in its corner when the image calls for
 * one. trayImage renders that at six sizes into one QIcon, and TrayImages keeps one such icon per
 * image, drawn the first time it is asked for. In both paths a value outside the image range is
 * drawn as the idle envelope.
 */
#include "notifier/ui/tray_images.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm::ui {
namespace {

using core::TrayImage;

// Turns a value outside the enum's range, e.g. kTrayImageCount itself or -1, into Idle.
TrayImage inRange(TrayImage image) {
    const int n = static_cast<int>(image);
    return n >= 0 && n < core::kTrayImageCount ? image : TrayImage::Idle;
}

QPixmap drawEnvelope(TrayImage image, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 32 by 32 grid. The scale maps them onto the pixmap, e.g. by
    // 0.5 for a 16 px icon.
    p.scale(size / 32.0, size / 32.0);

    QColor body(0x2f, 0x6f, 0xd6); // idle blue
    if (core::showsUnseenLetters(image))
        body = QColor(0xd9, 0x30, 0x25);
    else if (image == TrayImage::Checking)
        body = QColor(0xf2, 0xc0, 0x1e);

    const QRectF envelope(2, 7, 28, 19);
    p.setPen(QPen(body.darker(140), 1.4));
    p.setBrush(body);
    p.drawRoundedRect(envelope, 2.5, 2.5);
    QPainterPath flap;
    flap.moveTo(3, 8.5);
    flap.lineTo(16, 18);
    flap.lineTo(29, 8.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.6));
    p.drawPath(flap);

    // When the image carries a count, a white disc with the number is drawn in the corner and the
    // alarm clock branch is skipped.
    if (const std::optional<int> count = core::countOnImage(image)) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(17);
        p.setFont(font);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(23.5, 9), 8.5, 8.5);
        p.setPen(QColor(0xb0, 0x1c, 0x14));
        // The text rectangle spans the disc's width, so AlignCenter centres the number on it.
        p.drawText(QRectF(15, 0.5, 17, 17), Qt::AlignCenter, QString::number(*count));
    } else if (image == TrayImage::Reminder) {
        // An alarm clock in the corner: face, hands and two bells.
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.4));
        p.setBrush(QColor(0xff, 0xf4, 0xd6));
        p.drawEllipse(QPointF(23, 10), 7.5, 7.5);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawEllipse(QPointF(17.5, 3.5), 2.2, 2.2);
        p.drawEllipse(QPointF(28.5, 3.5), 2.2, 2.2);
        p.drawLine(QPointF(23, 10), QPointF(23, 5.5));
        p.drawLine(QPointF(23, 10), QPointF(26.5, 11.5));
    }
    return pixmap;
}

} // namespace

QIcon trayImage(TrayImage image) {
    QIcon icon;
    // Six sizes, so each tray can take a pixmap drawn for its own size instead of a scaled one.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawEnvelope(inRange(image), size));
    return icon;
}

const QIcon& TrayImages::operator[](TrayImage image) {
    image = inRange(image);
    // A null QIcon marks an image not yet drawn. The first request draws and stores it, and the
    // reference handed out stays valid as long as this TrayImages lives.
    QIcon& icon = icons_[static_cast<std::size_t>(image)];
    if (icon.isNull())
        icon = trayImage(image);
    return icon;
}

} // namespace qm::ui
