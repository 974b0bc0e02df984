#pragma once

#include "notifier/core/check_worker.h"
#include "notifier/core/language.h"
#include "notifier/core/mail_collection.h"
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
#include <functional>
#include <memory>
#include <optional>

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
    core::TThread_Conect::Settings checkSettings; // how the check worker reaches the servers
    core::SoundOutput soundOutput;                // where notification sounds go
    // Set: the alerts go to the desktop's notifications instead of the alert window, which the
    // program cannot place (a Wayland session without XWayland).
    platform::DesktopNotifications* notifications = nullptr;
};

// The notifier's one window.
class TAAForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TAAForm1(StartupEnvironment environment, QWidget* parent = nullptr);
    ~TAAForm1() override;

    // The first paint: runs once, before the window is first mapped, so a start in the tray
    // never flashes the window. Shows the window unless it went to the tray.
    void FormPaint();
    static core::DateTime NowLocal();

    core::SharedState& State() { return state_; }

    void Button_PrimClick();
    void MinSekProvEm();

    // The account editor and the accounts list.
    void ListView_EmClick();
    void ListView_EmDblClick();
    void ListView_EmColumnClick(int column);
    void Button_DobavClick();
    void Button_RedaktClick();
    void Button_UdalClick();
    AccountsModel* Accounts() const { return accountsModel_; }
    AccountEditorControls AccountEditor() const;
    void VisotaOkna();
    void PageControlChange(int index);
    void BusinessSkinForm1Minimize();
    void TrayIconClick();
    void TrayIconDblClick();
    // What the tray host reported: single clicks wait out the double-click interval first.
    void TrayIconActivated(core::TrayActivation kind);
    void ZakrProg();

    // The check scheduler.
    void Timer_ProvEmTimer();
    void Timer_ProvPotokTimer();
    void Button_ProvEmlClick();
    // One check cycle; `all` checks every account. False when it ended before checking (no
    // accounts or no network date).
    bool CiklProverki(int all);
    void StopPotoka();
    // Why the last finished check failed; empty when it ran to its end.
    std::string LastCheckError() const { return PotokConect->LastError(); }
    std::int32_t NomerProv = -1;
    std::int32_t LimitStorozh = 3;
    std::int32_t TikiStorozh = 0;

    // The letters list, the alert and the tray.
    void SborRezult();
    void Timer_MorgIconTimer();
    void ListView_PismDblClick();
    // `DobavSoobAlert` of a letter or a reminder: into the alert window, or as a notification.
    void AnnounceAlert(const QString& text, AlertTag tag);
    void AdvAlertWindow1AlertClick(const AlertTag& tag);
    void AdvAlertWindow1Close();
    void AdvAlertWindow1DeleteMessage(int index);
    void PokazSoobClick();
    void Clear_SoobClick();
    // Shows tray image 0..12 (see TrayImage).
    void ShowTrayImage(int index);
    int TrayImageShown() const { return trayImage_; }
    QString TrayHint() const;
    LettersModel* Letters() const { return lettersModel_; }
    AlertWindow* AdvAlertWindow1 = nullptr;
    core::MailTotals Totals;
    bool AlertSobAktiv = false; // a reminder message waits in the alert
    core::SoundCounters Sounds;

    // Sounds.
    void IgratZvuk(bool standard, const std::u16string& setting);
    void Check_IspZvukClick();
    void Check_IspZvukNClick();
    void Button_FZvukClick();
    void Button_FZvukNClick();
    // Runs the sound dialog; tests put their own answer here. Unset: our sound dialog.
    SoundChooser ChooseSound;

    bool InTray() const { return inTray_; }
    bool Ending() const { return ending_; }

    // Whether mail checks may start (asked before every check).
    bool ParolPrinyat();
    void Check_OtklSystBezopClick();
    void Check_VklSystBezopClick();

    // Line n of the active language table; empty when the table has none.
    QString StrokaYazika(int n) const;
    // The text last applied for a use, as its control shows it; empty until one was applied.
    // Controls built later (the editors, the password dialog) take their captions from here.
    QString LanguageText(core::LanguageUse use) const;
    // The texts our dialogs put on their standard buttons.
    const DialogTexts& Texts() const { return dialogTexts_; }
    // The window's message box and question, with its caption and button texts.
    void Soob(const QString& text, bool warning);
    bool Vopros(const QString& text, bool warning);
    // The skin the window is drawn with (the skin index setting follows it on confirmation).
    int CurrentSkin() const { return currentSkin_; }

    void PrimenitYazik();
    void Button_langClick();
    void Button_SkinClick();
    void Button_HelpClick();
    void PoblagodarClick();
    void OpenLink(int row); // a row of the links tab

    // ---- Reminders (main_window_reminders.cpp) ----
    // The time the reminders go by; unset: the local clock. Tests set their own instants.
    std::function<core::DateTime()> Clock;
    // Plays a notification sound; unset: `IgratZvuk` on a sound worker. Tests listen here.
    std::function<void(const core::SoundChoice&)> PlaySound;
    void TimerSobtiyTimer();
    void ObnovOstal();
    void Button_DobavSobClick();
    void Button_RedaktSobClick();
    void Button_UdalSobClick();
    void ListView_SobClick();
    void ListView_SobColumnClick(int column);
    void Time_SobDblClick();
    void Date_SobDblClick();
    EventsModel* Events() const { return eventsModel_; }
    FiredModel* Fired() const { return firedModel_; }
    AlertWindow* Alert() const { return AdvAlertWindow1; }

    // Runs the open-file dialogs; tests put their own answer here. Unset: our file dialog.
    std::function<QString(const FileChoice&)> ChooseFile;

    // The desktop alert's colour style and size, as `StilAlert` last set them.
    core::AlertLook AlertLook;
    // The start-up password dialog's caption and field label (lines 87 and 20 + ":").
    QString PasswordDialogCaption = QStringLiteral("Введите пароль");
    QString PasswordDialogField = QStringLiteral("Пароль:");

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    void ZapolnOkno();
    void BuildControls();
    QWidget* BuildMailTab();
    QWidget* BuildRemindersTab();
    QWidget* BuildLinksTab();
    void BuildTray();
    void LoadState();
    void ConnectAccountEditor();
    void FillDomainBox();
    std::optional<int> SelectedAccountRow() const;
    void SetAccountColumnCaption(int column, const QString& text);
    QString AskStartupPassword();
    bool SaveState(bool reportFailure);
    void TakeSecurityOptions();
    void SetWindowSize(int width, int height);
    // Gives the window the size it asks for where the screen's available area has room for it
    // and its frame, less where it has not, and keeps the frame inside that area.
    void FitToScreen();
    QMargins FrameMargins() const;
    // The letters and messages groups give up height first when the screen is short.
    void FitListsGroups(int shortfall);
    QString StateFilePath() const;

    // Reminders (main_window_reminders.cpp).
    void BuildEventEditor(QBoxLayout* layout);
    void ConnectReminders();
    void ZapolnOknoSob();
    core::DateTime Now() const;
    core::EventEditor ReadEventEditor();
    void NormaliseTimeSob();
    bool ProverkaSob(std::optional<std::size_t> editIndex);
    void ZapolnSob(core::AListSob& e);
    std::optional<std::size_t> SelectedEventRow() const;
    void FireReminder(const core::Firing& firing, int weekday, core::DateTime now);
    void IgratZvukN();

    void ZapuskPotoka(core::AListEm& account);
    // Waits that keep the window's events flowing; ZhdatProv ends early once no check runs.
    void ZhdatProv(int milliseconds);
    void OtkrPochtu(const QString& UrlVhod, const QString& Domain);
    void NotifyAlertMessage(int index);
    void BuildAlert();
    void SetevayaData();
    void ApplyAutostart();
    void TrayClickDue();
    void TrayClickAct(const core::TrayClickAction& action);
    void StilAlert();
    void PrimenitSkin();
    void ApplyLanguageText(core::LanguageUse use, const QString& text);
    void SetLinkCell(int row, int column, const QString& text);

    // A wait that keeps the window's events flowing.
    static void Zhdat(int milliseconds);

    StartupEnvironment environment_;
    core::SharedState state_;
    bool inTray_ = false;
    QSize wantedSize_;     // the size the window asks for; a small screen may give it less
    QMargins fittedFrame_; // the frame the window was last fitted with
    bool placed_ = false;  // shown at a place of its own, which it keeps from then on
    bool ending_ = false;
    core::StartupPasswordCheck passwordCheck_;
    std::u16string VvedParol; // the text given at this start's password question

    bool firstCheckTick_ = true;
    int trayImage_ = 0;
    core::TrayClicks trayClicks_;
    TrayImages trayImages_;
    std::optional<std::uint8_t> yazikByte_; // the first byte of yazik.txt, when it was read
    core::LanguageTable Memo1;              // the active language table
    std::array<QString, static_cast<std::size_t>(core::LanguageUse::LinksFootnote) + 1>
        languageTexts_;
    DialogTexts dialogTexts_;
    int currentSkin_ = core::kDefaultSkinIndex;
    AccountsModel* accountsModel_ = nullptr;
    LettersModel* lettersModel_ = nullptr;
    // After the state it reads and writes: its destructor waits for a running check.
    std::unique_ptr<core::TThread_Conect> PotokConect;
    EventsModel* eventsModel_ = nullptr;
    FiredModel* firedModel_ = nullptr;

