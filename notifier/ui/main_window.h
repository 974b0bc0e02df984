#pragma once

#include "notifier/core/check_worker.h"
#include "notifier/core/language.h"
#include "notifier/core/mail_collection.h"
#include "notifier/core/push_service.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/skins.h"
#include "notifier/core/sntp.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/sound_worker.h"
#include "notifier/core/startup_gate.h"
#include "notifier/core/tray_clicks.h"
#include "notifier/ui/account_editor.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/settings.h"
#include "notifier/ui/sound_dialog.h"
#include "notifier/ui/tray_images.h"

#include <QMargins>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTableWidget;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QAction;

namespace qm::platform {
class DataProtection;
class DesktopNotifications;
class MachineFacts;
} // namespace qm::platform

namespace qm::ui {

class AccountsModel;
class LettersModel;
class EventsModel;
class FiredModel;

// What the window needs from its surroundings; main() fills it from the executable, tests from
// a temporary folder.
struct StartupEnvironment {
    QString programDir; // the folder of the executable; the state file lives there
    platform::DataProtection* protection = nullptr;
    QString executablePath;   // what the autostart entry starts; none: no entry is written
    ProgramSettings settings; // QuorvaMail.ini
    const platform::MachineFacts* machineFacts = nullptr; // null: this machine's own
    core::TimeQuery timeQuery;                            // unset: the time servers of the settings
    core::CheckWorker::Settings checkSettings; // how the check worker reaches the servers
    core::SoundOutput soundOutput;             // where notification sounds go
    // Set: the alerts go to the desktop's notifications instead of the alert window, which the
    // program cannot place (a Wayland session without XWayland).
    platform::DesktopNotifications* notifications = nullptr;
};

// The notifier's one window.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The first paint: runs once, before the window is first mapped, so a start in the tray
    // never flashes the window. Shows the window unless it went to the tray. It goes on once the
    // network date and the server directory are in; startedUp says when it is done.
    void showFirstTime();
    static core::LocalTime nowLocal();

    core::SharedState& sharedState() { return state_; }

    void applySettings();
    void applyCheckIntervalMinimum();

    // The account editor and the accounts list.
    void showSelectedAccount();
    void openSelectedAccountMail();
    void sortAccountsByColumn(int column);
    void addAccount();
    void updateAccount();
    void deleteAccount();
    AccountsModel* accounts() const { return accountsModel_; }
    AccountEditorControls accountEditor() const;
    void updateWindowHeight();
    void onTabChanged(int index);
    void hideToTray();
    void openNewestLetterMail();
    void restoreFromTray();
    // What the tray host reported: single clicks wait out the double-click interval first.
    void trayIconActivated(core::TrayActivation kind);
    void quitProgram();

    // The check scheduler.
    void onCheckTimer();
    void onWatchdogTick();
    void checkAllNow();
    // What a check cycle checks: the next account in turn (every account when the user asked
    // for all at once), or every account.
    enum class CheckScope { NextAccount, AllAccounts };
    // Starts a check cycle. The cycle asks for the network date first and goes on from the
    // window's events; checkCycleEnded says when it is over.
    void runCheckCycle(CheckScope scope);
    // Whether a cycle is under way (cycles started during one run on top of it, to their end).
    bool checkCycleRunning() const { return cyclesRunning_ > 0; }
    // Why the last finished check failed; empty when it ran to its end.
    std::string lastCheckError() const { return checkWorker_->lastError(); }

    // Push: the accounts whose servers can idle are checked as soon as their inbox changes
    // (Push=false in QuorvaMail.ini: timed checks only). The accounts are handed over anew
    // whenever they change; a check the push asks for runs between the cycle's own.
    void updatePushAccounts();
    // A change the push connection saw, on the window's thread.
    void onInboxChanged(core::PushService::AccountId id);
    // How many checks the push has asked for since start (each ran or was merged with one that
    // was waiting).
    int pushChecksAsked() const { return pushChecksAsked_; }
    // The push connection of an account; unset when it has none (push off, or not yet told).
    std::optional<core::PushStatus> pushStatus(std::size_t accountIndex) const;
    std::int32_t lastCheckedAccount = -1;
    std::int32_t watchdogLimit = 3;
    std::int32_t watchdogTicks = 0;

