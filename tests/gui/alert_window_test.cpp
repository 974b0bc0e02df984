#include "notifier/core/alert_rules.h"
#include "notifier/core/alert_text.h"
#include "notifier/ui/alert_window.h"
#include "platform/utf16_qstring.h"
#include "tests/gui/gui_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace qm::ui {
namespace {

AlertTag letterTag(const QString& url, const QString& domain) {
    return {core::kAlertLetter, url, domain};
}
AlertTag reminderTag() {
    return {core::kAlertReminder, {}, {}};
}

// The window's side of the alert, as the main window keeps it: `alertMessageKinds` follows every
// removal through the deletion signal, and the pending-reminder flag and tray hint with it.
struct Harness {
    AlertWindow alert;
    std::vector<std::uint8_t> alertMessageKinds;
    bool reminderPending = false;
    int hintsCleared = 0;

    Harness() {
        QObject::connect(&alert, &AlertWindow::messageDeleted, [this](int index) {
            const core::AlertDeleteOutcome outcome =
                core::alertMessageDeleted(alertMessageKinds, index);
            reminderPending = outcome.reminderPending;
            if (outcome.clearTrayHint)
                ++hintsCleared;
        });
    }

    void add(const QString& text, AlertTag tag) {
        if (tag.kind == core::kAlertReminder)
            reminderPending = true;
        addAlertMessage(alert, alertMessageKinds, text, tag);
    }

    // The kinds the alert holds, in its order.
    std::vector<std::uint8_t> kinds() const {
        std::vector<std::uint8_t> kinds;
        for (int i = 0; i < alert.messageCount(); ++i)
            kinds.push_back(alert.messageTag(i).kind);
        return kinds;
    }

    QToolButton* buttonNamed(const char* name) {
        return alert.findChild<QToolButton*>(QString::fromLatin1(name));
    }
    void clickButton(const char* name) {
        QToolButton* button = buttonNamed(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickMessage() {
        QWidget* view = alert.findChild<QWidget*>(QStringLiteral("AlertMessage"));
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(view, Qt::LeftButton);
    }
    QString shownText() const { return alert.shownDocument().toPlainText(); }
};

TEST(AlertWindow, FrameButtonsAndHints) {
    AlertWindow alert;
    const Qt::WindowFlags flags = alert.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
    const std::pair<const char*, QString> hints[] = {
        {"AlertPrevious", QStringLiteral("Предыдущее")},
        {"AlertNext", QStringLiteral("Следующее")},
        {"AlertClose", QStringLiteral("Закрыть")},
        {"AlertDelete", QStringLiteral("Удалить")},
    };
    for (const auto& [name, hint] : hints) {
        auto* button = alert.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), hint) << name;
    }
    EXPECT_EQ(alert.counterText(), QStringLiteral("0 из 0"));
}

TEST(AlertWindow, AddPageDeleteAndClearKeepListAlertInStep) {
    Harness h;
    h.add(QStringLiteral("первое"), letterTag(QStringLiteral("https://a"), QStringLiteral("a.ru")));
    h.add(QStringLiteral("<b>звонок</b>"), reminderTag());
    h.add(QStringLiteral("третье"), letterTag(QStringLiteral("https://c"), QStringLiteral("c.ru")));
    EXPECT_EQ(h.alertMessageKinds, (std::vector<std::uint8_t>{1, 2, 1}));
    EXPECT_EQ(h.kinds(), h.alertMessageKinds);
    EXPECT_TRUE(h.alert.isVisible());
    EXPECT_EQ(h.alert.activeMessage(), 3); // the newest is shown
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("3 из 3"));
    EXPECT_EQ(h.shownText(), QStringLiteral("третье"));
    EXPECT_FALSE(h.buttonNamed("AlertNext")->isEnabled());

