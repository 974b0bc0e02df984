#include "notifier/ui/main_window.h"

#include "notifier/core/accounts.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/screen_fit.h"
#include "notifier/core/sntp.h"
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/key_notice.h"
#include "notifier/ui/letters_model.h"
#include "notifier/ui/tray_images.h"
#include "platform/machine_facts.h"
#include "platform/utf16_qstring.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <chrono>
#include <thread>

namespace qm::ui {
namespace {

constexpr int kInitialWidth = 535;
constexpr int kWidthAfterTabSwitch = 533;
constexpr int kWidthLinksTab = 1100;
constexpr int kHeightWithLists = 812;
constexpr int kHeightWithoutLists = 642;

} // namespace

MainWindow::MainWindow(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)),
      wantedSize_(kInitialWidth, kHeightWithoutLists),
      passwordCheck_(core::startupPasswordMatches) {
    state_.protection = environment_.protection;
    setWindowTitle(QStringLiteral("Quorva Mail"));
    setObjectName(QStringLiteral("mainWindow"));
    checkWorker_ = std::make_unique<core::CheckWorker>(environment_.checkSettings);
    // The end of a check reaches the window's thread as an event of its own.
    checkWorker_->setFinishedHandler(
        [this] { QMetaObject::invokeMethod(this, &MainWindow::serveWaits, Qt::QueuedConnection); });
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    waitTimer_->setTimerType(Qt::PreciseTimer);
    connect(waitTimer_, &QTimer::timeout, this, &MainWindow::serveWaits);
    connect(this, &MainWindow::networkDayAnswered, this, &MainWindow::takeNetworkDay,
            Qt::QueuedConnection);
    buildControls();
    buildTray();
    buildAlert();

    checkTimer = new QTimer(this);
    watchdogTimer = new QTimer(this);
    watchdogTimer->setInterval(10000);
    blinkTimer = new QTimer(this);
    blinkTimer->setInterval(700);
    reminderTimer = new QTimer(this);
    reminderTimer->setInterval(1000);
    connect(checkTimer, &QTimer::timeout, this, &MainWindow::onCheckTimer);
    connect(watchdogTimer, &QTimer::timeout, this, &MainWindow::onWatchdogTick);
    connect(blinkTimer, &QTimer::timeout, this, &MainWindow::onBlinkTick);
    blinkTimer->start(); // stops itself on its first tick when there is nothing to show
    connect(reminderTimer, &QTimer::timeout, this, &MainWindow::onReminderTick);

    connect(applyMailButton, &QPushButton::clicked, this, &MainWindow::applySettings);
    connect(applyRemindersButton, &QPushButton::clicked, this, &MainWindow::applySettings);
    connect(checkNowButton, &QPushButton::clicked, this, &MainWindow::checkAllNow);
    connect(mailStandardSoundCheckBox, &QCheckBox::toggled, this,
            &MainWindow::updateMailSoundControls);
    connect(reminderStandardSoundCheckBox, &QCheckBox::toggled, this,
            &MainWindow::updateReminderSoundControls);
    connect(chooseMailSoundButton, &QPushButton::clicked, this, &MainWindow::chooseMailSound);
    connect(chooseReminderSoundButton, &QPushButton::clicked, this,
            &MainWindow::chooseReminderSound);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);
    connect(securityOffCheckBox, &QCheckBox::clicked, this, &MainWindow::onSecurityOffToggled);
    connect(foreignWeekRuleCheckBox, &QCheckBox::clicked, this, &MainWindow::onWeekRuleToggled);
    connect(chooseLanguageFileButton, &QPushButton::clicked, this, &MainWindow::chooseLanguageFile);
    connect(skinButton, &QPushButton::clicked, this, &MainWindow::changeSkin);
    connect(helpButton, &QPushButton::clicked, this, &MainWindow::openHelp);
    connect(thanksButton, &QPushButton::clicked, this, &MainWindow::openThanksPage);
    connectAccountEditor();
    connectReminders();

    startUp();
}

