#include "gui_support.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/state_file.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/letters_model.h"
#include "platform/desktop_notifications.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {
namespace {

using namespace std::chrono_literals;

constexpr core::LocalTime kDecember15{core::LocalDay{std::chrono::year{2026} / 12 / 15} +
                                      std::chrono::hours{12}};

// Stands in for the mail servers: records which host each check went to, may hold a check for
// a while, and then refuses, so a check ends quickly and harmlessly.
struct ServerLog {
    std::mutex mutex;
    std::vector<std::string> hosts;
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    std::chrono::milliseconds hold{0};

    core::Connector connector() {
        return
            [this](const std::string& host, std::int32_t,
                   const std::shared_ptr<const core::imap::Cancellation>&)
                -> core::imap::Result<std::unique_ptr<core::imap::Transport>, core::imap::Error> {
                const int now = ++open;
                int most = mostOpen.load();
                while (now > most && !mostOpen.compare_exchange_weak(most, now)) {
                }
                {
                    std::lock_guard lock(mutex);
                    hosts.push_back(host);
                }
                std::this_thread::sleep_for(hold);
                --open;
                return core::imap::Error{core::imap::ErrorKind::Io, "refused by the test"};
            };
    }
    std::vector<std::string> takeLog() {
        std::lock_guard lock(mutex);
        return std::exchange(hosts, {});
    }
};

// Sounds that would have played.
struct SoundLog {
    std::mutex mutex;
    std::vector<std::string> files;
    int beeps = 0;
    // A worker still playing writes here: the log outlives it.
    ~SoundLog() { (void)played(); }
    core::SoundOutput output() {
        core::SoundOutput output;
        output.playFile = [this](const std::filesystem::path& file) {
            std::lock_guard lock(mutex);
            files.push_back(file.filename().string());
            return true;
        };
        output.beep = [this](platform::BeepKind) {
            std::lock_guard lock(mutex);
            ++beeps;
        };
        return output;
    }
    std::vector<std::string> played() {
        // Files play on workers of their own.
        for (int i = 0; i < 200 && core::SoundWorker::runningCount() > 0; ++i)
            std::this_thread::sleep_for(5ms);
        std::lock_guard lock(mutex);
        return files;
    }
};

struct MailWindow {
    WindowFixture fixture;
    ServerLog servers;
    SoundLog sounds;
    core::OptionalTime networkDate = kDecember15;
    std::chrono::milliseconds dateHold{0}; // how long the time servers take to answer
    std::unique_ptr<ui::MainWindow> form;

    explicit MailWindow(platform::DesktopNotifications* notifications = nullptr) {
        form = fixture.start([this, notifications](ui::StartupEnvironment& environment) {
            environment.notifications = notifications;
            environment.timeQuery = [this](std::u16string_view) {
                std::this_thread::sleep_for(dateHold);
                return networkDate;
            };
            environment.settings.timeServer = QStringLiteral("time.test");
            environment.checkSettings.settle = 0ms;
            environment.checkSettings.connect = servers.connector();
            environment.soundOutput = sounds.output();
        });
        // The tests tick the timers themselves.
        control<QTimer>(form->checks(), "checkTimer")->stop();
    }

    void addAccounts(int count) {
        for (int i = 0; i < count; ++i) {
            auto account = std::make_unique<core::Account>();
            account->login = u"user" + std::u16string(1, char16_t(u'0' + i));
            account->domain = u"example.org";
            account->password = u"secret";
            account->imapHost = u"a" + std::u16string(1, char16_t(u'0' + i)) + u".test";
            form->sharedState().accounts.push_back(std::move(account));
        }
    }

    // Runs `act` and lets the window's events flow until the cycles it started are over.
    void cycle(const std::function<void()>& act) {
        QSignalSpy ended(&form->checks(), &ui::CheckScheduler::checkCycleEnded);
        act();
        while (form->checks().checkCycleRunning())
            ASSERT_TRUE(ended.wait(30000)) << "the cycle did not end";
    }

