// The notifier's window against a real Dovecot over TLS: letters delivered to the mailbox reach
// the letters list, the alert and the tray on the window's own timer, and stay unseen.

#include "gui_support.h"
#include "notifier/core/text.h"
#include "notifier/ui/letters_model.h"
#include "tests/integration/dovecot_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

constexpr char kUser[] = "anna@localhost"; // the check logs in with the whole address
constexpr char kPassword[] = "p\xc3\xa4ss word";

std::string nowHeaderDate() {
    char text[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

std::string makeMail(const std::string& from, const std::string& subject, const std::string& id) {
    return "From: " + from + "\r\nTo: anna@localhost\r\nSubject: " + subject +
           "\r\nDate: " + nowHeaderDate() + "\r\nMessage-ID: <" + id +
           "@localhost>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
           "Hello from the test.\r\n";
}

// Anna's mailbox on a real Dovecot, trusted by the checks of this process.
void startServer(DovecotServer& server) {
    server.addUser(kUser, kPassword);
    setenv("SSL_CERT_FILE", server.certificates().caCert.c_str(), 1);
    server.start();
}

// The window, with a network date so that it checks.
std::unique_ptr<ui::MainWindow> startWindow(WindowFixture& fixture, bool push) {
    return fixture.start([push](ui::StartupEnvironment& environment) {
        environment.timeQuery = [](std::u16string_view) { return core::localNow(); };
        environment.settings.timeServer = QStringLiteral("time.test");
        environment.settings.push = push;
    });
}

// Anna's account, as the editor would add it.
void addAccount(ui::MainWindow& form, const DovecotServer& server) {
    auto account = std::make_unique<core::Account>();
    account->domain = u"localhost";
    account->webMailUrl = u"https://webmail.localhost/";
    account->login = u"anna";
    account->password = core::fromUtf8(kPassword);
    account->imapHost = u"localhost";
    account->imapPort = server.port();
    form.sharedState().accounts.push_back(std::move(account));
}

TEST(MailEndToEnd, DeliveredLettersAreAnnouncedAndStayUnseen) {
    if (!DovecotServer::installed())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
    DovecotServer server;
    startServer(server);
    WindowFixture fixture;
    auto form = startWindow(fixture, false);
    addAccount(*form, server);

    server.deliver(kUser,
                   {makeMail("Борис <boris@localhost>", "Первое письмо", "one"), "", {}, true});

    // The window's own first tick, a second after start, checks the mailbox.
    ui::AlertWindow& alert = *form->alerts().alertWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return alert.messageCount() == 1; }, 30000))
        << form->checks().lastCheckError() << "\n"
        << server.logText();
    EXPECT_EQ(form->mailPage().lettersModel()->rowCount(), 1);
    EXPECT_EQ(form->mailPage().lettersModel()->index(0, 2).data().toString(),
              QStringLiteral("Борис"));
    EXPECT_TRUE(alert.messageText(0).contains(QStringLiteral("Первое письмо")));
    EXPECT_EQ(form->attention().mailTotals.totalUnseen, 1);
    EXPECT_TRUE(control<QTimer>(*form, "blinkTimer")->isActive());
    EXPECT_TRUE(control<QTimer>(form->checks(), "checkTimer")->isActive()); // timed checks go on

    // A second letter, found by the check button.
    server.deliver(kUser,
                   {makeMail("Вера <vera@localhost>", "Второе письмо", "two"), "", {}, true});
    QSignalSpy ended(&form->checks(), &ui::CheckScheduler::checkCycleEnded);
    form->checks().checkAllNow();
    while (form->checks().checkCycleRunning())
        ASSERT_TRUE(ended.wait(30000)) << "the cycle did not end";
    EXPECT_EQ(alert.messageCount(), 2);
    EXPECT_EQ(form->mailPage().lettersModel()->rowCount(), 2);
    EXPECT_EQ(form->attention().mailTotals.totalUnseen, 2);
    EXPECT_TRUE(alert.messageText(1).contains(QStringLiteral("Второе письмо")));

    // The notifier only looked: both letters are still unseen on the server.
    const auto flags = server.readFlags(kUser);
    ASSERT_EQ(flags.size(), 2u);
    for (const auto& [key, set] : flags)
        EXPECT_EQ(set.count("\\Seen"), 0u) << key;
}

TEST(MailEndToEnd, PushAnnouncesADeliveredLetterWithoutATimedCheck) {
    if (!DovecotServer::installed())
        GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
    DovecotServer server;
    startServer(server);
    WindowFixture fixture;
    auto form = startWindow(fixture, true);
    // No timed check from here on: whatever is found, the push found.
    control<QTimer>(form->checks(), "checkTimer")->stop();
    addAccount(*form, server);
    form->checks().updatePushAccounts();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = form->checks().pushStatus(0);
            return status && status->state == core::PushState::Idling;
        },
        30000))
        << server.logText();
    ui::AlertWindow& alert = *form->alerts().alertWindow();
    EXPECT_EQ(alert.messageCount(), 0);

    server.deliver(kUser, {makeMail("Борис <boris@localhost>", "По push", "push"), "", {}, true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return alert.messageCount() == 1; }, 30000))
        << form->checks().lastCheckError() << "\n"
        << server.logText();
    EXPECT_FALSE(control<QTimer>(form->checks(), "checkTimer")->isActive());
    EXPECT_GE(form->checks().pushChecksAsked(), 1);
    EXPECT_TRUE(alert.messageText(0).contains(QStringLiteral("По push")));
    EXPECT_EQ(form->attention().mailTotals.totalUnseen, 1);

    // The server restarts: the connection is made again and the next letter comes by push too.
    server.restart();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = form->checks().pushStatus(0);
            return status && status->state != core::PushState::Idling;
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto status = form->checks().pushStatus(0);
            return status && status->state == core::PushState::Idling;
        },
        60000))
        << server.logText();
    server.deliver(kUser,
                   {makeMail("Вера <vera@localhost>", "После перезапуска", "again"), "", {}, true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return alert.messageCount() == 2; }, 30000))
        << form->checks().lastCheckError() << "\n"
        << server.logText();
    EXPECT_FALSE(control<QTimer>(form->checks(), "checkTimer")->isActive());
    EXPECT_TRUE(alert.messageText(1).contains(QStringLiteral("После перезапуска")));

    const auto flags = server.readFlags(kUser);
    ASSERT_EQ(flags.size(), 2u);
    for (const auto& [key, set] : flags)
        EXPECT_EQ(set.count("\\Seen"), 0u) << key;
}

} // namespace
} // namespace qm::test
