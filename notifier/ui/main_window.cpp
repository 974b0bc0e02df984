#include "notifier/ui/main_window.h"

#include "notifier/core/accounts.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/screen_fit.h"
#include "notifier/core/sntp.h"
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/letters_model.h"
#include "notifier/ui/tray_images.h"
#include "platform/machine_facts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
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

constexpr int kWidthAfterCreate = 535;
constexpr int kWidthAfterTabSwitch = 533;
constexpr int kWidthLinksTab = 1100;
constexpr int kHeightWithLists = 812;
constexpr int kHeightWithoutLists = 642;

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::u16string U(const QString& text) {
    return text.toStdU16String();
}

} // namespace

TAAForm1::TAAForm1(StartupEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)),
      wantedSize_(kWidthAfterCreate, kHeightWithoutLists),
      passwordCheck_(core::StartupPasswordMatches) {
    state_.protection = environment_.protection;
    setWindowTitle(QStringLiteral("Quorva Mail"));
    setObjectName(QStringLiteral("AAForm1"));
    PotokConect = std::make_unique<core::TThread_Conect>(environment_.checkSettings);
    BuildControls();
    BuildTray();
    BuildAlert();

    Timer_ProvEm = new QTimer(this);
    Timer_ProvPotok = new QTimer(this);
    Timer_ProvPotok->setInterval(10000);
    Timer_MorgIcon = new QTimer(this);
    Timer_MorgIcon->setInterval(700);
    TimerSobtiy = new QTimer(this);
    TimerSobtiy->setInterval(1000);
    connect(Timer_ProvEm, &QTimer::timeout, this, &TAAForm1::Timer_ProvEmTimer);
    connect(Timer_ProvPotok, &QTimer::timeout, this, &TAAForm1::Timer_ProvPotokTimer);
    connect(Timer_MorgIcon, &QTimer::timeout, this, &TAAForm1::Timer_MorgIconTimer);
    Timer_MorgIcon->start(); // stops itself on its first tick when there is nothing to show
    connect(TimerSobtiy, &QTimer::timeout, this, &TAAForm1::TimerSobtiyTimer);

    connect(Button_Prim, &QPushButton::clicked, this, &TAAForm1::Button_PrimClick);
    connect(Button_PrimN, &QPushButton::clicked, this, &TAAForm1::Button_PrimClick);
    connect(Button_ProvEml, &QPushButton::clicked, this, &TAAForm1::Button_ProvEmlClick);
    connect(Check_IspZvuk, &QCheckBox::toggled, this, &TAAForm1::Check_IspZvukClick);
    connect(Check_IspZvukN, &QCheckBox::toggled, this, &TAAForm1::Check_IspZvukNClick);
    connect(Button_FZvuk, &QPushButton::clicked, this, &TAAForm1::Button_FZvukClick);
    connect(Button_FZvukN, &QPushButton::clicked, this, &TAAForm1::Button_FZvukNClick);
    connect(PageControl, &QTabWidget::currentChanged, this, &TAAForm1::PageControlChange);
    connect(Check_OtklSystBezop, &QCheckBox::clicked, this, &TAAForm1::Check_OtklSystBezopClick);
    connect(Check_VklSystBezop, &QCheckBox::clicked, this, &TAAForm1::Check_VklSystBezopClick);
    connect(Button_lang, &QPushButton::clicked, this, &TAAForm1::Button_langClick);
    connect(Button_Skin, &QPushButton::clicked, this, &TAAForm1::Button_SkinClick);
    connect(Button_Help, &QPushButton::clicked, this, &TAAForm1::Button_HelpClick);
    connect(Poblagodar, &QPushButton::clicked, this, &TAAForm1::PoblagodarClick);
    ConnectAccountEditor();
    ConnectReminders();

    FormCreate();
}

TAAForm1::~TAAForm1() {
    // The list models read the shared state, which is gone before the base class takes the
    // views down; the view must not ask it for rows then.
    delete accountsModel_;
    delete lettersModel_;
    // A window of its own, not a child: it goes with us.
    delete AdvAlertWindow1;
}