    // What a finished check leaves behind: the account's count and the letters it took.
    void checked(std::size_t account, std::int32_t unseenCount,
                 std::vector<std::pair<std::u16string, std::u16string>> letters = {}) {
        core::SharedState& state = form->sharedState();
        std::lock_guard lock(state.lettersMutex);
        state.accounts[account]->unseenCount = unseenCount;
        for (const auto& [name, subject] : letters) {
            auto letter = std::make_unique<core::Letter>();
            letter->receivedAt =
                kDecember15 + std::chrono::seconds{static_cast<std::int64_t>(state.letters.size())};
            letter->login = state.accounts[account]->login;
            letter->domain = state.accounts[account]->domain;
            letter->webMailUrl = u"https://mail.example.org/" + subject;
            letter->senderName = name;
            letter->subject = subject;
            state.newLetters.push_back(std::make_unique<core::Letter>(*letter));
            state.letters.push_back(std::move(letter));
        }
    }
};

std::vector<std::string> hosts(std::initializer_list<int> accounts) {
    std::vector<std::string> hosts;
    for (int a : accounts)
        hosts.push_back("a" + std::to_string(a) + ".test");
    return hosts;
}

core::LocalTime moment(int y, unsigned m, unsigned d, std::chrono::milliseconds time) {
    return core::LocalTime{core::LocalDay{std::chrono::year{y} / m / d}} + time;
}

TEST(DateTimeText, TheShortDateThenTheTimeOfDay) {
    using namespace std::chrono_literals;
    const QString format = ui::shortDateFormat();
    struct Row {
        core::OptionalTime dt;
        QDate date;
        const char* time;
    } rows[] = {
        {std::nullopt, {1899, 12, 30}, "00:00:00"}, // no date
        {moment(1970, 1, 1, 12h), {1970, 1, 1}, "12:00:00"},
        {moment(2026, 12, 15, 9h + 5min + 7s), {2026, 12, 15}, "09:05:07"},
        {moment(2024, 2, 29, 23h + 59min + 58s + 272ms), {2024, 2, 29}, "23:59:58"},
        // 10:00 stored a hair early
        {moment(2026, 12, 15, core::timeOfDayFromStored(10 / 24.0 - 1e-9)),
         {2026, 12, 15},
         "10:00:00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ui::dateTimeText(row.dt),
                  row.date.toString(format) + QStringLiteral("   ") + QLatin1String(row.time))
            << row.time;
}

TEST(MailScheduler, TimerCyclesTakeTheAccountsInTurnAndAManualCheckTakesAll) {
    MailWindow w;
    w.addAccounts(3);

    w.cycle([&] { w.form->checks().onCheckTimer(); }); // the first tick checks every account
    EXPECT_EQ(w.servers.takeLog(), hosts({0, 1, 2}));
    EXPECT_EQ(control<QTimer>(w.form->checks(), "checkTimer")->interval(), 60000);
    EXPECT_TRUE(control<QTimer>(w.form->checks(), "checkTimer")->isActive());
    EXPECT_TRUE(control<QTimer>(w.form->checks(), "watchdogTimer")->isActive());

    for (int tick = 0; tick < 4; ++tick)
        w.cycle([&] { w.form->checks().onCheckTimer(); });
    EXPECT_EQ(w.servers.takeLog(), hosts({0, 1, 2, 0}));

    w.cycle([&] { w.form->checks().checkAllNow(); });
    EXPECT_EQ(w.servers.takeLog(), hosts({0, 1, 2}));
    w.cycle([&] { w.form->checks().onCheckTimer(); }); // the turn did not move
    EXPECT_EQ(w.servers.takeLog(), hosts({1}));

    // "Check all at once" makes every timer cycle check every account.
    w.form->sharedState().options.checkAllAtOnce = true;
    w.cycle([&] { w.form->checks().onCheckTimer(); });
    EXPECT_EQ(w.servers.takeLog(), hosts({0, 1, 2}));
    EXPECT_EQ(w.servers.mostOpen.load(), 1);
}

TEST(MailScheduler, SettingsAppliedBeforeTheFirstTickLeaveItCheckingEveryAccount) {
    MailWindow w;
    w.addAccounts(2);
    {
        ModalAnswerer answerer;
        control<QPushButton>(*w.form, "applyMailButton")->click();
    }
    control<QTimer>(w.form->checks(), "checkTimer")->stop();
    w.cycle([&] { w.form->checks().onCheckTimer(); });
    EXPECT_EQ(w.servers.takeLog(), hosts({0, 1}));
    w.cycle([&] { w.form->checks().onCheckTimer(); }); // and only the first
    EXPECT_EQ(w.servers.takeLog(), hosts({0}));
}

TEST(MailScheduler, AnAccountWithoutATcpPortIsRefusedWithItsReason) {
    MailWindow w;
    w.addAccounts(1);
    for (const std::int32_t port : {0, 70000}) {
        SCOPED_TRACE(port);
        w.form->sharedState().accounts[0]->imapPort = port; // as a state file may hold it
        w.cycle([&] { w.form->checks().checkAllNow(); });
        EXPECT_TRUE(w.servers.takeLog().empty());
        EXPECT_EQ(QString::fromStdString(w.form->checks().lastCheckError()),
                  QStringLiteral("Неверный порт IMAP: %1 (допустимо от 1 до 65535)").arg(port));
    }
}

TEST(MailScheduler, WithoutAccountsOrANetworkDateNothingIsTouched) {
    struct Row {
        const char* name;
        int accounts;
        bool date;
    } rows[] = {{"no network date", 2, false}, {"no accounts", 0, true}};
    for (const Row& row : rows) {
        MailWindow w;
        w.addAccounts(row.accounts);
        if (!row.date)
            w.networkDate.reset();
        w.form->attention().mailTotals.totalUnseen = 4;
        w.form->tray().showImage(core::unseenImage(4));

        w.cycle([&] { w.form->checks().onCheckTimer(); });
        EXPECT_TRUE(w.servers.takeLog().empty()) << row.name;
        EXPECT_EQ(w.form->tray().image(), core::unseenImage(4)) << row.name;
        EXPECT_EQ(w.form->attention().mailTotals.totalUnseen, 4) << row.name;
        EXPECT_FALSE(control<QTimer>(w.form->checks(), "watchdogTimer")->isActive()) << row.name;
        // The timer keeps going at the user's interval, so checks start once things are there.
        EXPECT_TRUE(control<QTimer>(w.form->checks(), "checkTimer")->isActive()) << row.name;
        EXPECT_EQ(control<QTimer>(w.form->checks(), "checkTimer")->interval(), 60000) << row.name;
    }
}

TEST(MailScheduler, AClickDuringACycleRunsItsOwnCycleWithoutASecondWorker) {
    MailWindow w;
    w.addAccounts(2);
    w.servers.hold = 400ms;
    bool innerRan = false;
    // The user clicks "check" while the outer cycle waits for its first account.
    QTimer::singleShot(100, w.form.get(), [&] {
        w.form->checks().checkAllNow();
        innerRan = true;
    });
    w.cycle([&] { w.form->checks().onCheckTimer(); });
    EXPECT_TRUE(innerRan);
    const std::vector<std::string> hosts = w.servers.takeLog();
    EXPECT_EQ(hosts.size(), 4u);
    EXPECT_EQ(w.servers.mostOpen.load(), 1);
    EXPECT_FALSE(w.form->sharedState().checkRunning.load());
    EXPECT_TRUE(control<QTimer>(w.form->checks(), "checkTimer")->isActive());
}

TEST(MailScheduler, TimersFireBetweenTheStepsOfACycleNeverInsideOne) {
    struct Row {
        const char* name;
        std::chrono::milliseconds dateHold;
        std::chrono::milliseconds serverHold;
    } rows[] = {{"slow time server", 300ms, 0ms}, {"slow mail server", 0ms, 300ms}};
    for (const Row& row : rows) {
        MailWindow w;
        w.addAccounts(2);
        w.dateHold = row.dateHold;
        w.servers.hold = row.serverHold;
        bool inside = false;
        int ticks = 0;
        int ticksInside = 0;
        QTimer heartbeat;
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            ++ticks;
            ticksInside += inside ? 1 : 0;
        });
        heartbeat.start();
        inside = true;
        w.form->checks().onCheckTimer();
        inside = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return control<QTimer>(w.form->checks(), "checkTimer")->isActive() &&
                       control<QTimer>(w.form->checks(), "watchdogTimer")->isActive();
            },
            30000))
            << row.name;
        EXPECT_EQ(w.servers.takeLog(), hosts({0, 1})) << row.name;
        EXPECT_GT(ticks, 0) << row.name;
        EXPECT_EQ(ticksInside, 0) << row.name;
    }
}

