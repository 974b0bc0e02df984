#include "platform/status_notifier_item.h"
#include "tests/gui/gui_support.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace qm::test {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The tray's side of the protocol, as a panel speaks it: a watcher the item registers with, on a
// connection of its own that is also the host calling the item.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    QStringList registered; // the item's names, as registered
    QString lastSender;
    bool hostRegistered = true;
public Q_SLOTS:
    void registerItem(const QString& service) {
        registered << service;
        lastSender = message().service();
    }
};

class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherAdaptor(Watcher* watcher) : QDBusAbstractAdaptor(watcher), w_(watcher) {}
    bool isHostRegistered() const { return w_->hostRegistered; }
    QStringList items() const { return w_->registered; }
    int protocolVersion() const { return 0; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        QMetaObject::invokeMethod(w_, "registerItem", Q_ARG(QString, service));
    }
    void RegisterStatusNotifierHost(const QString&) {}
Q_SIGNALS:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    Watcher* w_;
};

class StatusNotifierItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = bus_.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override { stopWatcher(); }

    // A panel comes: its watcher takes the well-known name.
    void startWatcher(bool hostRegistered = true) {
        const QString name = QStringLiteral("panel-%1").arg(++panels_);
        host_ =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_.address(), name));
        ASSERT_TRUE(host_->isConnected());
        watcher_ = std::make_unique<Watcher>();
        watcher_->hostRegistered = hostRegistered;
        new WatcherAdaptor(watcher_.get());
        ASSERT_TRUE(host_->registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_.get(),
                                          QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(host_->registerService(kWatcher));
    }
    // The panel ends (or crashes): its connection and name go.
    void stopWatcher() {
        if (!host_)
            return;
        const QString name = host_->name();
        host_.reset();
        QDBusConnection::disconnectFromBus(name);
        watcher_.reset();
    }
    QDBusMessage callItem(const QString& service, const QString& path, const QString& interface,
                          const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(args);
        return host_->call(call, QDBus::BlockWithGui, 5000); // the item answers on this thread
    }
    bool ownsName(const QString& service) {
        QDBusConnection probe =
            QDBusConnection::connectToBus(bus_.address(), QStringLiteral("probe"));
        const bool owned = probe.interface()->isServiceRegistered(service).value();
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        return owned;
    }

    PrivateBus bus_;
    std::unique_ptr<QDBusConnection> host_;
    std::unique_ptr<Watcher> watcher_;
    int panels_ = 0;
};

TEST_F(StatusNotifierItemTest, FollowsATrayThatComesLateAndRestarts) {
    platform::StatusNotifierItem item(QStringLiteral("quorva-mail"), QStringLiteral("Quorva Mail"),
                                      nullptr, bus_.address());
    QSignalSpy available(&item, &platform::StatusNotifierItem::hostAvailableChanged);
    ASSERT_TRUE(eventually([&] { return item.settled(); }));
    EXPECT_FALSE(item.hostAvailable()) << "no tray yet";
    item.setVisible(true);

    // The panel starts after the program (the log-in race): the item is registered with it.
    startWatcher();
    EXPECT_TRUE(eventually([&] { return item.hostAvailable(); }));
    EXPECT_TRUE(eventually([&] { return watcher_->registered.contains(item.serviceName()); }));
    EXPECT_TRUE(ownsName(item.serviceName()));

    // It restarts: gone for a while, then a new watcher that knows nothing of the item.
    stopWatcher();
    EXPECT_TRUE(eventually([&] { return !item.hostAvailable(); }));
    startWatcher();
    EXPECT_TRUE(eventually([&] { return watcher_->registered == QStringList{item.serviceName()}; }))
        << watcher_->registered.join(u',').toStdString();
    EXPECT_TRUE(eventually([&] { return item.hostAvailable(); }));
    EXPECT_GE(available.count(), 3);

    // Out of the tray: the name goes, which is how the watcher learns the item left.
    const QString earlierName = item.serviceName();
    item.setVisible(false);
    EXPECT_TRUE(eventually([&] { return !ownsName(earlierName); }));
    // A watcher with no host showing items is no tray, until a host comes.
    stopWatcher();
    startWatcher(false);
    item.setVisible(true);
    ASSERT_TRUE(eventually([&] { return watcher_->registered.contains(item.serviceName()); }));
    EXPECT_FALSE(item.hostAvailable());
    // Shown again under a new name: a host still taking down the old item cannot mix the two.
    EXPECT_NE(item.serviceName(), earlierName);
    watcher_->hostRegistered = true;
    ASSERT_TRUE(
        host_->send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                               QStringLiteral("StatusNotifierHostRegistered"))));
    EXPECT_TRUE(eventually([&] { return item.hostAvailable(); }));
}