void TAAForm1::FormCreate() {
    // The seven lists already exist, empty, inside the shared state.
    PageControl->blockSignals(true);
    PageControl->setCurrentIndex(0);
    PageControl->blockSignals(false);
    VisotaOkna();
    SetWindowSize(kWidthAfterCreate, wantedSize_.height());

    state_.PapkaProg = U(QDir::toNativeSeparators(QDir::cleanPath(environment_.programDir)));
    if (environment_.machineFacts) {
        state_.ComputerId = core::IdKomp(*environment_.machineFacts);
    } else {
        const auto facts = platform::SystemMachineFacts();
        state_.ComputerId = core::IdKomp(*facts);
    }

    yazikByte_ = core::ReadYazikByte(core::kYazikFileName);
    if (const auto index = core::YazikLanguageIndex(yazikByte_))
        state_.options.LanguageIndex = *index;
    PrimenitYazik();
    SetevayaData();
    LoadState();

    state_.PervayaOtrisovka = true;
    MinSekProvEm();
    PrimenitSkin();
    StilAlert();
    if (core::NeedsSecondPrimenitYazik(state_.options.LanguageIndex, yazikByte_,
                                       state_.options.Edit_lang))
        PrimenitYazik();
}

void TAAForm1::FormPaint() {
    if (!state_.PervayaOtrisovka)
        return;
    state_.PervayaOtrisovka = false;
    const core::GateDecision gate = core::ProverkaZapuska(
        state_, NowLocal(), [this] { return AskStartupPassword().toStdU16String(); },
        passwordCheck_);
    VvedParol = gate.VvedParol;
    if (gate.Save)
        SaveState(false); // the gate's outcome stands whether or not the save worked
    if (gate.Outcome != core::GateOutcome::GoOn) {
        accountsModel_->Reload(); // the gate emptied the lists
        Button_Prim->setEnabled(false);
        Button_PrimN->setEnabled(false);
        ZakrProg();
        return;
    }
    ZapolnOkno();
    if (state_.options.Check_VTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        inTray_ = true;
        TrayIcon->show();
    } else {
        show(); // centred on the screen as it is shown
    }
    TimerSobtiy->start();
}

void TAAForm1::ZapolnOkno() {
    const core::Options& o = state_.options;

    FillDomainBox();

    const int languageItem = OfficeComboBox_lang->findData(o.LanguageIndex);
    if (languageItem >= 0)
        OfficeComboBox_lang->setCurrentIndex(languageItem);
    Edit_lang->setText(Q(o.Edit_lang));

    // Setting a box from code runs its click routine, as a user's click would.
    Check_OtklSystBezop->setChecked(o.Check_OtklSystBezop);
    Check_OtklSystBezopClick();
    Check_VklSystBezop->setChecked(o.Check_VklSystBezop);
    Check_VklSystBezopClick();
    Check_ZapuskPass->setChecked(o.Check_ZapuskPass);
    Edit_PassZapusk->setText(Q(core::PassZapuskFieldText(o)));

    Spin_ProvEmSek->setValue(o.Spin_ProvEmSek);
    Check_ProvVseSrazu->setChecked(o.Check_ProvVseSrazu);
    Check_ProvVseSrazu->setEnabled(state_.ListEm.size() >= 2);
    Check_AutoZagr->setChecked(o.Check_AutoZagr);
    Check_VTray->setChecked(o.Check_VTray);
    Check_OtobrTextEm->setChecked(o.Check_OtobrTextEm);
    Spin_VremPokVspOkn->setValue(o.Spin_VremPokVspOkn);
    Check_IspZvuk->setChecked(o.Check_IspZvuk);
    Edit_FZvuk->setText(Q(o.Edit_FZvuk));
    Check_PovtorZvuk->setChecked(o.Check_PovtorZvuk);
    Spin_PovtorZvukI->setValue(o.Spin_PovtorZvukI);
    Spin_ZaSkolkPredupr->setValue(o.Spin_ZaSkolkPredupr);
    Check_PokSegodSob->setChecked(o.Check_PokSegodSob);
    Check_UdalProshSob->setChecked(o.Check_UdalProshSob);
    Check_IspZvukN->setChecked(o.Check_IspZvukN);
    Edit_FZvukN->setText(Q(o.Edit_FZvukN));
    Check_PovtorZvukN->setChecked(o.Check_PovtorZvukN);
    Spin_PovtorZvukIN->setValue(o.Spin_PovtorZvukIN);
    ZapolnOknoSob();

    // With autostart the desktop session is still settling; give it half a minute.
    AdvAlertWindow1->SetDisplayTime(o.Spin_VremPokVspOkn * 1000);
    Timer_ProvEm->setInterval(core::FirstCheckDelayMs(o.Check_AutoZagr));
    firstCheckTick_ = true;
    LimitStorozh = core::WatchdogLimit(o.Spin_ProvEmSek);
    Timer_ProvEm->start();
}

