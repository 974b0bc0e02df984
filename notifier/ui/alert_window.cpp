/*
 * Draws the desktop alert: a frameless window at the bottom-right of the primary screen's work
 * area that pages through its messages, one at a time. active_ is a one-based position into
 * messages_, 0 when there are none, and every change to it passes through showActive, which lays
 * out the document again and updates the counter and buttons. Showing and hiding go through
 * showAlert, fadeOut and hideAlert. On X11, fade_ steps the opacity up or down, and hideTimer_
 * starts the fade-out after displayTime_ when auto-hide is on. Clicks, deletions and the close
 * button are reported through signals.
 */
#include "notifier/ui/alert_window.h"

#include "notifier/core/alert_markup.h"
#include "notifier/core/screen_fit.h"
#include "notifier/ui/work_area.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace qm::ui {
namespace {

QColor toColor(core::Rgb rgb) {
    // Any alpha bits in the value are ignored by fromRgb(QRgb), so every colour is drawn opaque.
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

QString fromU16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The shown message: laid out from the parsed markup, never from HTML, so nothing in a message
// can reach the toolkit's rich-text engine.
void fill(QTextDocument& document, const QString& markup) {
    document.clear();
    const auto lines = core::parseAlertMarkup(
        std::u16string_view(reinterpret_cast<const char16_t*>(markup.utf16()),
                            static_cast<std::size_t>(markup.size())));
    QTextCursor cursor(&document);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QTextBlockFormat block;
        block.setAlignment(lines[i].centred ? Qt::AlignHCenter : Qt::AlignLeft);
        // A cleared document still holds one empty block, so the first line takes its format there
        // instead of inserting a second block that would leave a blank line on top.
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        for (const core::AlertRun& run : lines[i].runs) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            cursor.insertText(fromU16(run.text), format);
        }
    }
}

// The message area paints the shared document directly and turns a left click into onClick_.
class MessageView : public QWidget {
public:
    MessageView(QTextDocument& document, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), document_(document), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("AlertMessage"));
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // As tall as the message at a width, so the scroll area around it can show all of it.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Sets the shared document's width as a side effect; paintEvent sets it back to the real
        // width before drawing.
        document_.setTextWidth(width);
        return static_cast<int>(std::ceil(document_.size().height()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(rect());
        document_.setTextWidth(width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        // Document text draws in QPalette::Text; mapping that to WindowText makes the message take
        // the colour setLook puts there.
        context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
        document_.documentLayout()->draw(&painter, context);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A click counts only when it is released inside the view, so pressing and dragging off
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick_();
    }

private:
    QTextDocument& document_;
    std::function<void()> onClick_;
};

// Flat icon buttons that take no focus, so clicking them does not pull focus into the alert.
QToolButton* makeButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon,
                        const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

AlertWindow::AlertWindow(QWidget* parent)
    // Out of the window manager's hands: a tool window is tied to the program's other windows,
    // and a window manager that minimises the main window (xfwm4, KWin, Mutter) would take the
    // alert with it, though it must stay up whatever the main window does.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::X11BypassWindowManagerHint),
      document_(std::make_unique<QTextDocument>()) {
    setObjectName(QStringLiteral("alertWindow"));
    // Together with WindowDoesNotAcceptFocus, showing the alert leaves keyboard focus where the
    // user was typing.
    setAttribute(Qt::WA_ShowWithoutActivating);

    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    // The document gets the same 13-pixel font as the window so that the message text matches it.
    document_->setDefaultFont(font);
    document_->setDocumentMargin(1);

    previous_ =
        makeButton(this, QStringLiteral("AlertPrevious"), QStyle::SP_ArrowLeft, kHintPrevious);
    next_ = makeButton(this, QStringLiteral("AlertNext"), QStyle::SP_ArrowRight, kHintNext);
    delete_ = makeButton(this, QStringLiteral("AlertDelete"), QStyle::SP_TrashIcon, kHintDelete);
    close_ =
        makeButton(this, QStringLiteral("AlertClose"), QStyle::SP_TitleBarCloseButton, kHintClose);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("AlertCounter"));
    view_ = new MessageView(
        *document_,
        [this] {
            // Because active_ is one-based, message active_ - 1 is the one shown; with no
            // messages, a click emits nothing.
            if (active_ > 0)
                Q_EMIT messageClicked(active_ - 1, messages_[active_ - 1].tag);
        },
        this);

    // A message taller than the alert's fixed size (a letter's text runs to 249 characters)
    // scrolls rather than being cut off.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("AlertScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(view_);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false); // the alert's own colours show through
    view_->setAutoFillBackground(false);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(scroll_, 1);
    top->addWidget(close_, 0, Qt::AlignTop);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(previous_);
    bottom->addWidget(counter_);
    bottom->addWidget(next_);
    bottom->addStretch(1);
    bottom->addWidget(delete_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 1);
    layout->setSpacing(1);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(previous_, &QToolButton::clicked, this, &AlertWindow::previous);
    connect(next_, &QToolButton::clicked, this, &AlertWindow::next);
    connect(delete_, &QToolButton::clicked, this, &AlertWindow::deleteActive);
    connect(close_, &QToolButton::clicked, this, &AlertWindow::closeByUser);

    fade_.setObjectName(QStringLiteral("AlertFade"));
    // Each 15 ms tick moves alpha_ one step toward full opacity or toward 0.
    fade_.setInterval(15);
    connect(&fade_, &QTimer::timeout, this, &AlertWindow::fadeStep);
    // Only X11's window managers (and the systems we do not run on) take a window's opacity;
    // the others answer each step with a warning.
    fades_ = QGuiApplication::platformName() == QLatin1String("xcb");
    // A panel that comes or changes later, or another screen, moves the corner.
    whenWorkAreaChanges(this, [this] {
        // A hidden alert is not moved here; showAlert places it again when it next shows.
        if (isVisible())
            placeBottomRight();
    });
    hideTimer_.setObjectName(QStringLiteral("AlertHide"));
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &AlertWindow::fadeOut);

    // Applies the default look and sets the counter and buttons for an empty list before the first
    // message arrives.
    setLook(look_);
    showActive();
}