TEST(MailScheduler, TheWatchdogStopsALongCheckAndCollects) {
    MailWindow w;
    w.addAccounts(1);
    w.form->checks().watchdogLimit = 2;
    w.servers.hold = 600ms;
    w.checked(0, 2, {{u"Анна", u"one"}, {u"Борис", u"two"}});
    std::vector<int> ticksSeen;
    // Two watchdog ticks while the check still runs: the second reaches the limit.
    for (int at : {100, 200})
        QTimer::singleShot(at, w.form.get(), [&] {
            w.form->checks().onWatchdogTick();
            ticksSeen.push_back(w.form->checks().watchdogTicks);
        });
    w.cycle([&] { w.form->checks().onCheckTimer(); });
    EXPECT_EQ(ticksSeen, (std::vector<int>{1, 0}));
    // The watchdog's collection put the letters into the list.
    EXPECT_EQ(w.form->mailPage().lettersModel()->rowCount(), 2);
    EXPECT_EQ(w.servers.mostOpen.load(), 1);
}

TEST(MailAlerts, NewLettersReachTheListTheAlertAndTheTray) {
    MailWindow w;
    w.addAccounts(1);
    w.checked(0, 3, {{u"Анна", u"first"}, {u"<b>Eve</b>", u"second"}, {u"", u"third"}});
    w.form->checks().collectResults();

    ui::AlertWindow& alert = *w.form->alerts().alertWindow();
    EXPECT_EQ(alert.messageCount(), 3);
    EXPECT_EQ(alert.activeMessage(), 3);
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(w.form->sharedState().alertMessageKinds,
              (std::vector<std::uint8_t>(3, core::kAlertLetter)));
    EXPECT_TRUE(alert.messageText(1).contains(QStringLiteral("&lt;b&gt;Eve&lt;/b&gt;")));
    EXPECT_EQ(w.form->tray().toolTip(), QStringLiteral("Непрочитанных сообщений: 3"));
    EXPECT_EQ(w.sounds.played(), std::vector<std::string>{"prishol_mail.wav"});

    // The letters list shows the rows with their date, address, sender and subject.
    const ui::LettersModel& rows = *w.form->mailPage().lettersModel();
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.index(0, 0).data().toString(), ui::dateTimeText(kDecember15));
    EXPECT_EQ(rows.index(1, 1).data().toString(), QStringLiteral("user0@example.org"));
    EXPECT_EQ(rows.index(1, 2).data().toString(), QStringLiteral("<b>Eve</b>"));
    EXPECT_EQ(rows.index(2, 3).data().toString(), QStringLiteral("third"));

    // The tray blinks between idle and the count.
    EXPECT_TRUE(control<QTimer>(*w.form, "blinkTimer")->isActive());
    EXPECT_EQ(w.form->tray().image(), core::TrayImage::Idle);
    w.form->tray().blink();
    EXPECT_EQ(w.form->tray().image(), core::unseenImage(3));
    w.form->tray().blink();
    EXPECT_EQ(w.form->tray().image(), core::TrayImage::Idle);

    // The same three again: no sound, no new message.
    w.form->checks().collectResults();
    EXPECT_EQ(alert.messageCount(), 3);
    EXPECT_EQ(w.sounds.played().size(), 1u);

    // Nothing unseen any more: the alert hides (fading, as on X11), the blink stops.
    alert.setFades(true);
    w.checked(0, 0);
    w.form->checks().collectResults();
    EXPECT_TRUE(alert.isFadingOut()) << "it fades out as it hides by itself";
    EXPECT_TRUE(eventually([&] { return !alert.isVisible(); }));
    EXPECT_FALSE(control<QTimer>(*w.form, "blinkTimer")->isActive());
    EXPECT_EQ(alert.messageCount(), 3); // the messages stay to be shown again
}