    // The letters list, the alert and the tray.
    void collectResults();
    void onBlinkTick();
    void openSelectedLetterMail();
    // `addAlertMessage` of a letter or a reminder: into the alert window, or as a notification.
    void announceAlert(const QString& text, AlertTag tag);
    void onAlertMessageClicked(const AlertTag& tag);
    void onAlertClosed();
    void onAlertMessageDeleted(int index);
    void showAlert();
    void clearAlert();
    void showTrayImage(core::TrayImage image);
    core::TrayImage trayImageShown() const { return trayImage_; }
    QString trayToolTip() const;
    LettersModel* lettersModel() const { return lettersModel_; }
    AlertWindow* alertWindow = nullptr;
    core::MailTotals mailTotals;
    bool reminderPending = false; // a reminder message waits in the alert
    core::SoundCounters soundCounters;

    // Sounds.
    void playNotificationSound(bool standard, const std::u16string& setting);
    void updateMailSoundControls();
    void updateReminderSoundControls();
    void chooseMailSound();
    void chooseReminderSound();
    // Runs the sound dialog; tests put their own answer here. Unset: our sound dialog.
    SoundChooser chooseSound;

    bool inTray() const { return inTray_; }
    bool ending() const { return ending_; }

    // Whether mail checks may start (asked before every check).
    bool mayCheckMail();
    void onSecurityOffToggled();
    void onWeekRuleToggled();
    // What both boxes' clicks give, from the boxes as they stand.
    void updateSecurityControls();

    // Line n of the active language table; empty when the table has none.
    QString languageLine(int n) const;
    // The text last applied for a use, as its control shows it; empty until one was applied.
    // Controls built later (the editors, the password dialog) take their captions from here.
    QString languageText(core::LanguageUse use) const;
    // The texts our dialogs put on their standard buttons.
    const DialogTexts& texts() const { return dialogTexts_; }
    // The window's message box and question, with its caption and button texts.
    void showMessage(const QString& text, bool warning);
    bool askQuestion(const QString& text, bool warning);
    // Tells the user why the editor's content was refused, where there is something to tell.
    bool showRefusal(const core::AccountCheck& check, const core::AccountForm& editor);
    // The skin the window is drawn with (the skin index setting follows it on confirmation).
    int currentSkin() const { return currentSkin_; }

    void applyLanguage();
    void chooseLanguageFile();
    void changeSkin();
    void openHelp();
    void openThanksPage();
    void openLink(int row); // a row of the links tab

    // ---- Reminders (main_window_reminders.cpp) ----
    // The time the reminders go by; unset: the local clock. Tests set their own instants.
    std::function<core::LocalTime()> clock;
    // Plays a notification sound; unset: `playNotificationSound` on a sound worker. Tests listen
    // here.
    std::function<void(const core::SoundChoice&)> playSound;
    void onReminderTick();
    void updateRemaining();
    void addEvent();
    void updateEvent();
    void deleteEvent();
    void showSelectedEvent();
    void sortEventsByColumn(int column);
    void setEventTimeToNow();
    void setEventDateToToday();
    EventsModel* eventsModel() const { return eventsModel_; }
    FiredModel* fired() const { return firedModel_; }
    AlertWindow* alert() const { return alertWindow; }

    // Runs the open-file dialogs; tests put their own answer here. Unset: our file dialog.
    std::function<QString(const FileChoice&)> chooseFile;

    // The desktop alert's colour style and size, as `updateAlertLook` last set them.
    core::AlertLook alertLook;
    // The start-up password dialog's caption and field label (lines 87 and 20 + ":").
    QString passwordDialogCaption = QStringLiteral("Введите пароль");
    QString passwordDialogLabel = QStringLiteral("Пароль:");

Q_SIGNALS:
    void checkCycleEnded();
    void startedUp();
    // A check the push asked for has been collected.
    void pushCheckEnded();
    // From the helper thread that asked the time servers; queued to the window's thread.
    void networkDayAnswered(const qm::core::OptionalDay& day);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void startUp();
    void fillControls();
    void buildControls();
    QWidget* buildMailTab();
    QWidget* buildRemindersTab();
    QWidget* buildLinksTab();
    void buildTray();
    void loadState();
    void connectAccountEditor();
    void fillDomainBox();
    std::optional<int> selectedAccountRow() const;
    void setAccountColumnCaption(int column, const QString& text);
    QString askStartupPassword();
    bool saveState(bool reportFailure);
    void takeSecurityOptions();
    void setWindowSize(int width, int height);
    // Gives the window the size it asks for where the screen's available area has room for it
    // and its frame, less where it has not, and keeps the frame inside that area.
    void fitToScreen();
    QMargins frameMargins() const;
    // The letters and messages groups give up height first when the screen is short.
    void fitListsGroups(int shortfall);
    QString stateFilePath() const;

