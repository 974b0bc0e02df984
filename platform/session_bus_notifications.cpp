// The desktop's notifications over the session bus, with Qt's D-Bus module. Every call is
// asynchronous: a notification server that never answers must not hold up the window.

#include "platform/desktop_notifications.h"
#include "platform/utf16_qstring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

namespace qm::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer in this time is taken for none; the alert then shows otherwise.
constexpr int kCallTimeoutMs = 3000;
constexpr uint kClosedByUser = 2;

bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

class SessionBusNotifier : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    SessionBusNotifier(std::u16string_view appName, QDBusConnection bus)
        : appName_(QString::fromUtf16(appName.data(), static_cast<qsizetype>(appName.size()))),
          bus_(std::move(bus)) {
        // The signals go to every client of the server; only our own ids are looked at.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
    }

    bool notify(const DesktopNotification& notification, NotificationHandlers handlers) override {
        if (!bus_.isConnected())
            return false;
        if (bodyMarkup_) {
            send(notification, std::move(handlers));
            return true;
        }
        // How to write the texts depends on the server's capabilities: the notification waits
        // for them here, and the caller goes on.
        waiting_.push_back({notification, std::move(handlers)});
        if (!askingCapabilities_)
            askCapabilities();
        return true;
    }

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key) {
        const auto found = handlers_.find(id);
        if (found == handlers_.end() || key != QLatin1String("default"))
            return;
        // A click is acted on once: a replayed one, and the close that servers send after a
        // click (no dismissal), find nothing.
        const std::function<void()> activated = std::move(found->second.activated);
        handlers_.erase(found);
        if (activated)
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
    struct Waiting {
        DesktopNotification notification;
        NotificationHandlers handlers;
    };

    // Asked once per session. A server that cannot say (an error, no answer in time) is not
    // asked again, and its texts are escaped: plain text in a markup body shows the entities at
    // worst, where unescaped text read as markup could lose a sender's <address>.
    void askCapabilities() {
        askingCapabilities_ = true;
        const QDBusPendingCall call =
            bus_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities")),
                           kCallTimeoutMs);
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusMessage reply = finished->reply();
                    bodyMarkup_ =
                        !answered(reply) || reply.arguments().constFirst().toStringList().contains(
                                                QLatin1String("body-markup"));
                    askingCapabilities_ = false;
                    std::vector<Waiting> waiting;
                    waiting.swap(waiting_);
                    for (Waiting& w : waiting)
                        send(w.notification, std::move(w.handlers));
                });
    }

    void send(const DesktopNotification& notification, NotificationHandlers handlers) {
        const NotifyArguments arguments = notifyArgumentsFor(notification, *bodyMarkup_);
        QStringList actions;
        for (const std::u16string& action : arguments.actions)
            actions << toQString(action);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        call << appName_ << uint(0) << QString() << toQString(arguments.summary)
             << toQString(arguments.body) << actions << QVariantMap() << int(-1);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, handlers = std::move(handlers)](QDBusPendingCallWatcher* finished) mutable {
                    finished->deleteLater();
                    const QDBusMessage reply = finished->reply();
                    if (!answered(reply)) {
                        if (const std::function<void()> failed = std::move(handlers.failed))
                            failed();
                        return;
                    }
                    const uint id = reply.arguments().constFirst().toUInt();
                    handlers.failed = nullptr;
                    if (id != 0 && (handlers.activated || handlers.dismissed))
                        handlers_[id] = std::move(handlers);
                });
    }

    QString appName_;
    QDBusConnection bus_;
    std::optional<bool> bodyMarkup_; // set once the capabilities are known or failed
    bool askingCapabilities_ = false;
    std::vector<Waiting> waiting_; // sent once the capabilities are known
    std::map<uint, NotificationHandlers> handlers_;
};

} // namespace

std::unique_ptr<DesktopNotifications> sessionBusNotifications(std::u16string_view appName,
                                                              const std::string& busAddress) {
    const QString address = QString::fromStdString(busAddress);
    // A connection of its own per bus: a name already used would hand back that one's bus.
    return std::make_unique<SessionBusNotifier>(
        appName, address.isEmpty() ? QDBusConnection::sessionBus()
                                   : QDBusConnection::connectToBus(
                                         address, QStringLiteral("qm-notifications ") + address));
}

} // namespace qm::platform

#include "session_bus_notifications.moc"