void TAAForm1::Button_PrimClick() {
    core::Options& o = state_.options;
    Timer_ProvEm->stop();

    TakeSecurityOptions();

    const std::uint8_t languageIndex =
        static_cast<std::uint8_t>(OfficeComboBox_lang->currentData().toInt());
    if (core::LanguageChoiceChanged(U(Edit_lang->text()), languageIndex, o.Edit_lang,
                                    o.LanguageIndex)) {
        o.LanguageIndex = languageIndex;
        o.Edit_lang = U(Edit_lang->text());
        PrimenitYazik();
        TabSheet_NOsn->update();
    }

    o.Spin_ProvEmSek = Spin_ProvEmSek->value();
    o.Check_ProvVseSrazu = Check_ProvVseSrazu->isChecked();
    o.Check_AutoZagr = Check_AutoZagr->isChecked();
    o.Check_VTray = Check_VTray->isChecked();
    o.Check_OtobrTextEm = Check_OtobrTextEm->isChecked();
    o.Spin_VremPokVspOkn = Spin_VremPokVspOkn->value();
    o.Check_IspZvuk = Check_IspZvuk->isChecked();
    o.Edit_FZvuk = core::Trimmed(U(Edit_FZvuk->text()));
    o.Check_PovtorZvuk = Check_PovtorZvuk->isChecked();
    o.Spin_PovtorZvukI = Spin_PovtorZvukI->value();
    o.Spin_ZaSkolkPredupr = Spin_ZaSkolkPredupr->value();
    o.Check_PokSegodSob = Check_PokSegodSob->isChecked();
    o.Check_UdalProshSob = Check_UdalProshSob->isChecked();
    o.Check_IspZvukN = Check_IspZvukN->isChecked();
    o.Edit_FZvukN = core::Trimmed(U(Edit_FZvukN->text()));
    o.Check_PovtorZvukN = Check_PovtorZvukN->isChecked();
    o.Spin_PovtorZvukIN = Spin_PovtorZvukIN->value();

    StilAlert();
    AdvAlertWindow1->SetDisplayTime(o.Spin_VremPokVspOkn * 1000);
    ApplyAutostart();
    // A failed save is reported, but the options stay in force and the checks go on.
    SaveState(true);

    Timer_ProvEm->setInterval(o.Spin_ProvEmSek * 1000);
    firstCheckTick_ = false;
    Timer_ProvEm->start();
    ZvukKlik();
}

void TAAForm1::MinSekProvEm() {
    // The spin raises its own value with its minimum, as the option was raised.
    Spin_ProvEmSek->setMinimum(core::ApplyMinSekProvEm(state_.options, state_.ListEm.size()));
    Check_ProvVseSrazu->setEnabled(state_.ListEm.size() >= 2);
}

void TAAForm1::VisotaOkna() {
    bool anyLetters = false;
    {
        std::lock_guard lock(state_.LettersLock);
        anyLetters = !state_.ListPism.empty();
    }
    const bool show = anyLetters || !state_.ListSobty.empty();
    GroupBox_Pism->setVisible(show);
    GroupBox_Sobty->setVisible(show);
    SetWindowSize(wantedSize_.width(), show ? kHeightWithLists : kHeightWithoutLists);
}

void TAAForm1::PageControlChange(int index) {
    if (index == 2) {
        GroupBox_Pism->setVisible(true);
        GroupBox_Sobty->setVisible(true);
        SetWindowSize(kWidthLinksTab, kHeightWithLists);
    } else {
        SetWindowSize(kWidthAfterTabSwitch, wantedSize_.height());
        VisotaOkna();
    }
}

void TAAForm1::SetWindowSize(int width, int height) {
    wantedSize_ = QSize(width, height);
    FitToScreen();
}

QMargins TAAForm1::FrameMargins() const {
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void TAAForm1::FitToScreen() {
    const QScreen* shown = screen();
    const QRect area = shown ? shown->availableGeometry() : QRect();
    if (area.isEmpty()) {
        FitListsGroups(0);
        setFixedSize(wantedSize_);
        return;
    }
    // A window not yet on the screen, or whose frame the window manager has only now drawn, is
    // centred; one the user sees keeps its place, moved only as far as it must.
    const QMargins frame = FrameMargins();
    std::optional<core::ScreenPoint> at;
    if (placed_ && frame == fittedFrame_)
        at = core::ScreenPoint{pos().x(), pos().y()};
    const core::WindowPlacement fit = core::FitWindow(
        {area.x(), area.y(), area.width(), area.height()}, wantedSize_.width(),
        wantedSize_.height(), {frame.left(), frame.top(), frame.right(), frame.bottom()}, at);
    FitListsGroups(wantedSize_.height() - fit.height);
    setFixedSize(fit.width, fit.height);
    move(fit.frameX, fit.frameY);
    fittedFrame_ = frame;
    placed_ = placed_ || isVisible();
}

void TAAForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitToScreen();
}

void TAAForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager tells the size of its frame only once the window is up.
    if (isVisible() && FrameMargins() != fittedFrame_)
        FitToScreen();
}

