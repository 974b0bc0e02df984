#pragma once

#include "notifier/ui/alert_controller.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/reminder_ticker.h"
#include "notifier/ui/reminders_page.h"
#include "notifier/ui/tray_icon.h"
#include "platform/data_protection.h"

#include <QDialog>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace qm::test {

// Answers every modal box that opens while it lives, as a user would: records its text and
// presses the button with the given role (the first one when none has it).
class ModalAnswerer {
public:
    explicit ModalAnswerer(bool yes = true);
    ~ModalAnswerer();
    QStringList texts;   // of the message boxes, in order
    QStringList buttons; // the button texts of the last box
    QString password;    // typed into a password question
    int passwordQuestions = 0;

private:
    QTimer timer_;
    bool yes_;
};

// A D-Bus daemon of the test's own, ended with the object.
class PrivateBus {
public:
    // Empty when it started; else why not (no dbus-daemon is installed, it did not start).
    QString start();
    ~PrivateBus();
    QString address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// Serves the events until `done` holds or `ms` pass; whether it held. (Qt's QTRY_ macros return
// from a failing test without telling GoogleTest, so a wait that runs out would pass.)
bool eventually(const std::function<bool()>& done, int ms = 5000);

// Runs `act` on the next modal dialog that opens (polled, as a user would look at the screen).
void whenModal(std::function<void(QDialog*)> act);

// Takes the addresses the program hands to the desktop, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    Q_INVOKABLE void open(const QUrl& url) { urls << url; }
    QList<QUrl> urls;
};

// A program folder and a per-user key folder of its own, and a window started in them.
class WindowFixture {
public:
    WindowFixture();
    QString programDir() const { return programDir_.path(); }
    QString executablePath() const { return programDir() + QStringLiteral("/QuorvaMail"); }
    platform::DataProtection& protection() { return *protection_; }

    // Creates the window as program start does, including its first paint; `adjust` may change
    // its surroundings first.
    std::unique_ptr<ui::MainWindow>
    start(const std::function<void(ui::StartupEnvironment&)>& adjust = {});

private:
    QTemporaryDir programDir_;
    QTemporaryDir keyDir_;
    std::unique_ptr<platform::DataProtection> protection_;
};

// A control found by its name under a window or a part, as a user's automation finds it. A
// name that is not there fails the test.
template <class T>
T* control(const QObject& under, const char* name) {
    T* found = under.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// The reminder editor's box of an ISO weekday (1 Monday .. 7 Sunday).
QCheckBox* weekdayBox(const QObject& window, std::size_t weekday);

// What a reader sees of a text shown in a format: markup drawn, plain text as written. A text
// containing HTML that shows as written was shown as plain text.
QString rendered(const QString& text, Qt::TextFormat format);

} // namespace qm::test
