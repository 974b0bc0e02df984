// The desktop's notifications against a notification server of the test's own, on a bus of the
// test's own. The server answers from a thread of its own: a client that waited on it still gets
// its answers, and the test sees the wait rather than a deadlock.
#include "platform/desktop_notifications.h"
#include "tests/gui/gui_support.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace qm::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kServerConnection = QStringLiteral("test-notification-server");
constexpr uint kClosedByUser = 2;

// What a notification server does with the calls it gets.
enum class ServerKind {
    Plain,  // answers; reads text as text
    Markup, // answers; announces body-markup
    Silent, // takes every call and never answers
};

// The server side of org.freedesktop.Notifications, as much of it as the client uses.
class NotificationServer : public QDBusVirtualObject {
public:
    struct Received {
        uint id = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit NotificationServer(ServerKind kind) : kind_(kind) {}

    int capabilityQueries() const { return capabilityQueries_; }
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

    QString introspect(const QString&) const override { return {}; }

    // A call left without a reply is one the server never answers.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kService)
            return false;
        if (message.member() == QLatin1String("GetCapabilities")) {
            ++capabilityQueries_;
            QStringList capabilities{QStringLiteral("actions")};
            if (kind_ == ServerKind::Markup)
                capabilities << QStringLiteral("body-markup");
            if (kind_ != ServerKind::Silent)
                connection.send(message.createReply(capabilities));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            const QVariantList arguments = message.arguments();
            if (arguments.size() != 8) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, {}));
                return true;
            }
            std::lock_guard lock(mutex_);
            const uint id = kind_ == ServerKind::Silent ? 0 : nextId_++;
            // Answered before it is counted: a signal the test sends once it sees the count
            // comes after the answer.
            if (kind_ != ServerKind::Silent)
                connection.send(message.createReply(id));
            received_.push_back({id, arguments[3].toString(), arguments[4].toString(),
                                 arguments[5].toStringList()});
            return true;
        }
        return false;
    }

private:
    const ServerKind kind_;
    std::atomic<int> capabilityQueries_ = 0;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    uint nextId_ = 1;
};

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = bus_.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        address_ = bus_.address();
    }

    void TearDown() override { stopServer(); }

    // Puts a server of that kind on the bus, answering on its own thread.
    void startServer(ServerKind kind) {
        QDBusConnection serverBus = QDBusConnection::connectToBus(address_, kServerConnection);
        ASSERT_TRUE(serverBus.isConnected());
        serverThread_.start();
        server_ = std::make_unique<NotificationServer>(kind);
        server_->moveToThread(&serverThread_);
        ASSERT_TRUE(serverBus.registerVirtualObject(kPath, server_.get()));
        ASSERT_TRUE(serverBus.registerService(kService));
    }

    // Takes the server and the client off the bus.
    void stopServer() {
        notifications_.reset();
        if (server_) {
            QDBusConnection serverBus(kServerConnection);
            serverBus.unregisterObject(kPath);
            serverBus.unregisterService(kService);
        }
        QDBusConnection::disconnectFromBus(kServerConnection);
        serverThread_.quit();
        serverThread_.wait();
        server_.reset();
    }

    // The client, as the program makes it, on this test's bus.
    platform::DesktopNotifications& client() {
        if (!notifications_)
            notifications_ = platform::sessionBusNotifications(u"Test", address_.toStdString());
        return *notifications_;
    }

    // A signal of the server's, as the server's own connection sends it.
    static void sendSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(QDBusConnection(kServerConnection).send(signal));
    }

    PrivateBus bus_;
    QString address_;
    QThread serverThread_;
    std::unique_ptr<NotificationServer> server_;
    std::unique_ptr<platform::DesktopNotifications> notifications_;
};