MainWindow::~MainWindow() {
    stopPush();
    // The helpers' last calls are posted to a window that is still whole; ~QObject drops them.
    checkWorker_.reset();
    if (networkDayAsker_.joinable())
        networkDayAsker_.join();
    // The list models read the shared state, which is gone before the base class takes the
    // views down; the view must not ask it for rows then.
    delete accountsModel_;
    delete lettersModel_;
    // A window of its own, not a child: it goes with us.
    delete alertWindow;
}

void MainWindow::startUp() {
    // The seven lists already exist, empty, inside the shared state.
    tabs->blockSignals(true);
    tabs->setCurrentWidget(mailTab);
    tabs->blockSignals(false);
    updateWindowHeight();
    setWindowSize(kInitialWidth, wantedSize_.height());

    state_.programFolder =
        toU16String(QDir::toNativeSeparators(QDir::cleanPath(environment_.programDir)));
    if (environment_.machineFacts) {
        state_.computerId = core::computerId(*environment_.machineFacts);
    } else {
        const auto facts = platform::systemMachineFacts();
        state_.computerId = core::computerId(*facts);
    }

    startupLanguageByte_ = core::readStartupLanguageByte(core::kStartupLanguageFileName);
    if (const auto index = core::languageIndexFromByte(startupLanguageByte_))
        state_.options.languageIndex = *index;
    applyLanguage();
    startupNetworkDay_ = refreshNetworkDay();
    loadState();

    state_.firstPaintPending = true;
    applyCheckIntervalMinimum();
    applySavedSkin();
    updateAlertLook();
    if (core::needsSecondLanguageApply(state_.options.languageIndex, startupLanguageByte_,
                                       state_.options.languageFile))
        applyLanguage();
}

void MainWindow::showFirstTime() {
    if (!state_.firstPaintPending)
        return;
    state_.firstPaintPending = false;
    Wait date;
    date.untilNetworkDayAfter = startupNetworkDay_;
    date.then = [this] { continueFirstTime(); };
    waitFor(std::move(date));
}

void MainWindow::continueFirstTime() {
    const core::GateDecision gate = core::runStartupGate(
        state_, nowLocal(), [this] { return askStartupPassword().toStdU16String(); },
        passwordCheck_);
    givenStartupPassword_ = gate.givenStartupPassword;
    if (gate.save)
        saveState(false); // the gate's outcome stands whether or not the save worked
    if (gate.outcome != core::GateOutcome::GoOn) {
        accountsModel_->reload(); // the gate emptied the lists
        applyMailButton->setEnabled(false);
        applyRemindersButton->setEnabled(false);
        quitProgram();
        Q_EMIT startedUp();
        return;
    }
    fetchImapDirectory([this] {
        fillControls();
        if (state_.options.startInTray && QSystemTrayIcon::isSystemTrayAvailable()) {
            inTray_ = true;
            trayIcon->show();
        } else {
            show(); // centred on the screen as it is shown
        }
        reminderTimer->start();
        updatePushAccounts();
        tellWhereTheKeyLives(*this, environment_.protection);
        Q_EMIT startedUp();
    });
}