TEST(MailAlerts, ElevenUnseenBlinkTheImageWithoutADigit) {
    struct Row {
        std::int32_t unseen;
        core::TrayImage image;
    } rows[] = {{9, core::unseenImage(9)},
                {10, core::TrayImage::TenOrMoreUnseen},
                {11, core::TrayImage::TenOrMoreUnseen}};
    for (const Row& row : rows) {
        MailWindow w;
        w.addAccounts(2);
        w.checked(0, row.unseen - 1);
        w.checked(1, 1);
        w.form->checks().collectResults();
        w.form->tray().blink();
        EXPECT_EQ(w.form->tray().image(), row.image) << row.unseen;
    }
}

TEST(MailAlerts, MessagesAndTheirKindsStayInStepAndClicksOpenTheirOwnLetter) {
    MailWindow w;
    UrlCatcher urls;
    w.addAccounts(1);
    w.checked(0, 1, {{u"Анна", u"first"}});
    w.form->checks().collectResults();
    // A reminder between the letters, as the reminder timer adds it.
    ui::addAlertMessage(*w.form->alerts().alertWindow(), w.form->sharedState().alertMessageKinds,
                        QStringLiteral("<b>Встреча</b>"), {core::kAlertReminder, {}, {}});
    w.form->attention().reminderPending = true;
    w.checked(0, 2, {{u"Борис", u"second"}});
    w.form->checks().collectResults();
    ui::AlertWindow& alert = *w.form->alerts().alertWindow();
    ASSERT_EQ(alert.messageCount(), 3);
    EXPECT_EQ(
        w.form->sharedState().alertMessageKinds,
        (std::vector<std::uint8_t>{core::kAlertLetter, core::kAlertReminder, core::kAlertLetter}));

    // A click on the third message opens the second letter's web mail, not the third's.
    Q_EMIT alert.messageClicked(2, alert.messageTag(2));
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("https://mail.example.org/second")));
    // The reminder's message opens nothing.
    Q_EMIT alert.messageClicked(1, alert.messageTag(1));
    EXPECT_EQ(urls.urls.size(), 1);
    // The click counts as seen: no more new-mail repeats.
    EXPECT_GT(w.form->attention().soundCounters.mailRepeatsDone,
              w.form->sharedState().options.mailSoundRepeats);

    // Deleting the reminder's message: no reminder waits any more.
    alert.deleteMessage(1);
    EXPECT_FALSE(w.form->attention().reminderPending);
    EXPECT_EQ(w.form->sharedState().alertMessageKinds,
              (std::vector<std::uint8_t>{core::kAlertLetter, core::kAlertLetter}));
    EXPECT_EQ(alert.messageTag(1).webMailUrl, QStringLiteral("https://mail.example.org/second"));

    // "Очистить сообщения" removes every message and every entry; the letters stay listed.
    control<QAction>(*w.form, "clearAlertAction")->trigger();
    EXPECT_EQ(alert.messageCount(), 0);
    EXPECT_TRUE(w.form->sharedState().alertMessageKinds.empty());
    EXPECT_EQ(w.form->mailPage().lettersModel()->rowCount(), 2);
    EXPECT_TRUE(w.form->tray().toolTip().isEmpty());
}