public:
    // Controls, named as the rest of the program knows them.
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheet_NOsn = nullptr;
    QWidget* TabSheet_Budilnik = nullptr;
    QWidget* TabSheet_Links = nullptr;
    QLabel* Label_LinksHeading = nullptr;
    QTableWidget* ListView_Links = nullptr;
    QLabel* Label_LinksFootnote = nullptr;

    QGroupBox* GroupBox_NastrEm = nullptr;
    QLabel* Label_PNDomain = nullptr;
    QComboBox* Combo_PNDomain = nullptr;
    QLabel* Label_UrlVhod = nullptr;
    QLineEdit* Edit_UrlVhod = nullptr;
    QLabel* Label_PNLogin = nullptr;
    QLineEdit* Edit_PNLogin = nullptr;
    QLabel* Label_PNParol = nullptr;
    QLineEdit* PasswordEdit_PNParol = nullptr;
    QLabel* Label_PNHostIMAP = nullptr;
    QLineEdit* Edit_PNHostIMAP = nullptr;
    QLabel* Label_PNPortIMAP = nullptr;
    QSpinBox* Spin_PNPortIMAP = nullptr;
    QPushButton* Button_Dobav = nullptr;
    QPushButton* Button_Redakt = nullptr;
    QPushButton* Button_Udal = nullptr;
    QTreeView* ListView_Em = nullptr;
    QLabel* Label_ProvEmSek = nullptr;
    QSpinBox* Spin_ProvEmSek = nullptr;
    QPushButton* Button_ProvEml = nullptr;
    QCheckBox* Check_ProvVseSrazu = nullptr;
    QCheckBox* Check_AutoZagr = nullptr;
    QCheckBox* Check_VTray = nullptr;
    QCheckBox* Check_OtobrTextEm = nullptr;
    QLabel* Label_VremPokVspOkn = nullptr;
    QSpinBox* Spin_VremPokVspOkn = nullptr;
    QCheckBox* Check_IspZvuk = nullptr;
    QLineEdit* Edit_FZvuk = nullptr;
    QPushButton* Button_FZvuk = nullptr;
    QCheckBox* Check_PovtorZvuk = nullptr;
    QSpinBox* Spin_PovtorZvukI = nullptr;
    QComboBox* OfficeComboBox_lang = nullptr;
    QLabel* LabelS_lang = nullptr;
    QLineEdit* Edit_lang = nullptr;
    QPushButton* Button_lang = nullptr;
    QCheckBox* Check_ZapuskPass = nullptr;
    QLineEdit* Edit_PassZapusk = nullptr;
    QLabel* Label_ILI = nullptr;
    QCheckBox* Check_OtklSystBezop = nullptr;
    QCheckBox* Check_VklSystBezop = nullptr;
    QPushButton* Button_Skin = nullptr;
    QPushButton* Button_Help = nullptr;
    QPushButton* Poblagodar = nullptr;
    QPushButton* Button_Prim = nullptr;
    QGroupBox* GroupBox_Pism = nullptr;
    QTreeView* ListView_Pism = nullptr;

    QGroupBox* GroupBox_NastrSob = nullptr;
    QLabel* Label_Sob = nullptr;
    QLineEdit* Edit_Sob = nullptr;
    QLabel* Label_TimeSob = nullptr;
    QLineEdit* Time_Sob = nullptr;
    QLabel* Label_DateSob = nullptr;
    QLineEdit* Date_Sob = nullptr;
    QToolButton* Date_SobCalendar = nullptr; // drops the calendar down
    std::array<QCheckBox*, 8> Check_Dni{};   // [1] Check_Pn .. [7] Check_Vs
    QPushButton* Button_DobavSob = nullptr;
    QPushButton* Button_RedaktSob = nullptr;
    QPushButton* Button_UdalSob = nullptr;
    QTreeView* ListView_Sob = nullptr;
    QLabel* Label_ZaSkolkPredupr = nullptr;
    QSpinBox* Spin_ZaSkolkPredupr = nullptr;
    QCheckBox* Check_PokSegodSob = nullptr;
    QCheckBox* Check_UdalProshSob = nullptr;
    QCheckBox* Check_IspZvukN = nullptr;
    QLineEdit* Edit_FZvukN = nullptr;
    QPushButton* Button_FZvukN = nullptr;
    QCheckBox* Check_PovtorZvukN = nullptr;
    QSpinBox* Spin_PovtorZvukIN = nullptr;
    QPushButton* Button_PrimN = nullptr;
    QGroupBox* GroupBox_Sobty = nullptr;
    QTreeView* ListView_Sobty = nullptr;

    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ObnovProvEm = nullptr;
    QAction* OtkrProg = nullptr;
    QAction* PokazSoob = nullptr;
    QAction* Clear_Soob = nullptr;
    QAction* Vihod = nullptr;

    QTimer* Timer_ProvEm = nullptr;
    QTimer* Timer_ProvPotok = nullptr;
    QTimer* Timer_MorgIcon = nullptr;
    QTimer* TimerSobtiy = nullptr;
    QTimer* Timer_TrayClick = nullptr; // a single click on the tray icon waiting to be sure
};

} // namespace qm::ui
