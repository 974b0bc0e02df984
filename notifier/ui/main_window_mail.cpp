// The window's mail side: the check cycles, the collection of their results into the letters
// list, the alert and the tray, and the notification sounds.

#include "notifier/core/accounts.h"
#include "notifier/core/alert_notification.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/text.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/letters_model.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/tray_images.h"
#include "platform/desktop_notifications.h"
#include "platform/session_platform.h"
#include "platform/utf16_qstring.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <limits>
#include <mutex>

namespace qm::ui {
namespace {

// Processes the window's events until `done` says so or the time is up. The elapsed time is
// measured by a monotonic clock, so no wrap of a tick counter can cut a wait short or make it
// endless.
void waitProcessing(int milliseconds, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    if (done) {
        // Nothing announces the end of a check: look every 10 ms.
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (clock.elapsed() >= milliseconds || done())
                loop.quit();
        });
    } else {
        // A plain wait wakes the window once, at its end, not every 10 ms.
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(milliseconds);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    timer.start();
    // At least one pass over the pending events, as the waits promise.
    QCoreApplication::processEvents();
    if (clock.elapsed() < milliseconds && !(done && done()))
        loop.exec();
}

} // namespace

void MainWindow::buildAlert() {
    alertWindow = new AlertWindow(nullptr);
    alertWindow->setObjectName(QStringLiteral("alertWindow"));
    alertWindow->setAutoHide(false);
    // On XWayland the compositor may centre a window it manages; the alert places itself.
    if (platform::onXWayland(platform::currentSessionEnvironment(),
                             QGuiApplication::platformName().toStdString()))
        alertWindow->setWindowFlag(Qt::X11BypassWindowManagerHint);
    connect(this, &QObject::destroyed, alertWindow, &QObject::deleteLater);
    connect(alertWindow, &AlertWindow::messageClicked, this,
            [this](int, const AlertTag& tag) { onAlertMessageClicked(tag); });
    connect(alertWindow, &AlertWindow::closedByUser, this, &MainWindow::onAlertClosed);
    connect(alertWindow, &AlertWindow::messageDeleted, this, &MainWindow::onAlertMessageDeleted);

    lettersModel_ = new LettersModel(state_, this);
    QAbstractItemModel* placeholder = lettersView->model();
    lettersView->setModel(lettersModel_);
    delete placeholder;
    lettersView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lettersView->setSelectionMode(QAbstractItemView::SingleSelection);
    lettersView->setAlternatingRowColors(false);
    QHeaderView* header = lettersView->header();
    // The subject fills what the others leave, with or without a scroll bar beside it.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(50);
    const int widths[] = {dateColumnWidth(*lettersView, dateTimeText(kSampleDateTime), 125), 110,
                          120, 50};
    for (int column = 0; column < LettersModel::ColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    // The widest a column may be dragged: 300, the subject 500.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
        const int widest = column == LettersModel::Subject ? 500 : 300;
        if (size > widest)
            header->resizeSection(column, widest);
    });
    connect(lettersView, &QTreeView::doubleClicked, this, &MainWindow::openSelectedLetterMail);
}

// ---- The check scheduler ----

void MainWindow::onCheckTimer() {
    if (!firstCheckTick_) {
        runCheckCycle(0);
        return;
    }
    firstCheckTick_ = false;
    checkTimer->stop();
    checkTimer->setInterval(state_.options.checkIntervalSeconds * 1000);
    // A first cycle that could not check (no accounts yet, no network date) must not leave the
    // timer stopped: the user would get no checks until they touched the window.
    if (!runCheckCycle(1) && !ending_)
        checkTimer->start();
}

void MainWindow::checkAllNow() {
    runCheckCycle(1);
    playClickSound();
}

bool MainWindow::runCheckCycle(int all) {
    if (ending_)
        return false;
    refreshNetworkDay();
    if (ending_ || state_.accounts.empty() || !core::isCheckingDay(state_.networkDay))
        return false;

    checkTimer->stop();
    watchdogTimer->stop();
    if (reminderPending)
        blinkTimer->start();
    else
        blinkTimer->stop();
    watchdogTicks = 0;
    showTrayImage(core::TrayImage::Checking);
    watchdogTimer->start();

    if (all != 0 || state_.options.checkAllAtOnce) {
        // Accounts may be deleted while a wait lets the user act: go by index, every time anew.
        for (std::size_t i = 0; i < state_.accounts.size() && !ending_; ++i) {
            startCheck(*state_.accounts[i]);
            if (i + 1 < state_.accounts.size()) {
                waitForCheck(10000);
                waitProcessingEvents(300);
            }
        }
    } else {
        lastCheckedAccount = core::nextTurn(lastCheckedAccount, state_.accounts.size());
        if (static_cast<std::size_t>(lastCheckedAccount) < state_.accounts.size())
            startCheck(*state_.accounts[static_cast<std::size_t>(lastCheckedAccount)]);
    }

    waitForCheck(10000);
    waitProcessingEvents(300);
    if (ending_)
        return true;
    collectResults();
    checkTimer->start();
    watchdogTimer->start();
    return true;
}