TEST(MailAlerts, ClosingTheAlertEndsBothRepeatsAndARiseStartsTheSoundAgain) {
    MailWindow w;
    w.addAccounts(1);
    w.checked(0, 1, {{u"Анна", u"first"}});
    w.form->checks().collectResults();
    w.form->attention().reminderPending = true;
    Q_EMIT w.form->alerts().alertWindow()->closedByUser();
    const core::Options& o = w.form->sharedState().options;
    EXPECT_FALSE(w.form->attention().reminderPending);
    EXPECT_GT(w.form->attention().soundCounters.mailRepeatsDone, o.mailSoundRepeats);
    EXPECT_GT(w.form->attention().soundCounters.reminderRepeatsDone, o.reminderSoundRepeats);
    EXPECT_TRUE(w.form->tray().toolTip().isEmpty());

    w.checked(0, 2, {{u"Борис", u"second"}});
    w.form->checks().collectResults();
    EXPECT_EQ(w.sounds.played().size(), 2u);
    EXPECT_EQ(w.form->attention().soundCounters.mailRepeatsDone, 0);

    // With the standard sound chosen no file is played: the system's asterisk sounds.
    w.form->sharedState().options.mailStandardSound = true;
    w.checked(0, 3, {{u"Вера", u"third"}});
    w.form->checks().collectResults();
    EXPECT_EQ(w.sounds.played().size(), 2u);
    EXPECT_EQ(w.sounds.beeps, 1);
}

