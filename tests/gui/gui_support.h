#pragma once

#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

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

// What a reader sees of a text shown in a format: markup drawn, plain text as written. A text
// containing HTML that shows as written was shown as plain text.
QString rendered(const QString& text, Qt::TextFormat format);

} // namespace qm::test