void MainWindow::startCheck(core::Account& account) {
    finishRunningCheck();
    if (!mayCheckMail())
        return;
    if (!reminderPending)
        trayIcon->setToolTip(toQString(account.login));
    checkWorker_->start(state_, account);
}

void MainWindow::finishRunningCheck() {
    // The check is never cut off (each of its network steps has its own time limit); until it
    // ends the window goes on serving its user instead of freezing.
    if (state_.checkRunning.load())
        waitProcessing(std::numeric_limits<int>::max(), [this] { return !state_.checkRunning; });
    checkWorker_->finishRunningCheck();
}

void MainWindow::waitForCheck(int milliseconds) {
    waitProcessing(milliseconds, [this] { return !state_.checkRunning.load(); });
}

void MainWindow::waitProcessingEvents(int milliseconds) {
    waitProcessing(milliseconds, nullptr);
}

void MainWindow::onWatchdogTick() {
    if (state_.checkRunning.load())
        ++watchdogTicks;
    if (watchdogTicks >= watchdogLimit) {
        watchdogTicks = 0;
        finishRunningCheck();
        collectResults();
    }
}

// ---- The letters list, the alert and the tray ----

void MainWindow::collectResults() {
    const core::Collection c = core::collectResults(
        state_, mailTotals, watchdogTicks, reminderPending, trayIcon->isVisible(),
        languageLine(42).toStdU16String(),
        [](core::OptionalTime dt) { return dateTimeText(dt).toStdU16String(); });
    if (!c.collected)
        return;
    lettersModel_->setRowCount(static_cast<int>(c.rowCount));
    if (c.hideAlert)
        alertWindow->hideAlert();
    if (c.flashTaskbar)
        QApplication::alert(this, 0);
    if (c.playMailSound) {
        playNotificationSound(state_.options.mailStandardSound, state_.options.mailSoundFile);
        core::mailSoundPlayed(soundCounters);
    }
    for (const core::LetterMessage& m : c.messages)
        announceAlert(toQString(m.text),
                      {core::kAlertLetter, toQString(m.webMailUrl), toQString(m.domain)});
    showTrayImage(core::TrayImage::Idle);
    if (c.trayHint)
        trayIcon->setToolTip(toQString(*c.trayHint));
    if (c.blink)
        blinkTimer->start();
    else
        blinkTimer->stop();
    if (c.rowCount > 0 && !lettersGroup->isVisible() && tabs->currentWidget() != linksTab)
        updateWindowHeight();
}

void MainWindow::onBlinkTick() {
    const std::optional<core::TrayImage> image =
        core::blinkImage(trayImage_, mailTotals.totalUnseen, reminderPending);
    if (!image) {
        blinkTimer->stop();
        showTrayImage(core::TrayImage::Idle);
        return;
    }
    showTrayImage(*image);
    switch (core::soundRepeatStep(state_.options, reminderPending, soundCounters)) {
    case core::RepeatSound::Mail:
        playNotificationSound(state_.options.mailStandardSound, state_.options.mailSoundFile);
        break;
    case core::RepeatSound::Reminder:
        playNotificationSound(state_.options.reminderStandardSound,
                              state_.options.reminderSoundFile);
        break;
    case core::RepeatSound::None:
        break;
    }
}

void MainWindow::showTrayImage(core::TrayImage image) {
    const int number = static_cast<int>(image);
    if (number < 0 || number >= core::kTrayImageCount)
        return;
    trayImage_ = image;
    trayIcon->setIcon(trayImages_[image]);
    trayIcon->setProperty("trayImage", number); // for the end-to-end run's report
}

QString MainWindow::trayToolTip() const {
    return trayIcon->toolTip();
}

void MainWindow::openWebMail(const QString& webMailUrl, const QString& domain) {
    QDesktopServices::openUrl(QUrl::fromUserInput(
        toQString(core::webMailAddress(webMailUrl.toStdU16String(), domain.toStdU16String()))));
}

void MainWindow::openSelectedLetterMail() {
    const QModelIndex current = lettersView->currentIndex();
    if (!current.isValid())
        return;
    const LettersModel::Target target = lettersModel_->letterTarget(current.row());
    if (target.webMailUrl.isEmpty() && target.domain.isEmpty())
        return;
    openWebMail(target.webMailUrl, target.domain);
    playClickSound();
}

