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
#include <algorithm>
#include <chrono>
#include <mutex>

namespace qm::ui {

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
        runCheckCycle(CheckScope::NextAccount);
        return;
    }
    firstCheckTick_ = false;
    checkTimer->stop();
    checkTimer->setInterval(state_.options.checkIntervalSeconds * 1000);
    startCheckCycle(CheckScope::AllAccounts, true);
}

void MainWindow::checkAllNow() {
    runCheckCycle(CheckScope::AllAccounts);
    playClickSound();
}

void MainWindow::runCheckCycle(CheckScope scope) {
    startCheckCycle(scope, false);
}

void MainWindow::startCheckCycle(CheckScope scope, bool firstTick) {
    if (ending_)
        return;
    ++cyclesRunning_;
    Wait date;
    date.untilNetworkDayAfter = refreshNetworkDay();
    date.then = [this, scope, firstTick] { beginCheckCycle(scope, firstTick); };
    waitFor(std::move(date));
}

void MainWindow::beginCheckCycle(CheckScope scope, bool firstTick) {
    if (ending_ || state_.accounts.empty() || !core::isCheckingDay(state_.networkDay)) {
        // A first cycle that could not check (no accounts yet, no network date) must not leave
        // the timer stopped: the user would get no checks until they touched the window.
        if (firstTick && !ending_)
            checkTimer->start();
        --cyclesRunning_;
        Q_EMIT checkCycleEnded();
        return;
    }

    checkTimer->stop();
    watchdogTimer->stop();
    if (reminderPending)
        blinkTimer->start();
    else
        blinkTimer->stop();
    watchdogTicks = 0;
    showTrayImage(core::TrayImage::Checking);
    watchdogTimer->start();

    if (scope == CheckScope::AllAccounts || state_.options.checkAllAtOnce) {
        checkAccountOfCycle(0);
        return;
    }
    lastCheckedAccount = core::nextTurn(lastCheckedAccount, state_.accounts.size());
    const auto finalWait = [this] {
        afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
    };
    if (static_cast<std::size_t>(lastCheckedAccount) < state_.accounts.size())
        startCheck(static_cast<std::size_t>(lastCheckedAccount), finalWait);
    else
        finalWait();
}

void MainWindow::checkAccountOfCycle(std::size_t index) {
    // Accounts may be deleted while the cycle waits: go by index, every time anew.
    if (index >= state_.accounts.size() || ending_) {
        afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
        return;
    }
    startCheck(index, [this, index] {
        if (index + 1 < state_.accounts.size())
            afterCheckOrTime(10000, [this, index] {
                afterTime(300, [this, index] { checkAccountOfCycle(index + 1); });
            });
        else
            afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
    });
}

void MainWindow::endCheckCycle(bool collect) {
    if (collect && !ending_) {
        collectResults();
        checkTimer->start();
        watchdogTimer->start();
    }
    --cyclesRunning_;
    Q_EMIT checkCycleEnded();
}

void MainWindow::startCheck(std::size_t index, std::function<void()> then) {
    afterRunningCheck([this, index, then = std::move(then)] {
        if (index < state_.accounts.size() && mayCheckMail()) {
            core::Account& account = *state_.accounts[index];
            if (!reminderPending)
                trayIcon->setToolTip(toQString(account.login));
            checkWorker_->start(state_, account);
        }
        then();
    });
}

void MainWindow::afterRunningCheck(std::function<void()> then) {
    // The check is never cut off (each of its network steps has its own time limit); until it
    // ends the window goes on serving its user instead of freezing.
    Wait wait;
    wait.untilCheckEnds = true;
    wait.then = [this, then = std::move(then)] {
        checkWorker_->finishRunningCheck();
        then();
    };
    waitFor(std::move(wait));
}

void MainWindow::afterCheckOrTime(int milliseconds, std::function<void()> then) {
    Wait wait;
    wait.untilCheckEnds = true;
    wait.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wait.then = std::move(then);
    waitFor(std::move(wait));
}

void MainWindow::afterTime(int milliseconds, std::function<void()> then) {
    Wait wait;
    wait.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wait.then = std::move(then);
    waitFor(std::move(wait));
}

bool MainWindow::waitOver(const Wait& wait) const {
    // The time is measured by a monotonic clock, so no wrap of a tick counter can cut a wait
    // short or make it endless.
    return (wait.untilCheckEnds && !state_.checkRunning.load()) ||
           (wait.untilNetworkDayAfter && networkDayAnswers_ > *wait.untilNetworkDayAfter) ||
           (wait.until && std::chrono::steady_clock::now() >= *wait.until);
}