void MainWindow::fillControls() {
    const core::Options& o = state_.options;

    fillDomainBox();

    const int languageItem = languageCombo->findData(o.languageIndex);
    if (languageItem >= 0)
        languageCombo->setCurrentIndex(languageItem);
    languageFileEdit->setText(toQString(o.languageFile));

    // A box set from code gets what a user's click gives it.
    securityOffCheckBox->setChecked(o.securityOff);
    foreignWeekRuleCheckBox->setChecked(o.foreignWeekRule);
    updateSecurityControls();
    startupPasswordRequiredCheckBox->setChecked(o.startupPasswordRequired);
    startupPasswordEdit->setText(toQString(core::startupPasswordFieldText(o)));

    checkIntervalSpin->setValue(o.checkIntervalSeconds);
    checkAllAtOnceCheckBox->setChecked(o.checkAllAtOnce);
    checkAllAtOnceCheckBox->setEnabled(state_.accounts.size() >= 2);
    autostartCheckBox->setChecked(o.autostart);
    startInTrayCheckBox->setChecked(o.startInTray);
    showLetterTextCheckBox->setChecked(o.showLetterText);
    alertDisplaySpin->setValue(o.alertDisplaySeconds);
    mailStandardSoundCheckBox->setChecked(o.mailStandardSound);
    mailSoundFileEdit->setText(toQString(o.mailSoundFile));
    repeatMailSoundCheckBox->setChecked(o.repeatMailSound);
    mailSoundRepeatsSpin->setValue(o.mailSoundRepeats);
    warningLeadSpin->setValue(o.warningLeadMinutes);
    showTodaysPastCheckBox->setChecked(o.showTodaysPastEvents);
    removePastCheckBox->setChecked(o.removePastEvents);
    reminderStandardSoundCheckBox->setChecked(o.reminderStandardSound);
    reminderSoundFileEdit->setText(toQString(o.reminderSoundFile));
    repeatReminderSoundCheckBox->setChecked(o.repeatReminderSound);
    reminderSoundRepeatsSpin->setValue(o.reminderSoundRepeats);
    fillReminderControls();

    // With autostart the desktop session is still settling; give it half a minute.
    alertWindow->setDisplayTime(o.alertDisplaySeconds * 1000);
    checkTimer->setInterval(core::firstCheckDelayMs(o.autostart));
    firstCheckTick_ = true;
    watchdogLimit = core::watchdogLimit(o.checkIntervalSeconds);
    checkTimer->start();
}

void MainWindow::applySettings() {
    core::Options& o = state_.options;
    checkTimer->stop();

    takeSecurityOptions();

    const std::uint8_t languageIndex =
        static_cast<std::uint8_t>(languageCombo->currentData().toInt());
    if (core::languageChoiceChanged(toU16String(languageFileEdit->text()), languageIndex,
                                    o.languageFile, o.languageIndex)) {
        o.languageIndex = languageIndex;
        o.languageFile = toU16String(languageFileEdit->text());
        applyLanguage();
        mailTab->update();
    }

    o.checkIntervalSeconds = checkIntervalSpin->value();
    o.checkAllAtOnce = checkAllAtOnceCheckBox->isChecked();
    o.autostart = autostartCheckBox->isChecked();
    o.startInTray = startInTrayCheckBox->isChecked();
    o.showLetterText = showLetterTextCheckBox->isChecked();
    o.alertDisplaySeconds = alertDisplaySpin->value();
    o.mailStandardSound = mailStandardSoundCheckBox->isChecked();
    o.mailSoundFile = core::trimmed(toU16String(mailSoundFileEdit->text()));
    o.repeatMailSound = repeatMailSoundCheckBox->isChecked();
    o.mailSoundRepeats = mailSoundRepeatsSpin->value();
    o.warningLeadMinutes = warningLeadSpin->value();
    o.showTodaysPastEvents = showTodaysPastCheckBox->isChecked();
    o.removePastEvents = removePastCheckBox->isChecked();
    o.reminderStandardSound = reminderStandardSoundCheckBox->isChecked();
    o.reminderSoundFile = core::trimmed(toU16String(reminderSoundFileEdit->text()));
    o.repeatReminderSound = repeatReminderSoundCheckBox->isChecked();
    o.reminderSoundRepeats = reminderSoundRepeatsSpin->value();

    updateAlertLook();
    alertWindow->setDisplayTime(o.alertDisplaySeconds * 1000);
    applyAutostart();
    // A failed save is reported, but the options stay in force and the checks go on.
    saveState(true);

    // The first tick, which checks every account, stays the first whenever it comes.
    checkTimer->setInterval(o.checkIntervalSeconds * 1000);
    checkTimer->start();
    playClickSound();
    updatePushAccounts();
}

