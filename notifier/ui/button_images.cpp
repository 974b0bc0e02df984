/*
 * Paints the toolbar button pictures with QPainter instead of loading image files. Each public
 * function hands one painting routine to draw, which runs it once per size on a transparent pixmap
 * scaled from a 32 by 32 design grid and collects the pixmaps into one icon. Each routine works on
 * the painter it is given, which is new for every pixmap, and those that turn the painter save and
 * restore it.
 */
#include "notifier/ui/button_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <numbers>

namespace qm::ui {
namespace {

// Draws on a 32 x 32 canvas scaled to each pixmap size.
QIcon draw(const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    // Five sizes, from 16 to 48 pixels; QIcon chooses among the pixmaps by the size it is asked
    // for.
    for (int size : {16, 20, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // For size 24 the factor is 0.75, so the design centre (16, 16) lands at (12, 12), and a
        // 1.4-unit pen is about 1 pixel wide.
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        // The painter is ended before addPixmap, so the pixmap is no longer being painted on when
        // the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void book(QPainter& p) {
    const QColor cover(0x2f, 0x6f, 0xd6);
    p.setPen(QPen(cover.darker(140), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Two pages bending down to the spine.
    for (const int side : {-1, 1}) {
        QPainterPath page;
        page.moveTo(16, 9);
        page.cubicTo(16 + side * 4, 6, 16 + side * 9, 6, 16 + side * 13, 7.5);
        page.lineTo(16 + side * 13, 25);
        page.cubicTo(16 + side * 9, 23.5, 16 + side * 4, 23.5, 16, 26.5);
        page.closeSubpath();
        p.setBrush(QColor(0xfb, 0xfb, 0xf5));
        p.drawPath(page);
        // Lines of text.
        p.save();
        p.setPen(QPen(QColor(0x8a, 0x9b, 0xb8), 1.1, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i) {
            const double y = 11.5 + i * 3.3;
            p.drawLine(QPointF(16 + side * 3, y), QPointF(16 + side * 10, y - 0.8));
        }
        p.restore();
    }
    // The spine is drawn last, so it covers the inner edges of both pages.
    p.setPen(QPen(cover, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 9), QPointF(16, 26.5));
}

void drawHeart(QPainter& p) {
    QPainterPath heart;
    heart.moveTo(16, 27);
    heart.cubicTo(5, 19, 2.5, 13, 5, 8.5);
    heart.cubicTo(7.5, 4, 13.5, 4.5, 16, 10);
    heart.cubicTo(18.5, 4.5, 24.5, 4, 27, 8.5);
    heart.cubicTo(29.5, 13, 27, 19, 16, 27);
    QLinearGradient fill(0, 4, 0, 27);
    fill.setColorAt(0, QColor(0xf2, 0x5a, 0x6e));
    fill.setColorAt(1, QColor(0xc2, 0x18, 0x36));
    p.setPen(QPen(QColor(0x8e, 0x10, 0x26), 1.2));
    p.setBrush(fill);
    p.drawPath(heart);
    // A small gloss on the left lobe.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawEllipse(QPointF(10, 10.5), 2.6, 1.8);
}

void arrows(QPainter& p) {
    const QColor green(0x2e, 0x9d, 0x4a);
    const QPointF centre(16, 16);
    const double r = 9.5;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(green, 3, Qt::SolidLine, Qt::FlatCap));
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    // Two arcs with a gap after each, each ending in an arrowhead.
    for (const int start : {20, 200}) {
        // Qt arc angles are in sixteenths of a degree; arcs from 20 and 200 degrees spanning 130
        // each leave two 50-degree gaps.
        p.drawArc(box, start * 16, 130 * 16);
        const double end = (start + 130) * std::numbers::pi / 180.0;
        // Qt angles run counter-clockwise while screen y grows downward, hence the subtracted
        // sine: for start 20 the end is 150 degrees and the tip is about (7.77, 11.25).
        const QPointF tip(centre.x() + r * std::cos(end), centre.y() - r * std::sin(end));
        // The direction the arc runs in at its end (counter-clockwise on screen).
        const QPointF along(-std::sin(end), -std::cos(end));
        // out points away from the centre, so the head's base is 8.4 wide across the ring and its
        // point sits 4.5 along the arc.
        const QPointF out(std::cos(end), -std::sin(end));
        QPainterPath head;
        head.moveTo(tip + along * 4.5);
        head.lineTo(tip + out * 4.2);
        head.lineTo(tip - out * 4.2);
        head.closeSubpath();
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPath(head);
        p.restore();
    }
}

// A thick cross of two bars with a darker rim, turned by `angle` degrees.
void cross(QPainter& p, const QColor& light, const QColor& dark, double angle) {
    QPainterPath bars;
    bars.addRoundedRect(QRectF(5, 12.5, 22, 7), 2, 2);
    bars.addRoundedRect(QRectF(12.5, 5, 7, 22), 2, 2);
    // Winding fill makes the overlap of the two bars solid, and simplified() merges them into one
    // outline, so the rim is not drawn across the middle.
    bars.setFillRule(Qt::WindingFill);
    p.save();
    // Translating to (16, 16), rotating and translating back turns the cross about the canvas
    // centre.
    p.translate(16, 16);
    p.rotate(angle);
    p.translate(-16, -16);
    QLinearGradient fill(0, 5, 0, 27);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1.2));
    p.setBrush(fill);
    p.drawPath(bars.simplified());
    p.restore();
}

void plus(QPainter& p) {
    cross(p, QColor(0x5c, 0xc8, 0x6e), QColor(0x23, 0x8a, 0x3a), 0);
}

void drawRemove(QPainter& p) {
    // The same cross turned 45 degrees becomes an X.
    cross(p, QColor(0xf0, 0x62, 0x5a), QColor(0xb8, 0x22, 0x1c), 45);
}

void pencil(QPainter& p) {
    p.save();
    p.translate(16, 16);
    // Qt rotates clockwise on screen, so the point at (0, 12) ends up near (7.5, 24.5), at the
    // bottom left.
    p.rotate(45);
    // Drawn upright, point down, then leaned over.
    const QRectF body(-3.5, -13, 7, 17);
    QLinearGradient wood(-3.5, 0, 3.5, 0);
    wood.setColorAt(0, QColor(0xff, 0xd2, 0x4a));
    wood.setColorAt(1, QColor(0xe0, 0x9a, 0x12));
    p.setPen(QPen(QColor(0x8a, 0x5a, 0x08), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(wood);
    p.drawRect(body);
    // The rubber at the top, the sharpened wood and the lead at the bottom.
    p.setBrush(QColor(0xe8, 0x7a, 0x8a));
    // The rubber spans -15.5 to -12.5 and overlaps the body, which starts at -13, by half a unit.
    p.drawRect(QRectF(-3.5, -15.5, 7, 3));
    QPainterPath tip;
    tip.moveTo(-3.5, 4);
    tip.lineTo(3.5, 4);
    tip.lineTo(0, 12);
    tip.closeSubpath();
    p.setBrush(QColor(0xf3, 0xdc, 0xb0));
    p.drawPath(tip);
    QPainterPath lead;
    lead.moveTo(-1.3, 9);
    lead.lineTo(1.3, 9);
    lead.lineTo(0, 12);
    lead.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x40, 0x40, 0x48));
    p.drawPath(lead);
    p.restore();
}

} // namespace

QIcon helpButtonImage() {
    return draw(book);
}

QIcon thankButtonImage() {
    return draw(drawHeart);
}

QIcon checkButtonImage() {
    return draw(arrows);
}

QIcon addButtonImage() {
    return draw(plus);
}

QIcon editButtonImage() {
    return draw(pencil);
}

QIcon deleteButtonImage() {
    return draw(drawRemove);
}

} // namespace qm::ui