void MainWindow::waitFor(Wait wait) {
    waits_.push_back(std::move(wait));
    serveWaits();
}

void MainWindow::serveWaits() {
    // A continuation that starts waits of its own comes back here; the outer call serves them.
    if (servingWaits_)
        return;
    servingWaits_ = true;
    while (!waits_.empty() && waitOver(waits_.back())) {
        const std::function<void()> then = std::move(waits_.back().then);
        waits_.pop_back();
        then();
    }
    servingWaits_ = false;
    // Only the innermost wait's time matters; the others are looked at once it is over. The end
    // of a check and the network date come as events of their own.
    if (!waits_.empty() && waits_.back().until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *waits_.back().until - std::chrono::steady_clock::now());
        waitTimer_->start(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } else {
        waitTimer_->stop();
    }
}

void MainWindow::onWatchdogTick() {
    if (state_.checkRunning.load())
        ++watchdogTicks;
    if (watchdogTicks >= watchdogLimit) {
        watchdogTicks = 0;
        afterRunningCheck([this] { collectResults(); });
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
        alertWindow->fadeOut(); // as it hides by itself; at once where there is no opacity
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

// ---- Push ----

namespace qm::ui {
namespace {

// An account is known to the push by where it lives: it stays put while it exists.
core::PushService::AccountId pushId(const core::Account& account) {
    return static_cast<core::PushService::AccountId>(reinterpret_cast<std::intptr_t>(&account));
}

} // namespace

void MainWindow::updatePushAccounts() {
    if (!environment_.settings.push || ending_)
        return;
    if (!push_) {
        core::PushOptions options;
        options.connect = environment_.checkSettings.connect;
        options.protection = state_.protection;
        // Called on the push thread: the window's own thread takes it from there.
        push_ = std::make_unique<core::PushService>(
            std::move(options), [this](core::PushService::AccountId id) {
                QMetaObject::invokeMethod(
                    this, [this, id] { onInboxChanged(id); }, Qt::QueuedConnection);
            });
        if (!push_->start()) {
            push_.reset(); // the timed checks go on alone
            return;
        }
    }
    std::vector<std::pair<core::PushService::AccountId, core::AccountCopy>> accounts;
    {
        std::lock_guard lock(state_.lettersMutex); // the copies read shared fields
        for (const auto& account : state_.accounts)
            accounts.emplace_back(pushId(*account), core::AccountCopy::of(*account));
    }
    push_->setAccounts(accounts);
}

void MainWindow::onInboxChanged(core::PushService::AccountId id) {
    if (ending_ || !push_)
        return;
    ++pushChecksAsked_;
    // A burst for one account while its check waits is one check.
    if (std::ranges::find(pushWaiting_, id) == pushWaiting_.end())
        pushWaiting_.push_back(id);
    if (!pushCheckRunning_)
        runNextPushCheck();
}

void MainWindow::runNextPushCheck() {
    if (pushWaiting_.empty() || ending_) {
        pushCheckRunning_ = false;
        return;
    }
    const core::PushService::AccountId id = pushWaiting_.front();
    pushWaiting_.erase(pushWaiting_.begin());
    const auto found = std::ranges::find_if(
        state_.accounts, [id](const auto& account) { return pushId(*account) == id; });
    if (found == state_.accounts.end() || !core::isCheckingDay(state_.networkDay)) {
        runNextPushCheck(); // deleted meanwhile, or no checks today
        return;
    }
    pushCheckRunning_ = true;
    // Through the one check worker, after any check under way; the timed cycle's turn order
    // and timers are left as they are.
    startCheck(static_cast<std::size_t>(found - state_.accounts.begin()), [this] {
        afterRunningCheck([this] {
            if (!ending_)
                collectResults();
            Q_EMIT pushCheckEnded();
            runNextPushCheck();
        });
    });
}

std::optional<core::PushStatus> MainWindow::pushStatus(std::size_t accountIndex) const {
    if (!push_ || accountIndex >= state_.accounts.size())
        return std::nullopt;
    return push_->status(pushId(*state_.accounts[accountIndex]));
}

void MainWindow::stopPush() {
    pushWaiting_.clear();
    if (push_)
        push_->stop();
    push_.reset();
}

} // namespace qm::ui
