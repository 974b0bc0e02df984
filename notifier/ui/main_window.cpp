#include "notifier/ui/main_window.h"

#include "notifier/core/alert_rules.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/imap_directory.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/sound_worker.h"
#include "notifier/ui/alert_controller.h"
#include "notifier/ui/autostart.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/imap_directory_download.h"
#include "notifier/ui/key_notice.h"
#include "notifier/ui/links_page.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/page_widgets.h"
#include "notifier/ui/reminder_ticker.h"
#include "notifier/ui/reminders_page.h"
#include "notifier/ui/skin_dialog.h"
#include "notifier/ui/skin_look.h"
#include "notifier/ui/tray_icon.h"
#include "notifier/ui/web_pages.h"
#include "notifier/ui/window_sizer.h"
#include "platform/machine_facts.h"
#include "platform/utf16_qstring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <mutex>

namespace qm::ui {
namespace {

constexpr int kInitialWidth = 535;
constexpr int kWidthAfterTabSwitch = 533;
constexpr int kWidthLinksTab = 1100;
constexpr int kHeightWithLists = 812;
constexpr int kHeightWithoutLists = 642;
constexpr int kFontPixels = 12; // 9 points on a 96 dpi screen
constexpr int kLineUnseenLetters = 42;

std::u16string shortDate(core::LocalDay day) {
    return shortDateText(day).toStdU16String();
}

std::u16string longTime(core::TimeOfDay time) {
    return longTimeText(time).toStdU16String();
}

} // namespace

MainWindow::MainWindow(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)),
      passwordCheck_(core::startupPasswordMatches) {
    state_.protection = environment_.protection;
    setWindowTitle(QStringLiteral("Quorva Mail"));
    setObjectName(QStringLiteral("mainWindow"));
    // The window's size is fixed in pixels, so the size of its text is too: the desktop's font
    // family at the size the layout was made for, whatever size the desktop asks for (a 10 or 11
    // point desktop font would cut the longest texts off). Our dialogs share it.
    QFont font = QApplication::font();
    font.setPixelSize(kFontPixels);
    QApplication::setFont(font);
    // The window itself was made in the desktop's font; a style sheet polishes each control
    // against its parent's font as it stands then, so the window must not wait for the
    // application's font change to reach it.
    setFont(font);

    ticker_ = std::make_unique<ReminderTicker>(state_);
    checks_ = std::make_unique<CheckScheduler>(
        state_, attention_, environment_,
        CheckScheduler::Hooks{.mayCheckMail = [this] { return mayCheckMail(); },
                              .trayShown = [this] { return tray_->isVisible(); },
                              .unseenLine = [this] { return languageLine(kLineUnseenLetters); }});
    alerts_ = std::make_unique<AlertController>(state_, attention_, environment_.notifications);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    mailPage_ = new MailPage(state_, *this, choosers);
    remindersPage_ = new RemindersPage(state_, *this, choosers, [this] { return ticker_->now(); });
    linksPage_ = new LinksPage(environment_.settings);
    tabs_->addTab(mailPage_, QStringLiteral("Почта"));
    tabs_->addTab(remindersPage_, QStringLiteral("Напоминания"));
    tabs_->addTab(linksPage_, builtInText(2));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs_);

    tray_ = new TrayIcon(state_, attention_, this);
    sizer_ =
        new WindowSizer(*this, QSize(kInitialWidth, kHeightWithoutLists), [this](int shortfall) {
            // The letters and messages groups give up height first when the screen is short.
            mailPage_->fitLetters(shortfall);
            remindersPage_->fitFired(shortfall);
        });
    connectParts();
    startUp();
}

MainWindow::~MainWindow() {
    // The running check and the helpers end while the state they use is whole; so do the pages,
    // whose lists read it.
    checks_.reset();
    delete sizer_;
    delete tabs_;
}