void MainWindow::applyCheckIntervalMinimum() {
    // The spin raises its own value with its minimum, as the option was raised.
    checkIntervalSpin->setMinimum(
        core::applyMinimumCheckInterval(state_.options, state_.accounts.size()));
    checkAllAtOnceCheckBox->setEnabled(state_.accounts.size() >= 2);
}

void MainWindow::updateWindowHeight() {
    bool anyLetters = false;
    {
        std::lock_guard lock(state_.lettersMutex);
        anyLetters = !state_.letters.empty();
    }
    const bool show = anyLetters || !state_.firedReminders.empty();
    lettersGroup->setVisible(show);
    firedGroup->setVisible(show);
    setWindowSize(wantedSize_.width(), show ? kHeightWithLists : kHeightWithoutLists);
}

void MainWindow::onTabChanged(int index) {
    if (tabs->widget(index) == linksTab) {
        lettersGroup->setVisible(true);
        firedGroup->setVisible(true);
        setWindowSize(kWidthLinksTab, kHeightWithLists);
    } else {
        setWindowSize(kWidthAfterTabSwitch, wantedSize_.height());
        updateWindowHeight();
    }
}

void MainWindow::setWindowSize(int width, int height) {
    wantedSize_ = QSize(width, height);
    fitToScreen();
}

QMargins MainWindow::frameMargins() const {
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void MainWindow::fitToScreen() {
    const QScreen* shown = screen();
    const QRect area = shown ? shown->availableGeometry() : QRect();
    if (area.isEmpty()) {
        fitListsGroups(0);
        setFixedSize(wantedSize_);
        return;
    }
    // A window not yet on the screen, or whose frame the window manager has only now drawn, is
    // centred; one the user sees keeps its place, moved only as far as it must.
    const QMargins frame = frameMargins();
    std::optional<core::ScreenPoint> at;
    if (placed_ && frame == fittedFrame_)
        at = core::ScreenPoint{pos().x(), pos().y()};
    const core::WindowPlacement fit = core::fitWindow(
        {area.x(), area.y(), area.width(), area.height()}, wantedSize_.width(),
        wantedSize_.height(), {frame.left(), frame.top(), frame.right(), frame.bottom()}, at);
    fitListsGroups(wantedSize_.height() - fit.height);
    setFixedSize(fit.width, fit.height);
    move(fit.frameX, fit.frameY);
    fittedFrame_ = frame;
    placed_ = placed_ || isVisible();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitToScreen();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager tells the size of its frame only once the window is up.
    if (isVisible() && frameMargins() != fittedFrame_)
        fitToScreen();
}

void MainWindow::hideToTray() {
    // Without a tray the window stays on the taskbar, minimised; hiding it would lose it for good.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        inTray_ = true;
        trayIcon->show();
    }
    runCheckCycle(CheckScope::NextAccount);
}

void MainWindow::restoreFromTray() {
    watchdogTicks = 0;
    afterRunningCheck([this] {
        afterTime(200, [this] {
            updateWindowHeight();
            afterTime(100, [this] {
                trayIcon->hide();
                inTray_ = false;
                showNormal();
                raise();
                activateWindow();
            });
        });
    });
}

