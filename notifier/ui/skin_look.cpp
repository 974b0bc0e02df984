/*
 * Turns a core::SkinLook into what Qt draws with: a QPalette for the colour roles and a
 * style-sheet string for buttons, group boxes, tabs, headers and tool tips. Small helpers convert
 * packed RGB values, blend and lighten colours, and pick corner radii and fills from the look's
 * frame and button styles. applySkin installs the Fusion style, the palette and the sheet
 * application-wide, in that order.
 */
#include "notifier/ui/skin_look.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace qm::ui {
namespace {

using core::ButtonStyle;
using core::FrameStyle;

// QColor::fromRgb reads the value as a QRgb, 0xAARRGGBB, and ignores the alpha byte.
QColor toColor(core::Rgb rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// This is a linear blend per channel with alpha left opaque: t = 0 gives a and t = 1 gives b. For
// example, red channels 0.2 and 0.6 at t = 0.25 give 0.2·0.75 + 0.6·0.25 = 0.3.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

QString cssColor(const QColor& c) {
    // HexRgb gives "#rrggbb", the form the style-sheet strings below insert.
    return c.name(QColor::HexRgb);
}

// Lighter towards the light side of the skin: dark skins brighten less so highlights stay soft.
QColor lift(const QColor& c, int percent) {
    // QColor::lighter scales the brightness by percent/100, so 112 gives a colour about 12%
    // brighter, and a value below 100 darkens instead.
    return c.lighter(percent);
}

int cornerRadius(FrameStyle frame) {
    switch (frame) {
    case FrameStyle::Flat:
        return 0;
    case FrameStyle::Rounded:
        return 6;
    case FrameStyle::Glass:
        return 4;
    case FrameStyle::Classic:
        return 0;
    case FrameStyle::Metallic:
        return 3;
    }
    // This line is reached only for a frame value outside the listed enumerators, which then gets
    // square corners.
    return 0;
}

// The gradient is vertical: x stays 0 while y runs from 0 at the top to 1 at the bottom.
QString cssGradient(const QColor& top, const QColor& bottom) {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
        .arg(cssColor(top), cssColor(bottom));
}

QString buttonFill(const core::SkinLook& look, const QColor& button) {
    switch (look.buttons) {
    case ButtonStyle::Plain:
        return cssColor(button);
    case ButtonStyle::Gradient:
        return cssGradient(lift(button, 112), button.darker(112));
    case ButtonStyle::Glossy:
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.48 %2, "
                              "stop:0.52 %3, stop:1 %4)")
            .arg(cssColor(lift(button, 135)), cssColor(lift(button, 112)), cssColor(button),
                 cssColor(button.darker(108)));
    case ButtonStyle::Raised:
        return cssColor(button);
    case ButtonStyle::Outline:
        // Outline buttons are filled with the window colour, so only their accent border, set in
        // skinStyleSheet, marks them out.
        return cssColor(toColor(look.window));
    }
    return cssColor(button);
}

// The fill of caption-like areas (tabs, list headers) in the frame's manner.
QString captionFill(const core::SkinLook& look) {
    const QColor button = toColor(look.button);
    const QColor accent = toColor(look.accent);
    switch (look.frame) {
    case FrameStyle::Flat:
        return cssColor(button);
    case FrameStyle::Rounded:
        return cssGradient(lift(button, 106), button);
    case FrameStyle::Glass:
        // Glass blends toward white at the top, much less on dark skins (12% against 45%), and
        // slightly toward the accent at the bottom.
        return cssGradient(mix(button, QColor(Qt::white), look.dark ? 0.12 : 0.45),
                           mix(button, accent, 0.18));
    case FrameStyle::Classic:
        return cssColor(button);
    case FrameStyle::Metallic:
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.5 %2, "
                              "stop:1 %3)")
            .arg(cssColor(lift(button, 118)), cssColor(button), cssColor(button.darker(115)));
    }
    return cssColor(button);
}

} // namespace

QPalette skinPalette(const core::SkinLook& look) {
    const QColor window = toColor(look.window);
    const QColor base = toColor(look.base);
    const QColor text = toColor(look.text);
    const QColor button = toColor(look.button);
    const QColor buttonText = toColor(look.buttonText);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, window, 0.5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, buttonText);
    p.setColor(QPalette::BrightText, look.dark ? QColor(Qt::white) : QColor(Qt::red));
    p.setColor(QPalette::Highlight, toColor(look.highlight));
    p.setColor(QPalette::HighlightedText, toColor(look.highlightedText));
    p.setColor(QPalette::Link, toColor(look.accent));
    p.setColor(QPalette::LinkVisited, toColor(look.accent).darker(120));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, mix(text, base, 0.5));
    p.setColor(QPalette::Light, lift(button, 150));
    p.setColor(QPalette::Midlight, lift(button, 120));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(170));
    p.setColor(QPalette::Shadow, look.dark ? QColor(Qt::black) : button.darker(250));

    // Disabled text lies 55% of the way from the text colour to the window colour, the same mix
    // the style sheet uses for disabled buttons, so the palette and the sheet agree.
    const QColor disabledText = mix(text, window, 0.55);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