void MainWindow::connectParts() {
    const auto checkNow = [this] {
        checks_->checkAllNow();
        playClickSound();
    };
    const auto openHelp = [] {
        openHelpFile();
        playClickSound();
    };
    connect(mailPage_, &MailPage::applyClicked, this, &MainWindow::applySettings);
    connect(remindersPage_, &RemindersPage::applyClicked, this, &MainWindow::applySettings);
    connect(mailPage_, &MailPage::checkNowClicked, this, checkNow);
    connect(mailPage_, &MailPage::accountsChanged, checks_.get(),
            &CheckScheduler::updatePushAccounts);
    connect(mailPage_, &MailPage::skinClicked, this, &MainWindow::changeSkin);
    connect(mailPage_, &MailPage::helpClicked, this, openHelp);
    connect(linksPage_, &LinksPage::helpAsked, this, openHelp);
    connect(mailPage_, &MailPage::thanksClicked, this, [this] {
        openWebPage(environment_.settings, core::kThanksPagePath);
        playClickSound();
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == linksPage_) {
            mailPage_->setLettersShown(true);
            remindersPage_->setFiredShown(true);
            sizer_->setSize(kWidthLinksTab, kHeightWithLists);
        } else {
            sizer_->setSize(kWidthAfterTabSwitch, sizer_->wantedSize().height());
            updateWindowHeight();
        }
    });

    connect(tray_, &TrayIcon::checkNowChosen, this, checkNow);
    connect(tray_, &TrayIcon::openChosen, this, &MainWindow::restoreFromTray);
    connect(tray_, &TrayIcon::showAlertChosen, alerts_.get(), &AlertController::showAlert);
    connect(tray_, &TrayIcon::clearAlertChosen, alerts_.get(), &AlertController::clearAlert);
    connect(tray_, &TrayIcon::exitChosen, this, &MainWindow::quitProgram);
    connect(tray_, &TrayIcon::newestLetterAsked, this, &MainWindow::openNewestLetterMail);
    connect(tray_, &TrayIcon::restoreAsked, this, &MainWindow::restoreFromTray);
    connect(tray_, &TrayIcon::soundRepeatDue, this, [this](core::RepeatSound sound) {
        play(sound == core::RepeatSound::Mail ? core::mailSound(state_.options)
                                              : core::reminderSound(state_.options));
    });
    // A tray gone for good would leave the window hidden where nobody can reach it: it waits
    // minimised on the taskbar, and goes back into the tray when one comes.
    connect(tray_, &TrayIcon::availabilityChanged, this, [this](bool available) {
        if (!available && inTray_) {
            tray_->hide();
            inTray_ = false;
            evictedFromTray_ = true;
            showMinimized();
        } else if (available && evictedFromTray_) {
            evictedFromTray_ = false;
            if (isMinimized()) {
                hide();
                inTray_ = true;
                tray_->show();
            }
        }
    });
    connect(alerts_.get(), &AlertController::trayHintCleared, this,
            [this] { tray_->setToolTip(QString()); });

    connect(checks_.get(), &CheckScheduler::cycleStarting, this, [this] {
        if (attention_.reminderPending)
            tray_->startBlinking();
        else
            tray_->stopBlinking();
        tray_->showImage(core::TrayImage::Checking);
    });
    connect(checks_.get(), &CheckScheduler::checkStarting, this, [this](const QString& login) {
        if (!attention_.reminderPending)
            tray_->setToolTip(login);
    });
    connect(checks_.get(), &CheckScheduler::collected, this, &MainWindow::showCollection);

    connect(ticker_.get(), &ReminderTicker::eventsRemoved, this, [this] {
        remindersPage_->eventsChanged();
        // Nothing is said when the file cannot be written; the next removal tries again.
        saveState(false);
    });
    connect(ticker_.get(), &ReminderTicker::remainingChanged, this, [this] {
        if (tabs_->currentWidget() == remindersPage_)
            remindersPage_->repaintEvents();
    });
    connect(ticker_.get(), &ReminderTicker::reminderDue, this, &MainWindow::fireReminder);
}