AlertWindow::~AlertWindow() = default;

int AlertWindow::addMessage(const QString& text, AlertTag tag) {
    messages_.push_back({text, std::move(tag)});
    // active_ is left as it is; the caller chooses the page, e.g. addAlertMessage moves to the new
    // last message.
    showActive(); // the counter's total
    return messageCount() - 1;
}

void AlertWindow::deleteMessage(int index) {
    if (index < 0 || index >= messageCount())
        return;
    messages_.erase(messages_.begin() + index);
    // The same page stays in view: a later message moves down to it, or the one before it.
    if (index < active_ - 1 || active_ > messageCount())
        --active_;
    if (messages_.empty())
        active_ = 0;
    showActive();
    // Emitted after the page is updated, with the index the message had before it was erased.
    Q_EMIT messageDeleted(index);
    if (messages_.empty())
        hideAlert();
}

void AlertWindow::clearMessages() {
    while (!messages_.empty())
        deleteMessage(0);
    // Deleting one message at a time sends messageDeleted for each, so whoever keeps per-message
    // data stays in step.
    setActiveMessage(0);
}

QString AlertWindow::messageText(int index) const {
    return index >= 0 && index < messageCount() ? messages_[index].text : QString();
}

AlertTag AlertWindow::messageTag(int index) const {
    return index >= 0 && index < messageCount() ? messages_[index].tag : AlertTag{};
}

void AlertWindow::setActiveMessage(int position) {
    // 0 means no message shown; a position past the end is clamped to the last message.
    active_ = std::clamp(position, 0, messageCount());
    showActive();
}

void AlertWindow::showAlert() {
    // An alert already up is only brought forward, not placed again.
    if (isVisible()) {
        if (fadingOut_) {
            fadingOut_ = false;
            fade_.start(); // back up from where the fade-out got to
        }
        // A minimised alert counts as hidden: new messages must be seen.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
    } else if (!fades_) {
        placeBottomRight();
        show();
    } else {
        placeBottomRight();
        // It starts transparent, and fade_ raises the opacity tick by tick.
        alpha_ = 0;
        setWindowOpacity(0.0);
        show();
        fade_.start();
    }
    // Each show restarts the hide countdown, so a new message keeps the alert up for the full
    // display time.
    if (autoHide_ && displayTime_ > 0)
        hideTimer_.start(displayTime_);
}

void AlertWindow::hideAlert() {
    // Both timers stop first so a pending tick can neither fade nor hide the window again.
    fade_.stop();
    hideTimer_.stop();
    fadingOut_ = false;
    hide();
}

void AlertWindow::fadeOut() {
    if (!isVisible()) {
        hideAlert();
        return;
    }
    // Without window opacity a fade would only delay the hiding.
    if (!fades_) {
        hideAlert();
        return;
    }
    hideTimer_.stop();
    fadingOut_ = true;
    // If a fade-in is still running, the same timer carries on but now steps downward.
    if (!fade_.isActive())
        fade_.start();
}