void MainWindow::openNewestLetterMail() {
    QString webMailUrl;
    QString domain;
    {
        std::lock_guard lock(state_.lettersMutex);
        if (state_.letters.empty())
            return;
        const core::Letter& newest = *state_.letters.back();
        webMailUrl = toQString(newest.webMailUrl);
        domain = toQString(newest.domain);
    }
    core::acknowledgeMail(state_.options, soundCounters);
    openWebMail(webMailUrl, domain);
    playClickSound();
}

void MainWindow::announceAlert(const QString& text, AlertTag tag) {
    if (!environment_.notifications) {
        addAlertMessage(*alertWindow, state_.alertMessageKinds, text, std::move(tag));
        return;
    }
    // The message is kept with the others all the same (the kinds stay in step, the tray menu
    // still clears them), but the window stays hidden: the desktop shows the notification.
    state_.alertMessageKinds.push_back(tag.kind);
    alertWindow->addMessage(text, tag);
    alertWindow->setActiveMessage(alertWindow->messageCount());
    notifyAlertMessage(alertWindow->messageCount() - 1);
}

void MainWindow::notifyAlertMessage(int index) {
    const AlertTag tag = alertWindow->messageTag(index);
    const QString text = alertWindow->messageText(index);
    QPointer<MainWindow> self(this);
    platform::NotificationHandlers handlers;
    // A click does what a click on the alert's message does; dismissing it closes the alert.
    handlers.activated = [self, tag] {
        if (self)
            self->onAlertMessageClicked(tag);
    };
    handlers.dismissed = [self] {
        if (self)
            self->onAlertClosed();
    };
    const platform::DesktopNotification notification = core::alertNotification(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    // No notification server answered: an alert in a window of its own beats none.
    if (!environment_.notifications->notify(notification, std::move(handlers)))
        alertWindow->showAlert();
}

void MainWindow::onAlertMessageClicked(const AlertTag& tag) {
    {
        std::lock_guard lock(state_.lettersMutex);
        if (state_.letters.empty())
            return;
    }
    core::acknowledgeMail(state_.options, soundCounters);
    // Each message knows the letter it announced; a reminder's message opens nothing.
    if (tag.kind != core::kAlertLetter)
        return;
    openWebMail(tag.webMailUrl, tag.domain);
    playClickSound();
}

void MainWindow::onAlertClosed() {
    core::acknowledgeAll(state_.options, soundCounters);
    reminderPending = false;
    trayIcon->setToolTip(QString());
}

void MainWindow::onAlertMessageDeleted(int index) {
    const core::AlertDeleteOutcome outcome =
        core::alertMessageDeleted(state_.alertMessageKinds, index);
    reminderPending = outcome.reminderPending;
    if (outcome.clearTrayHint)
        trayIcon->setToolTip(QString());
}

void MainWindow::showAlert() {
    if (!environment_.notifications)
        alertWindow->showAlert();
    else if (alertWindow->activeMessage() > 0)
        notifyAlertMessage(alertWindow->activeMessage() - 1);
    playClickSound();
}

void MainWindow::clearAlert() {
    alertWindow->clearMessages();
    playClickSound();
}

// ---- Sounds ----

void MainWindow::playNotificationSound(bool standard, const std::u16string& setting) {
    core::playNotificationSound(standard, setting, state_.programFolder, environment_.soundOutput);
}

void MainWindow::updateMailSoundControls() {
    const core::SoundControlsEnabled enabled = core::soundControls(
        mailStandardSoundCheckBox->isChecked(), reminderStandardSoundCheckBox->isChecked());
    mailSoundFileEdit->setEnabled(enabled.mailSoundFile);
    chooseMailSoundButton->setEnabled(enabled.chooseMailSoundButton);
}

void MainWindow::updateReminderSoundControls() {
    const core::SoundControlsEnabled enabled = core::soundControls(
        mailStandardSoundCheckBox->isChecked(), reminderStandardSoundCheckBox->isChecked());
    reminderSoundFileEdit->setEnabled(enabled.reminderSoundFile);
    chooseReminderSoundButton->setEnabled(enabled.chooseReminderSoundButton);
}

void MainWindow::chooseMailSound() {
    mailSoundFileEdit->setText(
        chooseSoundFile(mailSoundFileEdit->text(), toQString(state_.programFolder), state_.options,
                        chooseSound ? chooseSound : soundDialogChooser(this, texts())));
}

void MainWindow::chooseReminderSound() {
    reminderSoundFileEdit->setText(chooseSoundFile(
        reminderSoundFileEdit->text(), toQString(state_.programFolder), state_.options,
        chooseSound ? chooseSound : soundDialogChooser(this, texts())));
}

} // namespace qm::ui
