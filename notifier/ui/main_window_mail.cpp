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

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Processes the window's events until `done` says so or the time is up. The elapsed time is
// measured by a monotonic clock, so no wrap of a tick counter can cut a wait short or make it
// endless.
void WaitProcessing(int milliseconds, const std::function<bool()>& done) {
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

void TAAForm1::BuildAlert() {
    AdvAlertWindow1 = new AlertWindow(nullptr);
    AdvAlertWindow1->setObjectName(QStringLiteral("AdvAlertWindow1"));
    AdvAlertWindow1->SetAutoHide(false);
    // On XWayland the compositor may centre a window it manages; the alert places itself.
    if (platform::OnXWayland(platform::CurrentSessionEnvironment(),
                             QGuiApplication::platformName().toStdString()))
        AdvAlertWindow1->setWindowFlag(Qt::X11BypassWindowManagerHint);
    connect(this, &QObject::destroyed, AdvAlertWindow1, &QObject::deleteLater);
    connect(AdvAlertWindow1, &AlertWindow::MessageClicked, this,
            [this](int, const AlertTag& tag) { AdvAlertWindow1AlertClick(tag); });
    connect(AdvAlertWindow1, &AlertWindow::Closed, this, &TAAForm1::AdvAlertWindow1Close);
    connect(AdvAlertWindow1, &AlertWindow::MessageDeleted, this,
            &TAAForm1::AdvAlertWindow1DeleteMessage);

    lettersModel_ = new LettersModel(state_, this);
    QAbstractItemModel* placeholder = ListView_Pism->model();
    ListView_Pism->setModel(lettersModel_);
    delete placeholder;
    ListView_Pism->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Pism->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_Pism->setAlternatingRowColors(false);
    QHeaderView* header = ListView_Pism->header();
    // The subject fills what the others leave, with or without a scroll bar beside it.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(50);
    const int widths[] = {DateColumnWidth(*ListView_Pism, TextDataVrem(46371.5), 125), 110, 120,
                          50};
    for (int column = 0; column < LettersModel::ColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    // The widest a column may be dragged: 300, the subject 500.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
        const int widest = column == LettersModel::Subject ? 500 : 300;
        if (size > widest)
            header->resizeSection(column, widest);
    });
    connect(ListView_Pism, &QTreeView::doubleClicked, this, &TAAForm1::ListView_PismDblClick);
}

// ---- The check scheduler ----

void TAAForm1::Timer_ProvEmTimer() {
    if (!firstCheckTick_) {
        CiklProverki(0);
        return;
    }
    firstCheckTick_ = false;
    Timer_ProvEm->stop();
    Timer_ProvEm->setInterval(state_.options.Spin_ProvEmSek * 1000);
    // A first cycle that could not check (no accounts yet, no network date) must not leave the
    // timer stopped: the user would get no checks until they touched the window.
    if (!CiklProverki(1) && !ending_)
        Timer_ProvEm->start();
}

void TAAForm1::Button_ProvEmlClick() {
    CiklProverki(1);
    ZvukKlik();
}

bool TAAForm1::CiklProverki(int all) {
    if (ending_)
        return false;
    SetevayaData();
    if (ending_ || state_.ListEm.empty() || state_.NetDay < 999)
        return false;

    Timer_ProvEm->stop();
    Timer_ProvPotok->stop();
    if (AlertSobAktiv)
        Timer_MorgIcon->start();
    else
        Timer_MorgIcon->stop();
    TikiStorozh = 0;
    ShowTrayImage(11);
    Timer_ProvPotok->start();

    if (all != 0 || state_.options.Check_ProvVseSrazu) {
        // Accounts may be deleted while a wait lets the user act: go by index, every time anew.
        for (std::size_t i = 0; i < state_.ListEm.size() && !ending_; ++i) {
            ZapuskPotoka(*state_.ListEm[i]);
            if (i + 1 < state_.ListEm.size()) {
                ZhdatProv(10000);
                Zhdat(300);
            }
        }
    } else {
        NomerProv = core::NextTurn(NomerProv, state_.ListEm.size());
        if (static_cast<std::size_t>(NomerProv) < state_.ListEm.size())
            ZapuskPotoka(*state_.ListEm[static_cast<std::size_t>(NomerProv)]);
    }

    ZhdatProv(10000);
    Zhdat(300);
    if (ending_)
        return true;
    SborRezult();
    Timer_ProvEm->start();
    Timer_ProvPotok->start();
    return true;
}

void TAAForm1::ZapuskPotoka(core::AListEm& account) {
    StopPotoka();
    if (!ParolPrinyat())
        return;
    if (!AlertSobAktiv)
        TrayIcon->setToolTip(Q(account.Login));
    PotokConect->Start(state_, account);
}

