#include "platform/sleep_watch.h"
#include "tests/gui/gui_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

// A bus of the test's own standing in for the system bus: logind's name is owned by a connection
// of the test, another connection plays a program that only pretends to be logind.
class SleepWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = bus_.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        address_ = bus_.address();
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }

    // Sends PrepareForSleep from a connection and waits until the bus has it.
    static void sendPrepareForSleep(QDBusConnection& from, bool goingToSleep) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        ASSERT_TRUE(from.send(signal));
        from.interface()->call(QStringLiteral("GetId")); // a round trip: the signal is out
    }

    PrivateBus bus_;
    QString address_;
};

TEST_F(SleepWatchTest, OnlyLogindsWakingCounts) {
    int resumed = 0;
    const auto watch = platform::watchSleep([&] { ++resumed; }, address_.toStdString());
    ASSERT_NE(watch, nullptr);

    QDBusConnection impostor = QDBusConnection::connectToBus(address_, QStringLiteral("impostor"));
    QDBusConnection logind = QDBusConnection::connectToBus(address_, QStringLiteral("fake-logind"));
    ASSERT_TRUE(impostor.isConnected() && logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    sendPrepareForSleep(impostor, false); // not logind: no wake-up
    sendPrepareForSleep(logind, true);    // going to sleep: nothing to do yet
    sendPrepareForSleep(logind, false);   // woken
    EXPECT_TRUE(QTest::qWaitFor([&] { return resumed > 0; }, 10000));
    QTest::qWait(100); // anything delivered out of order would show now
    EXPECT_EQ(resumed, 1);
}

TEST(SleepWatch, NoBusNoWatch) {
    EXPECT_EQ(platform::watchSleep([] {}, "unix:path=/nonexistent/qm-no-bus"), nullptr);
}

} // namespace
} // namespace qm::test