void TAAForm1::BusinessSkinForm1Minimize() {
    // Without a tray the window stays on the taskbar, minimised; hiding it would lose it for good.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        inTray_ = true;
        TrayIcon->show();
    }
    CiklProverki(0);
}

void TAAForm1::TrayIconDblClick() {
    TikiStorozh = 0;
    StopPotoka();
    Zhdat(200);
    VisotaOkna();
    Zhdat(100);
    TrayIcon->hide();
    inTray_ = false;
    showNormal();
    raise();
    activateWindow();
}

void TAAForm1::ZakrProg() {
    ending_ = true;
    StopPotoka();
    Zhdat(300);
    QCoreApplication::quit();
    ZvukKlik();
}

void TAAForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    ZakrProg();
}

void TAAForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        !(static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)) {
        // Leave the state change handler before hiding; the window system is still busy with it.
        QTimer::singleShot(0, this, &TAAForm1::BusinessSkinForm1Minimize);
    }
}

void TAAForm1::BuildTray() {
    TrayIcon = new QSystemTrayIcon(trayImages_[0], this);
    TrayIcon->setToolTip(QStringLiteral("Quorva Mail"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ObnovProvEm = PopupMenu1->addAction(QStringLiteral("Проверить"));
    OtkrProg = PopupMenu1->addAction(QStringLiteral("Открыть"));
    PokazSoob = PopupMenu1->addAction(QStringLiteral("Показать"));
    Clear_Soob = PopupMenu1->addAction(QStringLiteral("Очистить сообщения"));
    Vihod = PopupMenu1->addAction(QStringLiteral("Выход"));
    ObnovProvEm->setObjectName(QStringLiteral("ObnovProvEm"));
    OtkrProg->setObjectName(QStringLiteral("OtkrProg"));
    PokazSoob->setObjectName(QStringLiteral("PokazSoob"));
    Clear_Soob->setObjectName(QStringLiteral("Clear_Soob"));
    Vihod->setObjectName(QStringLiteral("Vihod"));
    TrayIcon->setContextMenu(PopupMenu1);

    connect(ObnovProvEm, &QAction::triggered, this, &TAAForm1::Button_ProvEmlClick);
    connect(PokazSoob, &QAction::triggered, this, &TAAForm1::PokazSoobClick);
    connect(Clear_Soob, &QAction::triggered, this, &TAAForm1::Clear_SoobClick);
    connect(OtkrProg, &QAction::triggered, this, &TAAForm1::TrayIconDblClick);
    connect(Vihod, &QAction::triggered, this, &TAAForm1::ZakrProg);
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    TrayIconActivated(core::TrayActivation::Click);
                else if (reason == QSystemTrayIcon::DoubleClick)
                    TrayIconActivated(core::TrayActivation::DoubleClick);
            });
}

core::DateTime TAAForm1::NowLocal() {
    using namespace std::chrono;
    const double unixSeconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return core::LocalDateTimeFromUnix(unixSeconds);
}

void TAAForm1::SetevayaData() {
    // Asking the time servers may take a second or two offline; the window keeps processing its
    // events meanwhile, and what follows runs only once the date is known.
    std::int32_t day = 0;
    QEventLoop loop;
    std::thread asker([&day, &loop, query = environment_.timeQuery,
                       primary = environment_.settings.timeServer.toStdU16String(),
                       fallback = environment_.settings.timeServerFallback.toStdU16String()] {
        day = query ? core::SetevayaData(primary, fallback, query)
                    : core::SetevayaData(primary, fallback);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    asker.join();
    state_.NetDay = day;
}

bool TAAForm1::ParolPrinyat() {
    return core::ParolPrinyat(state_, VvedParol, passwordCheck_);
}

void TAAForm1::Check_OtklSystBezopClick() {
    const core::SecurityControls enabled = core::Check_OtklSystBezopClick(
        state_, Check_OtklSystBezop->isChecked(), Check_VklSystBezop->isChecked());
    Check_VklSystBezop->setEnabled(enabled.Check_VklSystBezop);
    Check_ZapuskPass->setEnabled(enabled.Check_ZapuskPass);
    Edit_PassZapusk->setEnabled(enabled.Edit_PassZapusk);
}

void TAAForm1::Check_VklSystBezopClick() {
    Edit_PassZapusk->setEnabled(core::Check_VklSystBezopClick(
        state_, Check_OtklSystBezop->isChecked(), Check_VklSystBezop->isChecked()));
}

QString TAAForm1::StateFilePath() const {
    return QDir(environment_.programDir).filePath(QStringLiteral("Posl.kvd"));
}

} // namespace qm::ui