void TAAForm1::StopPotoka() {
    // The check is never cut off (each of its network steps has its own time limit); until it
    // ends the window goes on serving its user instead of freezing.
    if (state_.ProverkaIdet.load())
        WaitProcessing(std::numeric_limits<int>::max(), [this] { return !state_.ProverkaIdet; });
    PotokConect->StopPotoka();
}

void TAAForm1::ZhdatProv(int milliseconds) {
    WaitProcessing(milliseconds, [this] { return !state_.ProverkaIdet.load(); });
}

void TAAForm1::Zhdat(int milliseconds) {
    WaitProcessing(milliseconds, nullptr);
}

void TAAForm1::Timer_ProvPotokTimer() {
    if (state_.ProverkaIdet.load())
        ++TikiStorozh;
    if (TikiStorozh >= LimitStorozh) {
        TikiStorozh = 0;
        StopPotoka();
        SborRezult();
    }
}

// ---- The letters list, the alert and the tray ----

void TAAForm1::SborRezult() {
    const core::Collection c =
        core::SborRezult(state_, Totals, TikiStorozh, AlertSobAktiv, TrayIcon->isVisible(),
                         StrokaYazika(42).toStdU16String(),
                         [](core::DateTime dt) { return TextDataVrem(dt).toStdU16String(); });
    if (!c.collected)
        return;
    lettersModel_->SetRowCount(static_cast<int>(c.rowCount));
    if (c.hideAlert)
        AdvAlertWindow1->Hide();
    if (c.flashTaskbar)
        QApplication::alert(this, 0);
    if (c.playMailSound) {
        IgratZvuk(state_.options.Check_IspZvuk, state_.options.Edit_FZvuk);
        core::MailSoundPlayed(Sounds);
    }
    for (const core::LetterMessage& m : c.messages)
        AnnounceAlert(Q(m.text), {core::kAlertLetter, Q(m.UrlVhod), Q(m.Domain)});
    ShowTrayImage(0);
    if (c.trayHint)
        TrayIcon->setToolTip(Q(*c.trayHint));
    if (c.blink)
        Timer_MorgIcon->start();
    else
        Timer_MorgIcon->stop();
    if (c.rowCount > 0 && !GroupBox_Pism->isVisible() && PageControl->currentIndex() != 2)
        VisotaOkna();
}

void TAAForm1::Timer_MorgIconTimer() {
    const std::optional<int> image = core::BlinkImage(trayImage_, Totals.KolEmVsego, AlertSobAktiv);
    if (!image) {
        Timer_MorgIcon->stop();
        ShowTrayImage(0);
        return;
    }
    ShowTrayImage(*image);
    switch (core::SoundRepeatStep(state_.options, AlertSobAktiv, Sounds)) {
    case core::RepeatSound::Mail:
        IgratZvuk(state_.options.Check_IspZvuk, state_.options.Edit_FZvuk);
        break;
    case core::RepeatSound::Reminder:
        IgratZvuk(state_.options.Check_IspZvukN, state_.options.Edit_FZvukN);
        break;
    case core::RepeatSound::None:
        break;
    }
}

void TAAForm1::ShowTrayImage(int index) {
    if (index < 0 || index >= kTrayImageCount)
        return;
    trayImage_ = index;
    TrayIcon->setIcon(trayImages_[index]);
    TrayIcon->setProperty("trayImage", index); // for the end-to-end run's report
}

QString TAAForm1::TrayHint() const {
    return TrayIcon->toolTip();
}

void TAAForm1::OtkrPochtu(const QString& UrlVhod, const QString& Domain) {
    QDesktopServices::openUrl(QUrl::fromUserInput(
        Q(core::WebMailAddress(UrlVhod.toStdU16String(), Domain.toStdU16String()))));
}

void TAAForm1::ListView_PismDblClick() {
    const QModelIndex current = ListView_Pism->currentIndex();
    if (!current.isValid())
        return;
    const LettersModel::Target target = lettersModel_->LetterTarget(current.row());
    if (target.UrlVhod.isEmpty() && target.Domain.isEmpty())
        return;
    OtkrPochtu(target.UrlVhod, target.Domain);
    ZvukKlik();
}

void TAAForm1::TrayIconClick() {
    QString UrlVhod;
    QString Domain;
    {
        std::lock_guard lock(state_.LettersLock);
        if (state_.ListPism.empty())
            return;
        const core::AListPism& newest = *state_.ListPism.back();
        UrlVhod = Q(newest.UrlVhod);
        Domain = Q(newest.Domain);
    }
    core::AcknowledgeMail(state_.options, Sounds);
    OtkrPochtu(UrlVhod, Domain);
    ZvukKlik();
}