    // Reminders (main_window_reminders.cpp).
    void buildEventEditor(QBoxLayout* layout);
    void connectReminders();
    void fillReminderControls();
    core::LocalTime currentTime() const;
    core::EventEditor readEventEditor();
    void normalizeEventTime();
    bool validateEvent(std::optional<std::size_t> editIndex);
    void fillEvent(core::ReminderEvent& e);
    std::optional<std::size_t> selectedEventRow() const;
    void fireReminder(const core::Firing& firing, int weekday, core::LocalTime now);
    void playReminderSound();

    // What a check cycle, a restore or the end wait for, without holding up the window: each
    // wait runs its continuation once it is over. Waits started while another runs are served
    // first, to their end, as a click during a cycle gets its own cycle before that one goes on.
    struct Wait {
        bool untilCheckEnds = false;                                // over once no check runs
        std::optional<std::uint64_t> untilNetworkDayAfter;          // over once a later answer came
        std::optional<std::chrono::steady_clock::time_point> until; // over at this time
        std::function<void()> then;
    };
    void waitFor(Wait wait);
    bool waitOver(const Wait& wait) const;
    void serveWaits();
    // Until the running check (if any) ended and its thread is joined.
    void afterRunningCheck(std::function<void()> then);
    // Until the running check ended, or `milliseconds` at most.
    void afterCheckOrTime(int milliseconds, std::function<void()> then);
    void afterTime(int milliseconds, std::function<void()> then);
    void takeNetworkDay(const qm::core::OptionalDay& day);
    // The steps of a cycle.
    void startCheckCycle(CheckScope scope, bool firstTick);
    void beginCheckCycle(CheckScope scope, bool firstTick);
    void checkAccountOfCycle(std::size_t index);
    void endCheckCycle(bool collect);
    void startCheck(std::size_t index, std::function<void()> then);
    void runNextPushCheck();
    void stopPush();
    void continueFirstTime();
    void fetchImapDirectory(std::function<void()> then);
    void openWebMail(const QString& webMailUrl, const QString& domain);
    void notifyAlertMessage(int index);
    void buildAlert();
    // Asks the time servers on a helper thread; returns the count of answers to wait beyond.
    std::uint64_t refreshNetworkDay();
    void applyAutostart();
    void trayClickDue();
    void trayClickAct(const core::TrayClickAction& action);
    void updateAlertLook();
    void applySavedSkin();
    void applyLanguageText(core::LanguageUse use, const QString& text);
    void setLinkCell(int row, int column, const QString& text);

    StartupEnvironment environment_;
    core::SharedState state_;
    bool inTray_ = false;
    QSize wantedSize_;     // the size the window asks for; a small screen may give it less
    QMargins fittedFrame_; // the frame the window was last fitted with
    bool placed_ = false;  // shown at a place of its own, which it keeps from then on
    bool ending_ = false;
    core::StartupPasswordCheck passwordCheck_;
    std::u16string givenStartupPassword_; // the text given at this start's password question

    bool firstCheckTick_ = true;
    std::vector<Wait> waits_; // the innermost last
    QTimer* waitTimer_ = nullptr;
    bool servingWaits_ = false;
    int cyclesRunning_ = 0;
    std::thread networkDayAsker_;
    bool networkDayAsked_ = false; // an answer is on its way
    std::uint64_t networkDayAnswers_ = 0;
    std::uint64_t startupNetworkDay_ = 0; // the answer the first paint waits beyond
    core::TrayImage trayImage_ = core::TrayImage::Idle;
    core::TrayClicks trayClicks_;
    TrayImages trayImages_;
    std::optional<std::uint8_t>
        startupLanguageByte_;           // the first byte of yazik.txt, when it was read
    core::LanguageTable languageTable_; // the active language table
    std::array<QString, static_cast<std::size_t>(core::LanguageUse::LinksFootnote) + 1>
        languageTexts_;
    DialogTexts dialogTexts_;
    int currentSkin_ = core::kDefaultSkinIndex;
    AccountsModel* accountsModel_ = nullptr;
    LettersModel* lettersModel_ = nullptr;
    // After the state it reads and writes: its destructor waits for a running check.
    std::unique_ptr<core::CheckWorker> checkWorker_;
    std::unique_ptr<core::PushService> push_;
    std::vector<core::PushService::AccountId> pushWaiting_; // in the order the changes came
    bool pushCheckRunning_ = false;
    int pushChecksAsked_ = 0;
    EventsModel* eventsModel_ = nullptr;
    FiredModel* firedModel_ = nullptr;

public:
    // Controls, named as the rest of the program knows them.
    QTabWidget* tabs = nullptr;
    QWidget* mailTab = nullptr;
    QWidget* remindersTab = nullptr;
    QWidget* linksTab = nullptr;
    QLabel* linksHeadingLabel = nullptr;
    QTableWidget* linksTable = nullptr;
    QLabel* linksFootnoteLabel = nullptr;

