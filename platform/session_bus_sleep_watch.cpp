/*
 * Calls a callback each time the machine wakes from sleep, by listening for logind's
 * PrepareForSleep signal on the system bus or on the bus at a given address. watchSleep connects
 * the bus, builds the watcher and subscribes it, handing back null when either step fails. The
 * destructor drops the subscription with the same arguments it was made with.
 */
#include "platform/sleep_watch.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace qm::platform {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

class LogindSleepWatch : public QObject, public SleepWatch {
    Q_OBJECT
public:
    LogindSleepWatch(QDBusConnection bus, std::function<void()> resumed)
        : bus_(std::move(bus)), resumed_(std::move(resumed)) {}

    ~LogindSleepWatch() override {
        // Qt matches a disconnect on every argument, so these must stay identical to those in
        // watch().
        bus_.disconnect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"),
                        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }

    // With the service named, the bus delivers the signal only from the name's owner.
    bool watch() {
        return bus_.connect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"),
                            QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep) {
        // logind sends true before sleeping and false on waking; only waking calls back, and an
        // empty callback is skipped.
        if (!goingToSleep && resumed_)
            resumed_();
    }

private:
    QDBusConnection bus_;
    std::function<void()> resumed_;
};

} // namespace

std::unique_ptr<SleepWatch> watchSleep(std::function<void()> resumed,
                                       const std::string& busAddress) {
    // An empty address means the system bus, where logind runs; any other address gets a
    // connection named "qm-sleep-watch".
    QDBusConnection bus = busAddress.empty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                              QStringLiteral("qm-sleep-watch"));
    if (!bus.isConnected())
        return nullptr;
    auto watch = std::make_unique<LogindSleepWatch>(bus, std::move(resumed));
    // A failed subscription gives null, so the caller holds no watch that would never fire.
    if (!watch->watch())
        return nullptr;
    return watch;
}

} // namespace qm::platform

#include "session_bus_sleep_watch.moc"