void MainWindow::startUp() {
    // The seven lists already exist, empty, inside the shared state.
    tabs_->blockSignals(true);
    tabs_->setCurrentWidget(mailPage_);
    tabs_->blockSignals(false);
    updateWindowHeight();
    sizer_->setSize(kInitialWidth, sizer_->wantedSize().height());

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
    startupNetworkDay_ = checks_->refreshNetworkDay();
    loadState();

    state_.firstPaintPending = true;
    mailPage_->applyCheckIntervalMinimum();
    // A damaged setting keeps the skin the window has.
    if (const core::Skin* skin = core::findSkin(state_.options.skinIndex))
        currentSkin_ = skin->index;
    applySkin(*core::findSkin(currentSkin_));
    alerts_->updateLook(screen());
    if (core::needsSecondLanguageApply(state_.options.languageIndex, startupLanguageByte_,
                                       state_.options.languageFile))
        applyLanguage();
}

void MainWindow::showFirstTime() {
    if (!state_.firstPaintPending)
        return;
    state_.firstPaintPending = false;
    checks_->afterNetworkDay(startupNetworkDay_, [this] { continueFirstTime(); });
}

void MainWindow::continueFirstTime() {
    const core::GateDecision gate = core::runStartupGate(
        state_, core::localNow(),
        [this] {
            playClickSound();
            return passwordDialog(this, passwordDialogCaption, passwordDialogLabel, texts())
                .toStdU16String();
        },
        passwordCheck_);
    givenStartupPassword_ = gate.givenStartupPassword;
    if (gate.save)
        saveState(false); // the gate's outcome stands whether or not the save worked
    if (gate.outcome != core::GateOutcome::GoOn) {
        mailPage_->reloadAccounts(); // the gate emptied the lists
        mailPage_->disableApply();
        remindersPage_->disableApply();
        quitProgram();
        Q_EMIT startedUp();
        return;
    }
    const auto goOn = [this] {
        mailPage_->showOptions();
        remindersPage_->showOptions();
        alerts_->setDisplayTime(state_.options.alertDisplaySeconds);
        checks_->start();
        ticker_->start();
        checks_->updatePushAccounts();
        // Whether to start in the tray waits for the D-Bus tray's first answer.
        tray_->whenSettled([this] {
            if (state_.options.startInTray && tray_->isAvailable()) {
                inTray_ = true;
                tray_->show();
            } else {
                show(); // centred on the screen as it is shown
            }
            tellWhereTheKeyLives(*this, environment_.protection);
            running_ = true;
            Q_EMIT startedUp();
        });
    };
    // The download is bounded, so a silent server holds the start for seconds, not for ever.
    if (!core::needsImapDownload(state_.imapDirectory))
        goOn();
    else
        loadImapDirectory(state_.imapDirectory, QUrl(environment_.settings.directoryUrl), {}, this,
                          [goOn](ImapDirectorySource) { goOn(); });
}

void MainWindow::applySettings() {
    core::Options& o = state_.options;
    checks_->holdTimer();
    mailPage_->takeSecurityOptions();
    const std::uint8_t languageIndex = mailPage_->chosenLanguageIndex();
    const std::u16string languageFile = mailPage_->chosenLanguageFile();
    if (core::languageChoiceChanged(languageFile, languageIndex, o.languageFile, o.languageIndex)) {
        o.languageIndex = languageIndex;
        o.languageFile = languageFile;
        applyLanguage();
        mailPage_->update();
    }
    mailPage_->takeOptions();
    remindersPage_->takeOptions();

    alerts_->updateLook(screen());
    alerts_->setDisplayTime(o.alertDisplaySeconds);
    updateAutostartEntry(o.autostart, state_.programFolder, environment_.executablePath);
    // A failed save is reported, but the options stay in force and the checks go on.
    saveState(true);
    checks_->resumeTimer();
    playClickSound();
    checks_->updatePushAccounts();
}

void MainWindow::updateWindowHeight() {
    bool anyLetters = false;
    {
        std::lock_guard lock(state_.lettersMutex);
        anyLetters = !state_.letters.empty();
    }
    const bool show = anyLetters || !state_.firedReminders.empty();
    mailPage_->setLettersShown(show);
    remindersPage_->setFiredShown(show);
    sizer_->setSize(sizer_->wantedSize().width(), show ? kHeightWithLists : kHeightWithoutLists);
}