    h.clickButton("AlertPrevious");
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("2 из 3"));
    EXPECT_EQ(h.shownText(), QStringLiteral("звонок"));
    h.clickButton("AlertPrevious");
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("1 из 3"));
    EXPECT_FALSE(h.buttonNamed("AlertPrevious")->isEnabled());
    h.clickButton("AlertPrevious"); // nothing before the first
    EXPECT_EQ(h.alert.activeMessage(), 1);
    h.clickButton("AlertNext");
    EXPECT_EQ(h.alert.activeMessage(), 2);

    // The user deletes the reminder: the letter after it moves into view.
    h.clickButton("AlertDelete");
    EXPECT_EQ(h.alertMessageKinds, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(h.kinds(), h.alertMessageKinds);
    EXPECT_FALSE(h.reminderPending);
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("2 из 2"));
    EXPECT_EQ(h.shownText(), QStringLiteral("третье"));

    // Deleting the last page shows the one before it.
    h.add(QStringLiteral("<b>ещё звонок</b>"), reminderTag());
    EXPECT_EQ(h.alertMessageKinds, (std::vector<std::uint8_t>{1, 1, 2}));
    h.alert.deleteMessage(0);
    EXPECT_EQ(h.alertMessageKinds, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(h.kinds(), h.alertMessageKinds);
    EXPECT_TRUE(h.reminderPending);
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("2 из 2"));
    h.clickButton("AlertDelete");
    EXPECT_EQ(h.alertMessageKinds, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("1 из 1"));
    EXPECT_EQ(h.shownText(), QStringLiteral("третье"));
    EXPECT_EQ(h.hintsCleared, 0);

    // An index out of range is no removal and reports none.
    QSignalSpy deleted(&h.alert, &AlertWindow::messageDeleted);
    h.alert.deleteMessage(5);
    h.alert.deleteMessage(-1);
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(h.alert.messageCount(), 1);

    h.add(QStringLiteral("четвёртое"), letterTag(QStringLiteral("https://d"), QStringLiteral("d")));
    h.add(QStringLiteral("звонок"), reminderTag());
    h.alert.clearMessages();
    EXPECT_EQ(deleted.count(), 3);
    for (const QList<QVariant>& call : deleted)
        EXPECT_EQ(call.at(0).toInt(), 0); // one by one from the first
    EXPECT_TRUE(h.alertMessageKinds.empty());
    EXPECT_EQ(h.alert.messageCount(), 0);
    EXPECT_EQ(h.alert.activeMessage(), 0);
    EXPECT_FALSE(h.reminderPending);
    EXPECT_EQ(h.hintsCleared, 1);
    EXPECT_FALSE(h.alert.isVisible());
    EXPECT_EQ(h.alert.counterText(), QStringLiteral("0 из 0"));
}

TEST(AlertWindow, AClickGivesWhatTheShownMessageStandsFor) {
    Harness h;
    QSignalSpy clicks(&h.alert, &AlertWindow::messageClicked);
    h.add(QStringLiteral("a"), letterTag(QStringLiteral("https://a.example"), QStringLiteral("a")));
    h.add(QStringLiteral("r"), reminderTag());
    h.add(QStringLiteral("b"), letterTag(QStringLiteral("https://b.example"), QStringLiteral("b")));
    h.add(QStringLiteral("c"), letterTag(QStringLiteral("https://c.example"), QStringLiteral("c")));

    // Removing earlier messages does not shift what a later one stands for.
    h.alert.deleteMessage(0);
    h.alert.deleteMessage(0);
    h.alert.setActiveMessage(1);
    ASSERT_EQ(h.shownText(), QStringLiteral("b"));
    h.clickMessage();
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 0);
    auto tag = clicks.at(0).at(1).value<AlertTag>();
    EXPECT_EQ(tag.kind, core::kAlertLetter);
    EXPECT_EQ(tag.webMailUrl, QStringLiteral("https://b.example"));
    EXPECT_EQ(tag.domain, QStringLiteral("b"));

    h.add(QStringLiteral("r2"), reminderTag());
    h.clickMessage();
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(1).at(0).toInt(), 2);
    tag = clicks.at(1).at(1).value<AlertTag>();
    EXPECT_EQ(tag.kind, core::kAlertReminder);
    EXPECT_TRUE(tag.webMailUrl.isEmpty());

    // Nothing shown, nothing to click.
    h.alert.setActiveMessage(0);
    h.clickMessage();
    EXPECT_EQ(clicks.count(), 2);
}