// The menu as a host reads and clicks it, the picture as it draws it, the activations with who
// sent them.
TEST_F(StatusNotifierItemTest, AnswersTheHostAsItAsks) {
    startWatcher();
    platform::StatusNotifierItem item(QStringLiteral("quorva-mail"), QStringLiteral("Quorva Mail"),
                                      nullptr, bus_.address());
    item.setMenu(
        {{1, QStringLiteral("Проверить"), true}, {2, QStringLiteral("Открыть_все"), true}});
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    item.setIcon({red}, QStringLiteral("red"));
    item.setToolTip(QStringLiteral("anna@example.org"));
    item.setVisible(true);
    ASSERT_TRUE(eventually([&] { return watcher_->registered.contains(item.serviceName()); }));
    const QString service = item.serviceName();

    // The menu: the root and its two entries, an underscore kept as one.
    QDBusMessage layout =
        callItem(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                 QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    QStringList labels;
    {
        const QDBusArgument root = layout.arguments().at(1).value<QDBusArgument>();
        int id = -1;
        QVariantMap properties;
        root.beginStructure();
        root >> id >> properties;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument entry = child.variant().value<QDBusArgument>();
            int childId = 0;
            QVariantMap childProperties;
            entry.beginStructure();
            entry >> childId >> childProperties;
            labels << QStringLiteral("%1:%2").arg(childId).arg(
                childProperties.value(QStringLiteral("label")).toString());
        }
        root.endArray();
        root.endStructure();
        EXPECT_EQ(id, 0);
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("1:Проверить"), QStringLiteral("2:Открыть__все")}));

    // Every member of the menu's interface is there for a host that introspects it.
    const QDBusMessage introspection = callItem(
        service, QStringLiteral("/MenuBar"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"), {});
    const QString xml = introspection.arguments().value(0).toString();
    for (const char* member : {"GetLayout", "GetGroupProperties", "Event", "EventGroup",
                               "AboutToShowGroup", "LayoutUpdated", "ItemsPropertiesUpdated"})
        EXPECT_TRUE(xml.contains(QStringLiteral("\"%1\"").arg(QLatin1String(member)))) << member;

    QSignalSpy chosen(&item, &platform::StatusNotifierItem::menuChosen);
    callItem(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("Event"),
             {2, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    callItem(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("Event"),
             {1, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_TRUE(eventually([&] { return chosen.count() >= 1; }));
    EXPECT_EQ(chosen.count(), 1) << "only a click chooses";
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);

    // The picture: ARGB in network byte order, as the protocol has it.
    QDBusMessage pixmap =
        callItem(service, QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap")});
    ASSERT_EQ(pixmap.type(), QDBusMessage::ReplyMessage) << pixmap.errorMessage().toStdString();
    {
        const QDBusArgument icons =
            pixmap.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        icons.beginArray();
        ASSERT_FALSE(icons.atEnd());
        int width = 0;
        int height = 0;
        QByteArray bytes;
        icons.beginStructure();
        icons >> width >> height >> bytes;
        icons.endStructure();
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 16);
        ASSERT_EQ(bytes.size(), 16 * 16 * 4);
        EXPECT_EQ(bytes.left(4), QByteArray::fromHex("ffff0000"));
    }

    // All at once, as a host sets its view of the item up.
    const QDBusMessage all =
        callItem(service, QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                 {QStringLiteral("org.kde.StatusNotifierItem")});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QVariantMap properties = qdbus_cast<QVariantMap>(all.arguments().at(0));
    EXPECT_EQ(properties.value(QStringLiteral("Id")).toString(), QStringLiteral("quorva-mail"));
    EXPECT_EQ(properties.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
              QStringLiteral("/MenuBar"));
    EXPECT_TRUE(properties.contains(QStringLiteral("ToolTip")));
    EXPECT_TRUE(properties.contains(QStringLiteral("IconPixmap")));

    // What GNOME's extension reads again after each new picture.
    const QDBusMessage description = callItem(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconAccessibleDesc")});
    ASSERT_EQ(description.type(), QDBusMessage::ReplyMessage)
        << description.errorMessage().toStdString();
    EXPECT_EQ(description.arguments().at(0).value<QDBusVariant>().variant().toString(),
              QStringLiteral("Quorva Mail"));

    // Activations carry the process of the host that sent them; a stranger's carry none.
    QSignalSpy activated(&item, &platform::StatusNotifierItem::activated);
    callItem(service, QStringLiteral("/StatusNotifierItem"),
             QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {10, 10});
    QDBusConnection stranger =
        QDBusConnection::connectToBus(bus_.address(), QStringLiteral("stranger"));
    stranger.call(QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                 QStringLiteral("org.kde.StatusNotifierItem"),
                                                 QStringLiteral("Activate"))
                      << 10 << 10,
                  QDBus::BlockWithGui);
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    ASSERT_TRUE(eventually([&] { return activated.count() == 2; }));
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(activated.at(0).at(0).toString(), QString::fromUtf8(comm.readAll()).trimmed());
    EXPECT_EQ(activated.at(1).at(0).toString(), QString());
}

} // namespace
} // namespace qm::test

#include "status_notifier_item_test.moc"