void MainWindow::hideToTray() {
    // Without a tray the window stays on the taskbar, minimised; hiding it would lose it for good.
    if (tray_->isAvailable()) {
        hide();
        inTray_ = true;
        tray_->show();
    }
    checks_->runCheckCycle(CheckScheduler::CheckScope::NextAccount);
}

void MainWindow::restoreFromTray() {
    checks_->watchdogTicks = 0;
    checks_->afterRunningCheck([this] {
        checks_->afterTime(200, [this] {
            updateWindowHeight();
            checks_->afterTime(100, [this] {
                tray_->hide();
                inTray_ = false;
                showNormal();
                raise();
                activateWindow();
            });
        });
    });
}

void MainWindow::bringToFront() {
    if (!running_)
        return;
    if (inTray_) {
        restoreFromTray();
        return;
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::quitProgram() {
    checks_->stop();
    checks_->afterRunningCheck([this] {
        checks_->afterTime(300, [] {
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

bool MainWindow::mayCheckMail() {
    return core::mayCheckMail(state_, givenStartupPassword_, passwordCheck_);
}

void MainWindow::showCollection(const core::Collection& c) {
    mailPage_->setLetterRows(static_cast<int>(c.rowCount));
    if (c.hideAlert)
        alerts_->alertWindow()->fadeOut(); // as it hides by itself; at once without opacity
    if (c.flashTaskbar)
        QApplication::alert(this, 0);
    if (c.playMailSound) {
        play(core::mailSound(state_.options));
        core::mailSoundPlayed(attention_.soundCounters);
    }
    for (const core::LetterMessage& m : c.messages)
        alerts_->announce(toQString(m.text),
                          {core::kAlertLetter, toQString(m.webMailUrl), toQString(m.domain)});
    tray_->showImage(core::TrayImage::Idle);
    if (c.trayHint)
        tray_->setToolTip(toQString(*c.trayHint));
    if (c.blink)
        tray_->startBlinking();
    else
        tray_->stopBlinking();
    if (c.rowCount > 0 && !mailPage_->lettersShown() && tabs_->currentWidget() != linksPage_)
        updateWindowHeight();
}

void MainWindow::fireReminder(const core::Firing& firing, int weekday, core::LocalTime now) {
    // The window is on screen: its taskbar button draws the eye.
    if (!tray_->isVisible())
        QApplication::alert(this, 500);

    const std::u16string text =
        core::firingAlertText(firing, weekday, languageTable_, shortDate, longTime);
    AlertTag tag;
    tag.kind = core::kAlertReminder;
    alerts_->announce(toQString(text), std::move(tag));

    core::FiredReminder entry;
    entry.firedAt = now;
    entry.name = core::firedEntryName(firing, languageTable_);
    remindersPage_->addFired(std::move(entry));

    tray_->showImage(core::TrayImage::Idle);
    tray_->setToolTip(toQString(firing.name));

    attention_.reminderPending = true;
    const core::SoundChoice choice = core::reminderSound(state_.options);
    if (playSound)
        playSound(choice);
    else
        play(choice);
    core::reminderSoundPlayed(attention_.soundCounters);
    if (attention_.reminderPending)
        tray_->startBlinking(); // blinks the alarm clock and repeats the sound from there
    updateWindowHeight();
}

void MainWindow::play(const core::SoundChoice& choice) {
    core::playNotificationSound(choice.standard, choice.file, state_.programFolder,
                                environment_.soundOutput);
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
    core::acknowledgeMail(state_.options, attention_.soundCounters);
    openWebMail(webMailUrl, domain);
    playClickSound();
}

void MainWindow::changeSkin() {
    playClickSound();
    if (const std::optional<int> chosen = chooseSkin(this, currentSkin_, dialogTexts_)) {
        currentSkin_ = *chosen;
        applySkin(*core::findSkin(currentSkin_));
        state_.options.skinIndex = static_cast<std::uint8_t>(currentSkin_);
    }
    playClickSound();
}

} // namespace qm::ui