TEST(AlertWindow, OutsideTextShowsLiterallyAndTheMarkupIsDrawn) {
    Harness h;
    core::Letter letter;
    letter.senderName = u"<b>Bank</b> & <img src=\"http://x/\">";
    letter.subject = u"Re: <script>alert(1)</script> &amp;";
    // The text keeps its HTML's entities (and never tags): they show as the characters.
    letter.bodyStart = u"a<br>b &laquo;&mdash;&amp;lt;";
    const QString text = toQString(core::letterAlertText(letter, u"01.02.2024   10:11:12", 1));
    h.add(text, letterTag(QStringLiteral("https://x"), QStringLiteral("x")));

    const QString shown = h.shownText();
    EXPECT_EQ(shown, QStringLiteral("01.02.2024   10:11:12   -   <b>Bank</b> & <img "
                                    "src=\"http://x/\">\n\nRe: <script>alert(1)</script> "
                                    "&amp;\n\na<br>b \u00AB\u2014&lt;"));
    // The name is bold as a whole; its own tags are not.
    const QTextDocument& document = h.alert.shownDocument();
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    const int name = static_cast<int>(shown.indexOf(QStringLiteral("<b>Bank")));
    cursor.setPosition(name + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(static_cast<int>(shown.indexOf(QStringLiteral("Re:"))) + 1);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);

    h.add(toQString(core::reminderAlertText(true, u"ПРЕДУПРЕЖДЕНИЕ", u"Сегодня среда 10:00:00",
                                            u"Встреча")),
          reminderTag());
    const QTextBlock first = h.alert.shownDocument().begin();
    EXPECT_EQ(first.text(), QStringLiteral("ПРЕДУПРЕЖДЕНИЕ"));
    EXPECT_TRUE(first.blockFormat().alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(h.alert.shownDocument().lastBlock().text(), QStringLiteral("Встреча"));
}

TEST(AlertWindow, BottomRightWithItsLookAndFadingIn) {
    AlertWindow alert;
    alert.setFades(true); // as on X11
    const core::AlertLook look{core::AlertStyle::Office2010Black, {500, 154}};
    alert.setLook(look);
    alert.addMessage(QStringLiteral("x"), reminderTag());
    alert.setActiveMessage(1);
    alert.showAlert();
    // The fade starts from clear and ends at 200 of 255.
    EXPECT_LT(alert.windowOpacity(), 200 / 255.0);
    EXPECT_TRUE(test::eventually([&] { return qRound(alert.windowOpacity() * 255) == 200; }));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(alert.size(), QSize(500, 154));
    EXPECT_EQ(alert.geometry().bottomRight(), area.bottomRight());

    const core::AlertColours colours = core::alertStyleColours(look.style);
    EXPECT_EQ(alert.palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, colours.text);
    const QImage image = alert.grab().toImage();
    EXPECT_EQ(image.pixel(image.width() / 2, 0) & 0xFFFFFF, colours.border);
    const QColor below(image.pixel(image.width() / 2, 2));
    const QColor top = QColor::fromRgb(colours.top);
    EXPECT_LE(std::abs(below.red() - top.red()) + std::abs(below.green() - top.green()) +
                  std::abs(below.blue() - top.blue()),
              6); // the gradient has hardly begun

    // A new look while showing keeps it in the corner.
    alert.setLook({core::AlertStyle::Terminal, {400, 120}});
    EXPECT_EQ(alert.geometry().bottomRight(), area.bottomRight());
    EXPECT_EQ(alert.size(), QSize(400, 120));
}

TEST(AlertWindow, ClosingHidesAndKeepsTheMessages) {
    Harness h;
    QSignalSpy closed(&h.alert, &AlertWindow::closedByUser);
    h.add(QStringLiteral("a"), letterTag(QStringLiteral("u"), QStringLiteral("d")));
    h.clickButton("AlertClose");
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(h.alert.isVisible());
    EXPECT_EQ(h.alert.messageCount(), 1);
    EXPECT_EQ(h.alertMessageKinds.size(), 1u);
    h.alert.showAlert();
    EXPECT_TRUE(h.alert.isVisible());
    EXPECT_EQ(h.shownText(), QStringLiteral("a"));
    h.alert.hideAlert(); // the program's hiding is no closing by the user
    EXPECT_EQ(closed.count(), 1);
}

TEST(AlertWindow, NewMessagesBringBackAMinimisedAlert) {
    Harness h;
    h.add(QStringLiteral("first"), letterTag(QStringLiteral("u"), QStringLiteral("d")));
    h.alert.showMinimized(); // as a window manager may do
    ASSERT_TRUE(h.alert.isMinimized());
    h.add(QStringLiteral("second"), letterTag(QStringLiteral("u"), QStringLiteral("d")));
    EXPECT_FALSE(h.alert.isMinimized());
    EXPECT_TRUE(h.alert.isVisible());
    EXPECT_EQ(h.shownText(), QStringLiteral("second"));
}

TEST(AlertWindow, StaysUpUnlessToldToHide) {
    AlertWindow alert;
    alert.addMessage(QStringLiteral("x"), reminderTag());
    alert.setDisplayTime(30);
    EXPECT_FALSE(alert.autoHide());
    alert.showAlert();
    QTest::qWait(150); // five display times
    EXPECT_TRUE(alert.isVisible());

    alert.setAutoHide(true);
    alert.showAlert();
    EXPECT_TRUE(test::eventually([&] { return !alert.isVisible(); }));
}

// The alert's own hiding fades it out step by step as it faded in; a show halfway turns the fade
// back. The fade timer is driven by hand, one step per timeout.
TEST(AlertWindow, FadesOutAsItFadesInAndAShowTurnsTheFadeBack) {
    AlertWindow alert;
    alert.setFades(true); // as on X11
    alert.addMessage(QStringLiteral("x"), reminderTag());
    alert.setDisplayTime(60000);
    alert.setAutoHide(true);
    auto* fade = alert.findChild<QTimer*>(QStringLiteral("AlertFade"));
    auto* hideAfter = alert.findChild<QTimer*>(QStringLiteral("AlertHide"));
    ASSERT_TRUE(fade && hideAfter);
    const auto alpha = [&] { return qRound(alert.windowOpacity() * 255); };
    // Steps the fade until it stops; the opacities it went through.
    const auto runFade = [&] {
        std::vector<int> seen;
        while (fade->isActive() && seen.size() < 1000) {
            QMetaObject::invokeMethod(fade, "timeout");
            seen.push_back(alpha());
            if (fade->isActive()) {
                EXPECT_TRUE(alert.isVisible()) << seen.back();
            }
        }
        return seen;
    };

    alert.showAlert();
    const std::vector<int> in = runFade();
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in.back(), AlertWindow::kOpacity);

    QMetaObject::invokeMethod(hideAfter, "timeout");
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(alert.isFadingOut());
    for (int i = 1; i <= 10; ++i) {
        QMetaObject::invokeMethod(fade, "timeout");
        EXPECT_EQ(alpha(), AlertWindow::kOpacity - i * AlertWindow::kFadeStep);
    }
    alert.showAlert(); // a new message while it fades: it comes back
    EXPECT_FALSE(alert.isFadingOut());
    const std::vector<int> back = runFade();
    ASSERT_EQ(back.size(), 10u);
    EXPECT_EQ(back.back(), AlertWindow::kOpacity);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(hideAfter->isActive()); // and hides by itself again later

    QMetaObject::invokeMethod(hideAfter, "timeout");
    std::vector<int> out = runFade();
    EXPECT_FALSE(alert.isVisible());
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out.back(), 0);
    std::reverse(out.begin(), out.end());
    out.erase(out.begin());
    out.push_back(AlertWindow::kOpacity);
    EXPECT_EQ(out, in); // the same steps, the other way

    alert.showAlert(); // from clear again
    EXPECT_LT(alpha(), AlertWindow::kFadeStep);
}