TEST(MailAlerts, TheTrayAndTheListOpenTheWebMail) {
    MailWindow w;
    UrlCatcher urls;
    w.form->openNewestLetterMail(); // no letters yet: nothing happens
    EXPECT_TRUE(urls.urls.isEmpty());
    w.addAccounts(1);
    w.checked(0, 2, {{u"Анна", u"older"}, {u"Борис", u"newer"}});
    w.form->checks().collectResults();

    w.form->openNewestLetterMail();
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("https://mail.example.org/newer")));

    control<QTreeView>(*w.form, "lettersView")
        ->setCurrentIndex(w.form->mailPage().lettersModel()->index(0, 2));
    w.form->mailPage().openSelectedLetterMail();
    ASSERT_EQ(urls.urls.size(), 2);
    EXPECT_EQ(urls.urls[1], QUrl(QStringLiteral("https://mail.example.org/older")));
}

// What the window asked the desktop to show, with the handlers it gave.
struct RecordingNotifications : platform::DesktopNotifications {
    struct Sent {
        platform::DesktopNotification notification;
        platform::NotificationHandlers handlers;
    };
    std::vector<Sent> sent;
    bool connected = true; // false: as when there is no session bus
    bool notify(const platform::DesktopNotification& notification,
                platform::NotificationHandlers handlers) override {
        sent.push_back({notification, std::move(handlers)});
        return connected;
    }
};

TEST(MailAlerts, WhereTheAlertCannotBePlacedItsMessagesBecomeDesktopNotifications) {
    RecordingNotifications desktop;
    MailWindow w(&desktop);
    UrlCatcher urls;
    w.addAccounts(1);
    w.checked(0, 2, {{u"Анна <a&b>", u"first"}, {u"Борис", u"second"}});
    w.form->checks().collectResults();

    ui::AlertWindow& alert = *w.form->alerts().alertWindow();
    EXPECT_FALSE(alert.isVisible());
    ASSERT_EQ(desktop.sent.size(), 2u);
    EXPECT_EQ(desktop.sent[0].notification.summary,
              ui::dateTimeText(kDecember15).toStdU16String() + u"   -   Анна <a&b>");
    EXPECT_EQ(desktop.sent[0].notification.body, u"first");
    // The messages are kept as the alert keeps them, kinds in step.
    EXPECT_EQ(alert.messageCount(), 2);
    EXPECT_EQ(w.form->sharedState().alertMessageKinds,
              (std::vector<std::uint8_t>(2, core::kAlertLetter)));

    // A click on the first opens its own letter's web mail, as a click on the alert's message.
    desktop.sent[0].handlers.activated();
    ASSERT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("https://mail.example.org/first")));
    EXPECT_GT(w.form->attention().soundCounters.mailRepeatsDone,
              w.form->sharedState().options.mailSoundRepeats);

    // A reminder goes the same way; dismissing it closes the alert: no reminder waits.
    w.form->attention().reminderPending = true;
    w.form->alerts().announce(QStringLiteral("<b>Встреча</b><br><br>у врача"),
                              {core::kAlertReminder, {}, {}});
    ASSERT_EQ(desktop.sent.size(), 3u);
    EXPECT_EQ(desktop.sent[2].notification.summary, u"Встреча");
    EXPECT_EQ(desktop.sent[2].notification.body, u"у врача");
    desktop.sent[2].handlers.dismissed();
    EXPECT_FALSE(w.form->attention().reminderPending);
    EXPECT_EQ(w.form->sharedState().alertMessageKinds.back(), core::kAlertReminder);

    // "Показать" in the tray menu shows the active message again, still not in the window.
    w.form->alerts().showAlert();
    ASSERT_EQ(desktop.sent.size(), 4u);
    EXPECT_EQ(desktop.sent[3].notification.summary, u"Встреча");
    EXPECT_FALSE(alert.isVisible());

    // No bus to send it on: the alert window rather than nothing.
    desktop.connected = false;
    w.checked(0, 3, {{u"Вера", u"third"}});
    w.form->checks().collectResults();
    EXPECT_TRUE(alert.isVisible());

    // A click that comes after the window is gone does nothing.
    const std::function<void()> late = desktop.sent[1].handlers.activated;
    w.form.reset();
    late();
    EXPECT_EQ(urls.urls.size(), 1);
}