TEST_F(DesktopNotificationsTest, ASilentServerNeverHoldsUpTheWindow) {
    startServer(ServerKind::Silent);
    // The window's thread goes on with its events while the server keeps quiet.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(50);
    int failed = 0;
    int ticksAtFirstFailure = -1;
    platform::NotificationHandlers handlers;
    handlers.activated = [] { ADD_FAILURE() << "nothing was clicked"; };
    handlers.failed = [&] {
        if (++failed == 1)
            ticksAtFirstFailure = ticks;
    };

    // notify does not wait for the capabilities, nor for the Notify call queued behind them.
    QElapsedTimer sending;
    sending.start();
    EXPECT_TRUE(client().notify({u"s", u"b", u"Open"}, handlers));
    EXPECT_LT(sending.elapsed(), 1000) << "notify waited on the server";

    // The capabilities time out, the notification goes out all the same and times out in turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 1; }, 30000));
    EXPECT_GT(ticksAtFirstFailure, 10) << "the event loop stood still while the server was quiet";
    EXPECT_EQ(server_->capabilityQueries(), 1);
    EXPECT_EQ(server_->received().size(), 1u);

    // A server that could not say is not asked again: the next one goes straight out.
    sending.restart();
    EXPECT_TRUE(client().notify({u"s2", u"b2", u""}, handlers));
    EXPECT_LT(sending.elapsed(), 1000) << "notify waited on the server";
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 2; }, 30000));
    EXPECT_EQ(server_->capabilityQueries(), 1);
    ASSERT_EQ(server_->received().size(), 2u);
    EXPECT_EQ(server_->received()[1].summary, QStringLiteral("s2"));
    QTest::qWait(100); // a second failure for one notification would show now
    EXPECT_EQ(failed, 2);
}

TEST_F(DesktopNotificationsTest, WhereNothingCanTakeItTheCallerIsToldOnce) {
    // No server owns the name: the bus answers at once with an error, and `failed` runs.
    int failed = 0;
    platform::NotificationHandlers handlers;
    handlers.failed = [&] { ++failed; };
    EXPECT_TRUE(client().notify({u"s", u"b", u""}, handlers));
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 1; }, 10000));

    // No bus at all is known at once: notify says so, and `failed` does not run on top of it.
    const auto unconnected =
        platform::sessionBusNotifications(u"Test", "unix:path=/nonexistent/qm-no-bus");
    EXPECT_FALSE(unconnected->notify({u"s", u"b", u""}, handlers));
    QTest::qWait(100);
    EXPECT_EQ(failed, 1);
}

TEST_F(DesktopNotificationsTest, TextStaysPlainWhateverTheServerReads) {
    struct Row {
        const char* name;
        ServerKind kind;
        QString summary;
        QString body;
    };
    const QString summary = QStringLiteral("15.12 10:00   -   Анна <a&b@x>");
    const QString body = QStringLiteral("Re: 1 < 2 & <b>x</b>");
    const Row rows[] = {
        {.name = "plain text server", .kind = ServerKind::Plain, .summary = summary, .body = body},
        {.name = "markup server",
         .kind = ServerKind::Markup,
         .summary = QStringLiteral("15.12 10:00   -   Анна &lt;a&amp;b@x&gt;"),
         .body = QStringLiteral("Re: 1 &lt; 2 &amp; &lt;b&gt;x&lt;/b&gt;")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stopServer(); // a new client asks the new server for its capabilities
        startServer(row.kind);
        EXPECT_TRUE(
            client().notify({summary.toStdU16String(), body.toStdU16String(), u"Открыть"}, {}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server_->received().size() == 1; }, 10000));
        const NotificationServer::Received got = server_->received()[0];
        EXPECT_EQ(got.summary.toStdString(), row.summary.toStdString());
        EXPECT_EQ(got.body.toStdString(), row.body.toStdString());
        EXPECT_EQ(got.actions.join(u'|').toStdString(), "default|Открыть");
    }
}

TEST_F(DesktopNotificationsTest, AClickIsActedOnOnce) {
    startServer(ServerKind::Markup);
    int activated = 0;
    int dismissed = 0;
    int otherActivated = 0;
    platform::NotificationHandlers handlers;
    handlers.activated = [&] { ++activated; };
    handlers.dismissed = [&] { ++dismissed; };
    handlers.failed = [] { ADD_FAILURE() << "the server took it"; };
    EXPECT_TRUE(client().notify({u"first", u"b", u"Open"}, handlers));
    platform::NotificationHandlers other;
    other.activated = [&] { ++otherActivated; };
    EXPECT_TRUE(client().notify({u"second", u"b", u"Open"}, other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->received().size() == 2; }, 10000));
    const uint first = server_->received()[0].id;
    const uint second = server_->received()[1].id;

    // The click, the click replayed, then the close that servers send after a click; the other
    // notification's click comes last, and the server's signals arrive in order.
    sendSignal(QStringLiteral("ActionInvoked"), {first, QStringLiteral("default")});
    sendSignal(QStringLiteral("ActionInvoked"), {first, QStringLiteral("default")});
    sendSignal(QStringLiteral("NotificationClosed"), {first, kClosedByUser});
    sendSignal(QStringLiteral("ActionInvoked"), {second, QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherActivated == 1; }, 10000));
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(dismissed, 0);
}

} // namespace
} // namespace qm::test