// Where the platform has no window opacity (Wayland, offscreen) the alert is never faded: it
// shows at once and hides at once, and the platform is not asked a hundred times.
TEST(AlertWindow, WithoutWindowOpacityItShowsAndHidesAtOnce) {
    AlertWindow alert;
    EXPECT_FALSE(alert.fades()); // offscreen, as Wayland
    alert.addMessage(QStringLiteral("x"), reminderTag());
    alert.setActiveMessage(1);
    alert.showAlert();
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.windowOpacity(), 1.0);
    EXPECT_FALSE(alert.findChild<QTimer*>(QStringLiteral("AlertFade"))->isActive());
    alert.fadeOut();
    EXPECT_FALSE(alert.isVisible());
}

// A panel that comes, goes or changes size after the alert is up: the alert goes back into the
// corner of the work area as it is now.
TEST(AlertWindow, FollowsTheWorkAreaWhenItChanges) {
    AlertWindow alert;
    alert.setLook({core::AlertStyle::Office2010Black, {500, 154}});
    alert.addMessage(QStringLiteral("x"), reminderTag());
    alert.setActiveMessage(1);
    alert.showAlert();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    ASSERT_EQ(alert.geometry().bottomRight(), area.bottomRight());
    alert.move(area.topLeft()); // where the corner was before the change
    Q_EMIT screen->availableGeometryChanged(area);
    EXPECT_EQ(alert.geometry().bottomRight(), area.bottomRight());
}

} // namespace
} // namespace qm::ui