// The server's answer comes later: when none took the notification, the alert window shows.
TEST(MailAlerts, ANotificationNoServerTookShowsTheAlertWindow) {
    RecordingNotifications desktop;
    MailWindow w(&desktop);
    w.addAccounts(1);
    w.checked(0, 1, {{u"Анна", u"first"}});
    w.form->checks().collectResults();

    ui::AlertWindow& alert = *w.form->alerts().alertWindow();
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_FALSE(alert.isVisible());
    ASSERT_TRUE(desktop.sent[0].handlers.failed) << "a failure would go unheard";
    desktop.sent[0].handlers.failed();
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.messageCount(), 1);

    // A failure told after the window is gone does nothing.
    const std::function<void()> late = desktop.sent[0].handlers.failed;
    w.form.reset();
    late();
}

TEST(MailAlerts, ATrayClickWaitsToKnowItIsNoDoubleClick) {
    MailWindow w;
    UrlCatcher urls;
    w.addAccounts(1);
    w.checked(0, 1, {{u"Анна", u"newest"}});
    w.form->checks().collectResults();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ui::TrayIcon& tray = w.form->tray();

    // A single click opens the web mail once, when no second click came in time.
    w.form->hide();
    tray.activated(core::TrayActivation::Click);
    EXPECT_TRUE(urls.urls.isEmpty()) << "it might still become a double click";
    EXPECT_TRUE(eventually([&] { return urls.urls.size() == 1; }));
    EXPECT_EQ(urls.urls[0], QUrl(QStringLiteral("https://mail.example.org/newest")));
    EXPECT_FALSE(w.form->isVisible());

    // A double click as a D-Bus tray reports it (two activations), as an XEmbed tray does (an
    // activation, then a double click), and as GNOME Shell's tray does (one activation): the
    // window comes back and no web mail opens.
    struct Row {
        const char* tray;
        std::function<void()> doubleClick;
    };
    const Row rows[] = {
        {"D-Bus",
         [&] {
             tray.dbusActivated(QStringLiteral("plasmashell"));
             tray.dbusActivated(QStringLiteral("plasmashell"));
         }},
        {"XEmbed",
         [&] {
             tray.activated(core::TrayActivation::Click);
             tray.activated(core::TrayActivation::DoubleClick);
         }},
        {"GNOME Shell", [&] { tray.dbusActivated(QStringLiteral("gnome-shell")); }},
    };
    for (const Row& row : rows) {
        w.form->hide();
        row.doubleClick();
        // The window comes back once a running check ended and it has its height.
        EXPECT_TRUE(eventually([&] { return w.form->isVisible(); })) << row.tray;
        QTest::qWait(2 * interval); // past the time a single click would have waited
        EXPECT_EQ(urls.urls.size(), 1) << row.tray;
    }
}

TEST(MailSounds, TheFileFieldsFollowTheStandardSoundBoxes) {
    MailWindow w;
    control<QCheckBox>(*w.form, "mailStandardSoundCheckBox")->setChecked(true);
    EXPECT_FALSE(control<QLineEdit>(*w.form, "mailSoundFileEdit")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(*w.form, "chooseMailSoundButton")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>(*w.form, "reminderSoundFileEdit")->isEnabled());
    control<QCheckBox>(*w.form, "reminderStandardSoundCheckBox")->setChecked(true);
    EXPECT_FALSE(control<QPushButton>(*w.form, "chooseReminderSoundButton")->isEnabled());
    control<QCheckBox>(*w.form, "mailStandardSoundCheckBox")->setChecked(false);
    EXPECT_TRUE(control<QLineEdit>(*w.form, "mailSoundFileEdit")->isEnabled());
    EXPECT_TRUE(control<QPushButton>(*w.form, "chooseMailSoundButton")->isEnabled());

    // A file picked in the program's folder is kept by its name alone.
    QFile wav(w.fixture.programDir() + QStringLiteral("/ding.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.close();
    w.form->choosers.sound = [&](const ui::SoundDialogRequest&) {
        return std::optional<ui::SoundDialogAnswer>({wav.fileName(), 600, 400, 3});
    };
    w.form->mailPage().chooseMailSound();
    EXPECT_EQ(control<QLineEdit>(*w.form, "mailSoundFileEdit")->text(), QStringLiteral("ding.wav"));
    EXPECT_EQ(w.form->sharedState().options.soundDialogViewStyle, 3);
}

} // namespace
} // namespace qm::test