void AlertWindow::setLook(const core::AlertLook& look) {
    look_ = look;
    const core::AlertColours colours = core::alertStyleColours(look.style);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, toColor(colours.text));
    palette.setColor(QPalette::ButtonText, toColor(colours.text));
    setPalette(palette);
    // The look fixes the window's size; it is resized before placing so the corner uses the new
    // size.
    resize(look.size.width, look.size.height);
    if (isVisible())
        placeBottomRight();
    update();
}

void AlertWindow::setDisplayTime(int milliseconds) {
    // Negative values become 0, and 0 turns the automatic hiding off, since showAlert starts the
    // countdown only above 0.
    displayTime_ = std::max(0, milliseconds);
}

void AlertWindow::setAutoHide(bool autoHide) {
    autoHide_ = autoHide;
    if (!autoHide_)
        hideTimer_.stop();
}

QString AlertWindow::counterText() const {
    // The first %d gets the active position and the second gets the count, e.g. 2 and 5 for the
    // second of five; a format lacking them keeps its text as it is.
    QString text = kCounterFormat;
    const int first = static_cast<int>(text.indexOf(QStringLiteral("%d")));
    if (first >= 0)
        text.replace(first, 2, QString::number(active_));
    const int second = static_cast<int>(text.indexOf(QStringLiteral("%d")));
    if (second >= 0)
        text.replace(second, 2, QString::number(messageCount()));
    return text;
}

const QTextDocument& AlertWindow::shownDocument() const {
    return *document_;
}

void AlertWindow::paintEvent(QPaintEvent*) {
    const core::AlertColours colours = core::alertStyleColours(look_.style);
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toColor(colours.top));
    gradient.setColorAt(1, toColor(colours.bottom));
    // A vertical gradient from the top colour to the bottom colour, with a one-pixel border drawn
    // just inside the edge.
    painter.fillRect(rect(), gradient);
    painter.setPen(toColor(colours.border));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AlertWindow::showActive() {
    // With no message the document is filled from empty text and stays blank.
    fill(*document_, active_ > 0 ? messages_[active_ - 1].text : QString());
    view_->setAccessibleName(document_->toPlainText()); // what screen readers announce
    view_->updateGeometry();
    // Every page starts scrolled to the top.
    scroll_->verticalScrollBar()->setValue(0);
    counter_->setText(counterText());
    // The buttons follow the position: previous from the second message on, next before the last,
    // delete whenever a message is shown.
    previous_->setEnabled(active_ > 1);
    next_->setEnabled(active_ < messageCount());
    delete_->setEnabled(active_ > 0);
    view_->update();
}

void AlertWindow::previous() {
    if (active_ > 1)
        setActiveMessage(active_ - 1);
}

void AlertWindow::next() {
    if (active_ < messageCount())
        setActiveMessage(active_ + 1);
}

void AlertWindow::deleteActive() {
    if (active_ > 0)
        deleteMessage(active_ - 1);
}

void AlertWindow::closeByUser() {
    // Hidden at once, without fading, before the signal goes out.
    hideAlert();
    Q_EMIT closedByUser();
}

void AlertWindow::placeBottomRight() {
    // Always the primary screen, whichever screen the main window is on.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The corner is worked out in our pixels, rounded so that the screen's own pixels never
    // reach past the panel at a fractional or doubled scale.
    const QRect area = screen->availableGeometry();
    const QPoint origin = screen->geometry().topLeft();
    const core::ScreenPoint corner = core::placeBottomRight(
        {area.x(), area.y(), area.width(), area.height()}, {origin.x(), origin.y()},
        screen->devicePixelRatio(), width(), height());
    move(corner.x, corner.y);
}

void AlertWindow::fadeStep() {
    if (fadingOut_) {
        // The opacity is alpha_ over 255, and the fade-out ends by hiding the window once alpha_
        // reaches 0.
        alpha_ = std::max(alpha_ - kFadeStep, 0);
        setWindowOpacity(alpha_ / 255.0);
        if (alpha_ <= 0)
            hideAlert();
        return;
    }
    // The fade-in stops at kOpacity, and the alert stays at that opacity.
    alpha_ = std::min(alpha_ + kFadeStep, kOpacity);
    setWindowOpacity(alpha_ / 255.0);
    if (alpha_ >= kOpacity)
        fade_.stop();
}

void addAlertMessage(AlertWindow& alert, std::vector<std::uint8_t>& alertMessageKinds,
                     const QString& text, AlertTag tag) {
    // The kind is pushed before the message is added so the kinds list and the alert's messages
    // keep the same indexes.
    alertMessageKinds.push_back(tag.kind);
    alert.addMessage(text, std::move(tag));
    // Moves to the new message, which is the last, then shows the alert or brings it forward.
    alert.setActiveMessage(alert.messageCount());
    alert.showAlert();
}

} // namespace qm::ui
