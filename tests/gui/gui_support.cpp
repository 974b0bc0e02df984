/*
 * Implements the GUI test helpers. Polling timers watch the active modal widget to answer message
 * boxes and input dialogs. Other helpers start a private dbus-daemon as a child process, wait by
 * polling, route desktop URLs to a catcher, and start the main window in temporary folders with
 * network services turned off. Each helper depends on the event loop running, so their timers fire
 * only while a dialog's own loop or a QTest wait serves events.
 */
#include "gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace qm::test {

// The timer member starts here and stops when the answerer is destroyed, so only dialogs opened
// during its lifetime are answered.
ModalAnswerer::ModalAnswerer(bool yes) : yes_(yes) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // An input dialog counts as the password question: it is filled with password and
        // accepted.
        if (auto* question = qobject_cast<QInputDialog*>(modal)) {
            ++passwordQuestions;
            // Cleared for each dialog, so buttons always describes the last one answered.
            buttons.clear();
            for (QAbstractButton* b : question->findChildren<QAbstractButton*>())
                buttons << b->text();
            question->setTextValue(password);
            question->accept();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        texts << box->text();
        buttons.clear();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        // The last button whose role is the wanted one or AcceptRole is pressed, otherwise the
        // first. For example, with yes false on a Yes/No box, No has NoRole and is clicked. A box
        // without buttons gives null, and nothing is pressed.
        const auto wanted = yes_ ? QMessageBox::YesRole : QMessageBox::NoRole;
        QAbstractButton* answer = box->buttons().value(0);
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == wanted || box->buttonRole(b) == QMessageBox::AcceptRole)
                answer = b;
        if (answer)
            answer->click();
    });
    timer_.start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

QString PrivateBus::start() {
    // A missing daemon yields a reason to skip instead of a failure.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("no dbus-daemon");
    // --nofork keeps the daemon as this child process so the destructor can end it, and
    // --print-address=1 writes its address to stdout as the first line.
    process_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:tmpdir=/tmp"),
                    QStringLiteral("--print-address=1")});
    if (!process_.waitForReadyRead(10000))
        return QStringLiteral("dbus-daemon did not start");
    // The first line of output is the bus address; an empty one counts as a failure to start.
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
    return address_.isEmpty() ? QStringLiteral("dbus-daemon gave no address") : QString();
}

PrivateBus::~PrivateBus() {
    // Only a daemon that is still running is terminated, with up to 5 seconds for it to exit.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(5000);
    }
}

bool eventually(const std::function<bool()>& done, int ms) {
    // done is checked before each wait, and time is counted in 10 ms steps rather than measured:
    // with ms 5000 it gives up after 500 waits, and time spent inside done() is not counted.
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

void whenModal(std::function<void(QDialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The timer stops and schedules its own deletion before act runs, so act is called once even
    // if it opens a nested event loop.
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

namespace {
// Links with these schemes go to UrlCatcher::open; the destructor removes those handlers again.
constexpr const char* kCaughtSchemes[] = {"http", "https", "file"};
} // namespace

UrlCatcher::UrlCatcher() {
    for (const char* scheme : kCaughtSchemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

UrlCatcher::~UrlCatcher() {
    for (const char* scheme : kCaughtSchemes)
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

// keyDir_ is declared before protection_, so the key folder exists when DataProtection is built on
// it.
WindowFixture::WindowFixture()
    : protection_(std::make_unique<platform::DataProtection>(keyDir_.path().toStdString(), false)) {
}

std::unique_ptr<ui::MainWindow>
WindowFixture::start(const std::function<void(ui::StartupEnvironment&)>& adjust) {
    ui::StartupEnvironment environment;
    environment.programDir = programDir_.path();
    environment.protection = protection_.get();
    environment.executablePath = executablePath();
    environment.settings =
        ui::loadProgramSettings(programDir_.path() + QStringLiteral("/QuorvaMail.ini"));
    // No time server in tests: the network date is unknown, as on a machine without network.
    environment.settings.timeServer.clear();
    environment.settings.timeServerFallback.clear();
    // Nor a directory server: a refused connection, at once, so the built-in directory stands in.
    environment.settings.directoryUrl = QStringLiteral("https://127.0.0.1:1/quorvamailimap.txt");
    // Nor push connections, which the scripted servers would see: the push tests ask for them.
    environment.settings.push = false;
    // adjust runs after these defaults so that a test can override them, for example to turn push
    // back on.
    if (adjust)
        adjust(environment);
    auto form = std::make_unique<ui::MainWindow>(std::move(environment));
    // The first paint goes on once the network date and the directory are in.
    QSignalSpy started(form.get(), &ui::MainWindow::startedUp);
    form->showFirstTime();
    EXPECT_TRUE(!started.isEmpty() || started.wait(30000)) << "the first paint did not end";
    return form;
}

QString rendered(const QString& text, Qt::TextFormat format) {
    // Plain text, or auto text that Qt does not take for rich text, is shown as written. Anything
    // else goes through QTextDocument, so "<b>x</b>" as rich text comes out as "x".
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    if (format == Qt::MarkdownText)
        document.setMarkdown(text);
    else
        document.setHtml(text);
    return document.toPlainText();
}

QCheckBox* weekdayBox(const QObject& window, std::size_t weekday) {
    // Index 0 is empty so that an ISO weekday number indexes the name directly.
    static const char* const kNames[] = {"",          "Check_Pn", "Check_Vt", "Check_Sr",
                                         "Check_Cht", "Check_Pt", "Check_Sb", "Check_Vs"};
    return control<QCheckBox>(window, kNames[weekday]);
}

} // namespace qm::test
