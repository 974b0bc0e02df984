#include "notifier/ui/flag_images.h"

#include "notifier/core/language.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm::ui {
namespace {

// Horizontal bands from the top, each with its share of the height.
struct Band {
    QColor colour;
    double share;
};

void drawBands(QPainter& p, const QRectF& flag, std::initializer_list<Band> bands) {
    double top = flag.top();
    for (const Band& band : bands) {
        const double height = flag.height() * band.share;
        p.fillRect(QRectF(flag.left(), top, flag.width(), height), band.colour);
        top += height;
    }
}

// The white band at the hoist with a red ornament of our own: a column of diamonds, each with a
// dot in it, over the whole height.
void drawBelarusianOrnament(QPainter& p, const QRectF& flag, const QColor& red) {
    const QRectF band(flag.left(), flag.top(), flag.width() / 9, flag.height());
    p.fillRect(band, Qt::white);
    const double w = band.width();
    const int count = 4;
    const double step = band.height() / count;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double cx = band.center().x();
        const double cy = band.top() + step * (i + 0.5);
        QPainterPath diamond;
        diamond.moveTo(cx, cy - step * 0.45);
        diamond.lineTo(cx + w * 0.42, cy);
        diamond.lineTo(cx, cy + step * 0.45);
        diamond.lineTo(cx - w * 0.42, cy);
        diamond.closeSubpath();
        p.setBrush(red);
        p.drawPath(diamond);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(cx, cy), w * 0.12, step * 0.12);
    }
}

QPixmap drawFlag(int languageIndex, int height) {
    const int width = height * kFlagIconSize.width() / kFlagIconSize.height();
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QRectF flag(0, 0, width, height);
    const QColor red(0xd5, 0x2b, 0x1e);
    switch (languageIndex) {
    case 0:
        drawBands(p, flag,
                  {{Qt::white, 1.0 / 3}, {QColor(0x00, 0x39, 0xa6), 1.0 / 3}, {red, 1.0 / 3}});
        break;
    case 1: {
        // 1:2, so it takes the box's width and is centred in its height.
        flag.setHeight(width / 2.0);
        flag.moveTop((height - flag.height()) / 2);
        const QColor belarusRed(0xc8, 0x31, 0x3e);
        drawBands(p, flag, {{belarusRed, 2.0 / 3}, {QColor(0x4a, 0xa6, 0x57), 1.0 / 3}});
        drawBelarusianOrnament(p, flag, belarusRed);
        break;
    }
    case 2:
        drawBands(p, flag, {{QColor(0x00, 0x57, 0xb7), 0.5}, {QColor(0xff, 0xd7, 0x00), 0.5}});
        break;
    }
    // A thin edge, so the white of a flag stands apart from a white list.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 70), 1));
    p.drawRect(flag.adjusted(0.5, 0.5, -0.5, -0.5));
    return pixmap;
}

} // namespace

QIcon languageFlag(int languageIndex) {
    if (languageIndex < 0 || languageIndex >= core::kLanguageCount)
        return {};
    QIcon icon;
    for (int height : {16, 24, 32})
        icon.addPixmap(drawFlag(languageIndex, height));
    return icon;
}

} // namespace qm::ui