void TAAForm1::AnnounceAlert(const QString& text, AlertTag tag) {
    if (!environment_.notifications) {
        DobavSoobAlert(*AdvAlertWindow1, state_.ListAlert, text, std::move(tag));
        return;
    }
    // The message is kept with the others all the same (the kinds stay in step, the tray menu
    // still clears them), but the window stays hidden: the desktop shows the notification.
    state_.ListAlert.push_back(tag.kind);
    AdvAlertWindow1->AddMessage(text, tag);
    AdvAlertWindow1->SetActiveMessage(AdvAlertWindow1->Count());
    NotifyAlertMessage(AdvAlertWindow1->Count() - 1);
}

void TAAForm1::NotifyAlertMessage(int index) {
    const AlertTag tag = AdvAlertWindow1->MessageTag(index);
    const QString text = AdvAlertWindow1->MessageText(index);
    QPointer<TAAForm1> self(this);
    platform::NotificationHandlers handlers;
    // A click does what a click on the alert's message does; dismissing it closes the alert.
    handlers.activated = [self, tag] {
        if (self)
            self->AdvAlertWindow1AlertClick(tag);
    };
    handlers.dismissed = [self] {
        if (self)
            self->AdvAlertWindow1Close();
    };
    const platform::DesktopNotification notification = core::AlertNotification(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    // No notification server answered: an alert in a window of its own beats none.
    if (!environment_.notifications->Notify(notification, std::move(handlers)))
        AdvAlertWindow1->Show();
}

void TAAForm1::AdvAlertWindow1AlertClick(const AlertTag& tag) {
    {
        std::lock_guard lock(state_.LettersLock);
        if (state_.ListPism.empty())
            return;
    }
    core::AcknowledgeMail(state_.options, Sounds);
    // Each message knows the letter it announced; a reminder's message opens nothing.
    if (tag.kind != core::kAlertLetter)
        return;
    OtkrPochtu(tag.UrlVhod, tag.Domain);
    ZvukKlik();
}

void TAAForm1::AdvAlertWindow1Close() {
    core::AcknowledgeAll(state_.options, Sounds);
    AlertSobAktiv = false;
    TrayIcon->setToolTip(QString());
}

void TAAForm1::AdvAlertWindow1DeleteMessage(int index) {
    const core::AlertDeleteOutcome outcome = core::AlertMessageDeleted(state_.ListAlert, index);
    AlertSobAktiv = outcome.AlertSobAktiv;
    if (outcome.clearTrayHint)
        TrayIcon->setToolTip(QString());
}

void TAAForm1::PokazSoobClick() {
    if (!environment_.notifications)
        AdvAlertWindow1->Show();
    else if (AdvAlertWindow1->ActiveMessage() > 0)
        NotifyAlertMessage(AdvAlertWindow1->ActiveMessage() - 1);
    ZvukKlik();
}

void TAAForm1::Clear_SoobClick() {
    AdvAlertWindow1->Clear();
    ZvukKlik();
}

// ---- Sounds ----

void TAAForm1::IgratZvuk(bool standard, const std::u16string& setting) {
    core::IgratZvuk(standard, setting, state_.PapkaProg, environment_.soundOutput);
}

void TAAForm1::Check_IspZvukClick() {
    const core::SoundControlsEnabled enabled =
        core::SoundControls(Check_IspZvuk->isChecked(), Check_IspZvukN->isChecked());
    Edit_FZvuk->setEnabled(enabled.Edit_FZvuk);
    Button_FZvuk->setEnabled(enabled.Button_FZvuk);
}

void TAAForm1::Check_IspZvukNClick() {
    const core::SoundControlsEnabled enabled =
        core::SoundControls(Check_IspZvuk->isChecked(), Check_IspZvukN->isChecked());
    Edit_FZvukN->setEnabled(enabled.Edit_FZvukN);
    Button_FZvukN->setEnabled(enabled.Button_FZvukN);
}

void TAAForm1::Button_FZvukClick() {
    Edit_FZvuk->setText(VyborZvuka(Edit_FZvuk->text(), Q(state_.PapkaProg), state_.options,
                                   ChooseSound ? ChooseSound : SoundDialogChooser(this, Texts())));
}

void TAAForm1::Button_FZvukNClick() {
    Edit_FZvukN->setText(VyborZvuka(Edit_FZvukN->text(), Q(state_.PapkaProg), state_.options,
                                    ChooseSound ? ChooseSound : SoundDialogChooser(this, Texts())));
}

} // namespace qm::ui
