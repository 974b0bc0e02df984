// The desktop's notifications over the session bus, with Qt's D-Bus module.

#include "platform/desktop_notifications.h"
#include "platform/utf16_qstring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>

namespace qm::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer in this time is taken for none; the alert then shows otherwise.
constexpr int kCallTimeoutMs = 3000;
constexpr uint kClosedByUser = 2;

class SessionBusNotifier : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    explicit SessionBusNotifier(std::u16string_view appName)
        : appName_(QString::fromUtf16(appName.data(), static_cast<qsizetype>(appName.size()))),
          bus_(QDBusConnection::sessionBus()) {
        // The signals go to every client of the server; only our own ids are looked at.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }

    bool notify(const DesktopNotification& notification, NotificationHandlers handlers) override {
        if (!bus_.isConnected())
            return false;
        const NotifyArguments arguments = notifyArgumentsFor(notification, bodyMarkup());
        QStringList actions;
        for (const std::u16string& action : arguments.actions)
            actions << toQString(action);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        call << appName_ << uint(0) << QString() << toQString(arguments.summary)
             << toQString(arguments.body) << actions << QVariantMap() << int(-1);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const uint id = reply.arguments().constFirst().toUInt();
        if (id != 0 && (handlers.activated || handlers.dismissed))
            handlers_[id] = std::move(handlers);
        return true;
    }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key) {
        const auto found = handlers_.find(id);
        if (found == handlers_.end() || key != QLatin1String("default"))
            return;
        // Servers close a clicked notification as if the user had: that close is no dismissal.
        found->second.dismissed = nullptr;
        if (const std::function<void()> activated = found->second.activated)
            activated();
    }

    void notificationClosed(uint id, uint reason) {
        const auto found = handlers_.find(id);
        if (found == handlers_.end())
            return;
        const std::function<void()> dismissed = std::move(found->second.dismissed);
        handlers_.erase(found);
        if (reason == kClosedByUser && dismissed)
            dismissed();
    }

private:
    // Asked once the server answers; until then (and for a server that cannot say) the body
    // is escaped, as plain text in a markup body shows the entities at worst.
    bool bodyMarkup() {
        if (!bodyMarkup_) {
            const QDBusMessage reply =
                bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("GetCapabilities")),
                          QDBus::Block, kCallTimeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return true;
            bodyMarkup_ = reply.arguments().constFirst().toStringList().contains(
                QLatin1String("body-markup"));
        }
        return *bodyMarkup_;
    }

    QString appName_;
    QDBusConnection bus_;
    std::optional<bool> bodyMarkup_;
    std::map<uint, NotificationHandlers> handlers_;
};

} // namespace

std::unique_ptr<DesktopNotifications> sessionBusNotifications(std::u16string_view appName) {
    return std::make_unique<SessionBusNotifier>(appName);
}

} // namespace qm::platform

#include "session_bus_notifications.moc"
