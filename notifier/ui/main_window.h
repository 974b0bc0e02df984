#pragma once

#include "notifier/core/attention.h"
#include "notifier/core/clock_time.h"
#include "notifier/core/language.h"
#include "notifier/core/mail_collection.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/skins.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/startup_gate.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/page_host.h"
#include "notifier/ui/startup_environment.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTabWidget;

namespace qm::ui {

class AlertController;
class CheckScheduler;
class LinksPage;
class MailPage;
class ReminderTicker;
class RemindersPage;
class TrayIcon;
class WindowSizer;

// The notifier's one window: three pages (mail, reminders, links) over one shared state, with
// the tray icon, the desktop alert, the check scheduler and the reminder ticker beside them. The
// window wires the parts to each other and to the state; each part keeps its own controls.
class MainWindow : public QWidget, public PageHost {
    Q_OBJECT
public:
    explicit MainWindow(StartupEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The first paint: runs once, before the window is first mapped, so a start in the tray
    // never flashes the window. Shows the window unless it went to the tray. It goes on once the
    // network date and the server directory are in; startedUp says when it is done.
    void showFirstTime();

    core::SharedState& sharedState() { return state_; }
    core::Attention& attention() { return attention_; }
    MailPage& mailPage() const { return *mailPage_; }
    RemindersPage& remindersPage() const { return *remindersPage_; }
    TrayIcon& tray() const { return *tray_; }
    AlertController& alerts() const { return *alerts_; }
    CheckScheduler& checks() const { return *checks_; }
    ReminderTicker& reminderTicker() const { return *ticker_; }

    // Both pages' "apply": the options from the controls, saved.
    void applySettings();
    // The lists show when there is something in them; the window is as tall as they need.
    void updateWindowHeight();
    void hideToTray();
    void restoreFromTray();
    // Another start of the program asked for the window: restored from the tray, or shown and
    // raised. Before the window first showed it does nothing: the start shows it anyway.
    void bringToFront();
    void openNewestLetterMail();
    void quitProgram();
    bool inTray() const { return inTray_; }
    // Whether mail checks may start (asked before every check).
    bool mayCheckMail();

    const core::LanguageTable& languageTable() const override { return languageTable_; }
    QString languageLine(int n) const override;
    // The text last applied for a use, as its control shows it; empty until one was applied.
    // Controls built later (the editors, the password dialog) take their captions from here.
    QString languageText(core::LanguageUse use) const;
    // The texts our dialogs put on their standard buttons.
    const DialogTexts& texts() const override { return dialogTexts_; }
    // The window's message box and question, with its caption and button texts.
    void showMessage(const QString& text, bool warning) override;
    bool askQuestion(const QString& text, bool warning) override;
    void applyLanguage();

    // The skin the window is drawn with (the skin index setting follows it on confirmation).
    int currentSkin() const { return currentSkin_; }
    void changeSkin();

    // The dialogs that choose files; tests put their own answers here.
    FileChoosers choosers;
    // Plays a reminder's sound; unset: on a sound worker. Tests listen here.
    std::function<void(const core::SoundChoice&)> playSound;
    // The start-up password dialog's caption and field label (lines 87 and 20 + ":").
    QString passwordDialogCaption = QStringLiteral("Введите пароль");
    QString passwordDialogLabel = QStringLiteral("Пароль:");

Q_SIGNALS:
    void startedUp();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void connectParts();
    void startUp();
    void continueFirstTime();
    void loadState();
    bool saveState(bool reportFailure);
    void applyLanguageText(core::LanguageUse use, const QString& text);
    void showCollection(const core::Collection& collection);
    void fireReminder(const core::Firing& firing, int weekday, core::LocalTime now);
    void play(const core::SoundChoice& choice);

    StartupEnvironment environment_;
    core::SharedState state_;
    core::Attention attention_;
    bool inTray_ = false;
    bool evictedFromTray_ = false; // minimised because its tray went away
    bool running_ = false; // the first paint went on to the running program
    core::StartupPasswordCheck passwordCheck_;
    std::u16string givenStartupPassword_; // the text given at this start's password question
    std::uint64_t startupNetworkDay_ = 0; // the answer the first paint waits beyond
    std::optional<std::uint8_t> startupLanguageByte_; // the first byte of yazik.txt, when read
    core::LanguageTable languageTable_;               // the active language table
    std::array<QString, static_cast<std::size_t>(core::LanguageUse::LinksFootnote) + 1>
        languageTexts_;
    DialogTexts dialogTexts_;
    int currentSkin_ = core::kDefaultSkinIndex;

    // Declared after the state they read, so they are gone before it.
    std::unique_ptr<ReminderTicker> ticker_;
    std::unique_ptr<CheckScheduler> checks_;
    std::unique_ptr<AlertController> alerts_;
    QTabWidget* tabs_ = nullptr;
    MailPage* mailPage_ = nullptr;
    RemindersPage* remindersPage_ = nullptr;
    LinksPage* linksPage_ = nullptr;
    TrayIcon* tray_ = nullptr;
    WindowSizer* sizer_ = nullptr;
};

} // namespace qm::ui