QString skinStyleSheet(const core::SkinLook& look) {
    const QColor window = toColor(look.window);
    const QColor button = toColor(look.button);
    const QColor accent = toColor(look.accent);
    const QColor text = toColor(look.text);
    // The frame line is set apart from the window: lightened with factor 190 on dark skins and
    // darkened with factor 135 on light ones.
    const QColor frame = look.dark ? lift(window, 190) : window.darker(135);
    const int radius = cornerRadius(look.frame);
    const bool classic = look.frame == FrameStyle::Classic;
    const bool raised = look.buttons == ButtonStyle::Raised;
    const bool outline = look.buttons == ButtonStyle::Outline;

    QString css;
    // The border is chosen in this order: a 2px outset in a darker button shade for raised
    // buttons, a 1px accent line for outline buttons, and otherwise a 1px line in the frame
    // colour. The radius goes in through a second arg call, which fills %4 once %1 to %3 are
    // taken.
    css += QStringLiteral("QPushButton { background: %1; color: %2; border: %3; "
                          "border-radius: %4px; padding: 3px 10px; min-height: 18px; }\n")
               .arg(buttonFill(look, button), cssColor(toColor(look.buttonText)),
                    raised    ? QStringLiteral("2px outset %1").arg(cssColor(button.darker(125)))
                    : outline ? QStringLiteral("1px solid %1").arg(cssColor(accent))
                              : QStringLiteral("1px solid %1").arg(cssColor(frame)))
               .arg(radius);
    css += QStringLiteral("QPushButton:hover { border-color: %1; }\n").arg(cssColor(accent));
    // When pressed, raised buttons also switch their border to inset, and outline buttons tint
    // toward the accent instead of darkening the button colour.
    css += QStringLiteral("QPushButton:pressed { background: %1; %2}\n")
               .arg(cssColor(outline ? mix(window, accent, 0.25) : button.darker(118)),
                    raised ? QStringLiteral("border-style: inset; ") : QString());
    css += QStringLiteral("QPushButton:focus { border-color: %1; }\n").arg(cssColor(accent));
    css += QStringLiteral("QPushButton:disabled { color: %1; }\n")
               .arg(cssColor(mix(text, window, 0.55)));

    css += QStringLiteral("QGroupBox { border: %1; border-radius: %2px; margin-top: 1.2em; "
                          "padding-top: 2px; }\n")
               .arg(classic ? QStringLiteral("2px groove %1").arg(cssColor(frame))
                            : QStringLiteral("1px solid %1").arg(cssColor(frame)))
               .arg(radius);
    css += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top "
                          "left; left: 8px; padding: 0 3px; color: %1; }\n")
               .arg(cssColor(look.dark ? lift(accent, 120) : mix(accent, text, 0.45)));

    // Pane and tab corners are capped at 4 and 5 pixels, so the 6px Rounded radius does not round
    // them further.
    css += QStringLiteral("QTabWidget::pane { border: 1px solid %1; border-radius: %2px; "
                          "top: -1px; }\n")
               .arg(cssColor(frame))
               .arg(std::min(radius, 4));
    css += QStringLiteral("QTabBar::tab { background: %1; color: %2; border: 1px solid %3; "
                          "padding: 4px 6px; margin-right: 1px; border-top-left-radius: %4px; "
                          "border-top-right-radius: %4px; }\n")
               .arg(captionFill(look), cssColor(toColor(look.buttonText)), cssColor(frame))
               .arg(std::min(radius, 5));
    // The selected tab's bottom border takes the tab's own background colour, so the tab merges
    // into the pane below it.
    css += QStringLiteral("QTabBar::tab:selected { background: %1; border-bottom-color: %1; "
                          "border-top: 2px solid %2; }\n")
               .arg(cssColor(window), cssColor(accent));
    css += QStringLiteral("QTabBar::tab:!selected:hover { border-top: 2px solid %1; }\n")
               .arg(cssColor(mix(button, accent, 0.6)));

    css += QStringLiteral("QHeaderView::section { background: %1; color: %2; padding: 2px 4px; "
                          "border: 0; border-right: 1px solid %3; border-bottom: 1px solid %3; "
                          "}\n")
               .arg(captionFill(look), cssColor(toColor(look.buttonText)), cssColor(frame));
    css += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
               .arg(cssColor(toColor(look.base)), cssColor(text), cssColor(accent));
    return css;
}

void applySkin(const core::Skin& skin) {
    // Once a skin's sheet is in force the style is ours already (wrapped by the sheet's style).
    if (qApp->styleSheet().isEmpty())
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(skinPalette(skin.look));
    qApp->setStyleSheet(skinStyleSheet(skin.look));
}

} // namespace qm::ui