    QGroupBox* accountGroup = nullptr;
    QLabel* domainLabel = nullptr;
    QComboBox* domainCombo = nullptr;
    QLabel* webMailUrlLabel = nullptr;
    QLineEdit* webMailUrlEdit = nullptr;
    QLabel* loginLabel = nullptr;
    QLineEdit* loginEdit = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLabel* imapHostLabel = nullptr;
    QLineEdit* imapHostEdit = nullptr;
    QLabel* imapPortLabel = nullptr;
    QSpinBox* imapPortSpin = nullptr;
    QPushButton* addAccountButton = nullptr;
    QPushButton* updateAccountButton = nullptr;
    QPushButton* deleteAccountButton = nullptr;
    QTreeView* accountsView = nullptr;
    QLabel* checkIntervalLabel = nullptr;
    QSpinBox* checkIntervalSpin = nullptr;
    QPushButton* checkNowButton = nullptr;
    QCheckBox* checkAllAtOnceCheckBox = nullptr;
    QCheckBox* autostartCheckBox = nullptr;
    QCheckBox* startInTrayCheckBox = nullptr;
    QCheckBox* showLetterTextCheckBox = nullptr;
    QLabel* alertDisplayLabel = nullptr;
    QSpinBox* alertDisplaySpin = nullptr;
    QCheckBox* mailStandardSoundCheckBox = nullptr;
    QLineEdit* mailSoundFileEdit = nullptr;
    QPushButton* chooseMailSoundButton = nullptr;
    QCheckBox* repeatMailSoundCheckBox = nullptr;
    QSpinBox* mailSoundRepeatsSpin = nullptr;
    QComboBox* languageCombo = nullptr;
    QLabel* languageLabel = nullptr;
    QLineEdit* languageFileEdit = nullptr;
    QPushButton* chooseLanguageFileButton = nullptr;
    QCheckBox* startupPasswordRequiredCheckBox = nullptr;
    QLineEdit* startupPasswordEdit = nullptr;
    QLabel* orLabel = nullptr;
    QCheckBox* securityOffCheckBox = nullptr;
    QCheckBox* foreignWeekRuleCheckBox = nullptr;
    QPushButton* skinButton = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* thanksButton = nullptr;
    QPushButton* applyMailButton = nullptr;
    QGroupBox* lettersGroup = nullptr;
    QTreeView* lettersView = nullptr;

    QGroupBox* eventGroup = nullptr;
    QLabel* eventNameLabel = nullptr;
    QLineEdit* eventNameEdit = nullptr;
    QLabel* eventTimeLabel = nullptr;
    QLineEdit* eventTimeEdit = nullptr;
    QLabel* eventDateLabel = nullptr;
    QLineEdit* eventDateEdit = nullptr;
    QToolButton* eventDateCalendarButton = nullptr; // drops the calendar down
    std::array<QCheckBox*, 8> weekdayCheckBoxes{};  // [1] Check_Pn .. [7] Check_Vs
    QPushButton* addEventButton = nullptr;
    QPushButton* updateEventButton = nullptr;
    QPushButton* deleteEventButton = nullptr;
    QTreeView* eventsView = nullptr;
    QLabel* warningLeadLabel = nullptr;
    QSpinBox* warningLeadSpin = nullptr;
    QCheckBox* showTodaysPastCheckBox = nullptr;
    QCheckBox* removePastCheckBox = nullptr;
    QCheckBox* reminderStandardSoundCheckBox = nullptr;
    QLineEdit* reminderSoundFileEdit = nullptr;
    QPushButton* chooseReminderSoundButton = nullptr;
    QCheckBox* repeatReminderSoundCheckBox = nullptr;
    QSpinBox* reminderSoundRepeatsSpin = nullptr;
    QPushButton* applyRemindersButton = nullptr;
    QGroupBox* firedGroup = nullptr;
    QTreeView* firedView = nullptr;

    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* checkNowAction = nullptr;
    QAction* openAction = nullptr;
    QAction* showAlertAction = nullptr;
    QAction* clearAlertAction = nullptr;
    QAction* exitAction = nullptr;

    QTimer* checkTimer = nullptr;
    QTimer* watchdogTimer = nullptr;
    QTimer* blinkTimer = nullptr;
    QTimer* reminderTimer = nullptr;
    QTimer* trayClickTimer = nullptr; // a single click on the tray icon waiting to be sure
};

} // namespace qm::ui