void MainWindow::quitProgram() {
    ending_ = true;
    stopPush();
    afterRunningCheck([this] {
        afterTime(300, [] {
            QCoreApplication::quit();
            playClickSound();
        });
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    quitProgram();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        !(static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)) {
        // Leave the state change handler before hiding; the window system is still busy with it.
        QTimer::singleShot(0, this, &MainWindow::hideToTray);
    }
}

void MainWindow::buildTray() {
    trayIcon = new QSystemTrayIcon(trayImages_[core::TrayImage::Idle], this);
    trayIcon->setToolTip(QStringLiteral("Quorva Mail"));
    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    checkNowAction = trayMenu->addAction(QStringLiteral("Проверить"));
    openAction = trayMenu->addAction(QStringLiteral("Открыть"));
    showAlertAction = trayMenu->addAction(QStringLiteral("Показать"));
    clearAlertAction = trayMenu->addAction(QStringLiteral("Очистить сообщения"));
    exitAction = trayMenu->addAction(QStringLiteral("Выход"));
    checkNowAction->setObjectName(QStringLiteral("checkNowAction"));
    openAction->setObjectName(QStringLiteral("openAction"));
    showAlertAction->setObjectName(QStringLiteral("showAlertAction"));
    clearAlertAction->setObjectName(QStringLiteral("clearAlertAction"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    trayIcon->setContextMenu(trayMenu);

    connect(checkNowAction, &QAction::triggered, this, &MainWindow::checkAllNow);
    connect(showAlertAction, &QAction::triggered, this, &MainWindow::showAlert);
    connect(clearAlertAction, &QAction::triggered, this, &MainWindow::clearAlert);
    connect(openAction, &QAction::triggered, this, &MainWindow::restoreFromTray);
    connect(exitAction, &QAction::triggered, this, &MainWindow::quitProgram);
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    trayIconActivated(core::TrayActivation::Click);
                else if (reason == QSystemTrayIcon::DoubleClick)
                    trayIconActivated(core::TrayActivation::DoubleClick);
            });
}

core::LocalTime MainWindow::nowLocal() {
    return core::localNow();
}

std::uint64_t MainWindow::refreshNetworkDay() {
    // Asking the time servers may take a second or two offline; a helper thread waits for them
    // and the answer comes back as a queued signal. One question at a time: a cycle started
    // while one is out takes its answer.
    const std::uint64_t before = networkDayAnswers_;
    if (networkDayAsked_)
        return before;
    if (networkDayAsker_.joinable())
        networkDayAsker_.join(); // it has answered already
    networkDayAsked_ = true;
    networkDayAsker_ =
        std::thread([this, query = environment_.timeQuery,
                     primary = environment_.settings.timeServer.toStdU16String(),
                     fallback = environment_.settings.timeServerFallback.toStdU16String()] {
            const core::OptionalDay day = query ? core::refreshNetworkDay(primary, fallback, query)
                                                : core::refreshNetworkDay(primary, fallback);
            Q_EMIT networkDayAnswered(day);
        });
    return before;
}

void MainWindow::takeNetworkDay(const qm::core::OptionalDay& day) {
    state_.networkDay = day;
    networkDayAsked_ = false;
    ++networkDayAnswers_;
    serveWaits();
}

bool MainWindow::mayCheckMail() {
    return core::mayCheckMail(state_, givenStartupPassword_, passwordCheck_);
}

void MainWindow::onSecurityOffToggled() {
    updateSecurityControls();
}

void MainWindow::updateSecurityControls() {
    const core::SecurityControls enabled = core::onSecurityOffToggled(
        state_, securityOffCheckBox->isChecked(), foreignWeekRuleCheckBox->isChecked());
    foreignWeekRuleCheckBox->setEnabled(enabled.foreignWeekRule);
    startupPasswordRequiredCheckBox->setEnabled(enabled.startupPasswordRequired);
    startupPasswordEdit->setEnabled(enabled.storedStartupPassword);
}

void MainWindow::onWeekRuleToggled() {
    startupPasswordEdit->setEnabled(core::onWeekRuleToggled(
        state_, securityOffCheckBox->isChecked(), foreignWeekRuleCheckBox->isChecked()));
}

QString MainWindow::stateFilePath() const {
    return QDir(environment_.programDir).filePath(QStringLiteral("Posl.kvd"));
}

} // namespace qm::ui
