// The reminders tab: the event editor and its list, the once-a-second reminder tick and the
// list of reminders that fired.
#include "notifier/core/alert_rules.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/sound_worker.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/button_images.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/reminder_models.h"
#include "notifier/ui/row_selection.h"
#include "notifier/ui/tray_images.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <algorithm>

namespace qm::ui {
namespace {

constexpr int kRemindersPage = 1;
constexpr int kLineDeleteEventQuestion = 72;

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

std::u16string ShortDate(std::int32_t day) {
    return ShortDateText(day).toStdU16String();
}

std::u16string LongTime(core::DateTime time) {
    return LongTimeText(time).toStdU16String();
}

// Runs `act` on a double click of a line edit (a line edit has no signal for it).
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> act)
        : QObject(parent), act_(std::move(act)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            act_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> act_;
};

QPushButton* EditorButton(const char* name, const QIcon& icon, const QString& hint) {
    auto* button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setFixedWidth(34);
    return button;
}

} // namespace

void TAAForm1::BuildEventEditor(QBoxLayout* layout) {
    Label_Sob = new QLabel(QStringLiteral("Событие"));
    Label_Sob->setObjectName(QStringLiteral("Label_Sob"));
    Edit_Sob = new QLineEdit;
    Edit_Sob->setObjectName(QStringLiteral("Edit_Sob"));
    Label_TimeSob = new QLabel(QStringLiteral("Время"));
    Label_TimeSob->setObjectName(QStringLiteral("Label_TimeSob"));
    Time_Sob = new QLineEdit;
    Time_Sob->setObjectName(QStringLiteral("Time_Sob"));
    // Five places "hh:mm"; blanks show as spaces and become zeros when the field is read.
    Time_Sob->setInputMask(QStringLiteral("00:00; "));
    Time_Sob->setFixedWidth(60);
    Label_DateSob = new QLabel(QStringLiteral("Дата"));
    Label_DateSob->setObjectName(QStringLiteral("Label_DateSob"));
    Date_Sob = new QLineEdit;
    Date_Sob->setObjectName(QStringLiteral("Date_Sob"));
    Date_Sob->setInputMask(ShortDateMask());
    Date_Sob->setFixedWidth(95);
    Date_SobCalendar = new QToolButton;
    Date_SobCalendar->setObjectName(QStringLiteral("Date_SobCalendar"));
    Date_SobCalendar->setArrowType(Qt::DownArrow);
    Date_SobCalendar->setPopupMode(QToolButton::InstantPopup);
    Label_ILI = new QLabel(QStringLiteral("ИЛИ"));
    Label_ILI->setObjectName(QStringLiteral("Label_ILI"));

    // The drop-down calendar: weeks from Monday, today not marked.
    auto* menu = new QMenu(Date_SobCalendar);
    auto* calendar = new QCalendarWidget(menu);
    calendar->setObjectName(QStringLiteral("Date_SobCalendarView"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    auto* calendarAction = new QWidgetAction(menu);
    calendarAction->setDefaultWidget(calendar);
    menu->addAction(calendarAction);
    Date_SobCalendar->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, calendar, [this, calendar] {
        if (const auto day = ParseShortDate(Date_Sob->text()))
            calendar->setSelectedDate(DateOfDay(*day));
    });
    connect(calendar, &QCalendarWidget::clicked, this, [this, menu](QDate date) {
        Date_Sob->setText(date.toString(ShortDateFormat()));
        menu->close();
    });

    static const char* const kWeekdayNames[] = {"",          "Check_Pn", "Check_Vt", "Check_Sr",
                                                "Check_Cht", "Check_Pt", "Check_Sb", "Check_Vs"};
    static const char16_t* const kWeekdayCaptions[] = {u"",   u"Пн", u"Вт", u"Ср",
                                                       u"Чт", u"Пт", u"Сб", u"Вс"};
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(4);
    for (std::size_t d = 1; d <= 7; ++d) {
        Check_Dni[d] = new QCheckBox(QString::fromUtf16(kWeekdayCaptions[d]));
        Check_Dni[d]->setObjectName(QLatin1String(kWeekdayNames[d]));
        weekdays->addWidget(Check_Dni[d]);
    }
    weekdays->addStretch(1);

    Button_DobavSob =
        EditorButton("Button_DobavSob", AddButtonImage(), QStringLiteral(" Добавить "));
    Button_RedaktSob =
        EditorButton("Button_RedaktSob", EditButtonImage(), QStringLiteral(" Редактировать "));
    Button_UdalSob =
        EditorButton("Button_UdalSob", DeleteButtonImage(), QStringLiteral(" Удалить "));

    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    editor->addWidget(Label_Sob, 0, 0);
    editor->addWidget(Edit_Sob, 0, 1, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(Button_DobavSob);
    buttons->addWidget(Button_RedaktSob);
    buttons->addWidget(Button_UdalSob);
    editor->addLayout(buttons, 0, 6);
    editor->addWidget(Label_TimeSob, 1, 0);
    editor->addWidget(Time_Sob, 1, 1);
    editor->addWidget(Label_DateSob, 1, 2, Qt::AlignRight);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(0);
    dateRow->addWidget(Date_Sob);
    dateRow->addWidget(Date_SobCalendar);
    editor->addLayout(dateRow, 1, 3);
    editor->addWidget(Label_ILI, 1, 4);
    editor->addLayout(weekdays, 2, 0, 1, 7);
    editor->setColumnStretch(5, 1);
    layout->addLayout(editor);

    NormaliseTimeSob(); // the field starts as 00:00
}

void TAAForm1::ConnectReminders() {
    eventsModel_ = new EventsModel(state_, Memo1, this);
    ListView_Sob->setModel(eventsModel_);
    ListView_Sob->setAlternatingRowColors(false); // the row colours tell near and past events
    ListView_Sob->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Sob->header()->setSectionsClickable(true);
    // The date and the remaining time are as wide as their texts ("дней" is the widest plural
    // word of the built-in tables); the names take what is left, with or without a scroll bar
    // beside the list, so the remaining time always stays in view, whole.
    const int timeDate =
        DateColumnWidth(*ListView_Sob, QStringLiteral("00:00  ") + ShortDateText(46371), 110);
    const int ostal = DateColumnWidth(*ListView_Sob, QStringLiteral("365 дней 23:59"), 90);
    QHeaderView* sobHeader = ListView_Sob->header();
    sobHeader->setStretchLastSection(false);
    sobHeader->setSectionResizeMode(EventsModel::Name, QHeaderView::Stretch);
    ListView_Sob->setColumnWidth(EventsModel::TimeDate, timeDate);
    ListView_Sob->setColumnWidth(EventsModel::Ostal, ostal);

    firedModel_ = new FiredModel(state_, this);
    ListView_Sobty->setModel(firedModel_);
    ListView_Sobty->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Sobty->setColumnWidth(FiredModel::DateTime,
                                   DateColumnWidth(*ListView_Sobty, TextDataVrem(46371.5), 125));
    // The name fills what the date leaves (the last column stretches).
    ListView_Sobty->setColumnWidth(FiredModel::Name, 50);

    connect(Button_DobavSob, &QPushButton::clicked, this, &TAAForm1::Button_DobavSobClick);
    connect(Button_RedaktSob, &QPushButton::clicked, this, &TAAForm1::Button_RedaktSobClick);
    connect(Button_UdalSob, &QPushButton::clicked, this, &TAAForm1::Button_UdalSobClick);
    connect(ListView_Sob, &QAbstractItemView::clicked, this, &TAAForm1::ListView_SobClick);
    connect(ListView_Sob->header(), &QHeaderView::sectionClicked, this,
            &TAAForm1::ListView_SobColumnClick);
    Time_Sob->installEventFilter(new DoubleClickFilter(Time_Sob, [this] { Time_SobDblClick(); }));
    Date_Sob->installEventFilter(new DoubleClickFilter(Date_Sob, [this] { Date_SobDblClick(); }));
}

void TAAForm1::ZapolnOknoSob() {
    eventsModel_->SetRowCount();
    ObnovOstal();
}

core::DateTime TAAForm1::Now() const {
    return Clock ? Clock() : NowLocal();
}

void TAAForm1::ObnovOstal() {
    core::ObnovOstal(state_.ListSob, Now());
    eventsModel_->Repaint();
}

// ---- The editor ----

void TAAForm1::NormaliseTimeSob() {
    Time_Sob->setText(Q(core::NormaliseTimeField(Time_Sob->displayText().toStdU16String())));
}

core::EventEditor TAAForm1::ReadEventEditor() {
    NormaliseTimeSob();
    core::EventEditor editor;
    editor.name = Edit_Sob->text().toStdU16String();
    editor.timeText = Time_Sob->displayText().toStdU16String();
    editor.dateDay = ParseShortDate(Date_Sob->text()).value_or(0);
    for (std::size_t d = 1; d <= 7; ++d)
        editor.weekdays[d] = Check_Dni[d]->isChecked();
    return editor;
}

bool TAAForm1::ProverkaSob(std::optional<std::size_t> editIndex) {
    const core::EventCheck check =
        core::ProverkaSob(ReadEventEditor(), state_.ListSob, editIndex, Memo1);
    if (!check.ok && !check.message.empty())
        Soob(Q(check.message), true);
    return check.ok;
}

void TAAForm1::ZapolnSob(core::AListSob& e) {
    core::ZapolnSob(e, ReadEventEditor());
    ObnovOstal();
    ZvukKlik();
}

std::optional<std::size_t> TAAForm1::SelectedEventRow() const {
    const QModelIndexList rows = ListView_Sob->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.ListSob.size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

void TAAForm1::Button_DobavSobClick() {
    if (!ProverkaSob(std::nullopt))
        return;
    auto e = std::make_unique<core::AListSob>();
    core::AListSob& added = *e;
    state_.ListSob.push_back(std::move(e));
    ZapolnSob(added); // BilSoob stays false: a new event has not been announced
    eventsModel_->SetRowCount();
    SelectRow(ListView_Sob, static_cast<std::ptrdiff_t>(state_.ListSob.size()) - 1,
              Check_ProvVseSrazu, state_.ListEm.size());
}

void TAAForm1::Button_RedaktSobClick() {
    const auto row = SelectedEventRow();
    if (!row || !ProverkaSob(*row))
        return;
    ZapolnSob(*state_.ListSob[*row]); // the announced flag stays as it was
    SelectRow(ListView_Sob, static_cast<std::ptrdiff_t>(*row), Check_ProvVseSrazu,
              state_.ListEm.size());
}

void TAAForm1::Button_UdalSobClick() {
    const auto row = SelectedEventRow();
    if (!row)
        return;
    const QString question = StrokaYazika(kLineDeleteEventQuestion) + QStringLiteral(": ") +
                             Edit_Sob->text() + QStringLiteral(" ?");
    if (!Vopros(question, true))
        return;
    // The question may have waited through reminder ticks that removed events.
    if (*row >= state_.ListSob.size())
        return;
    state_.ListSob.erase(state_.ListSob.begin() + static_cast<std::ptrdiff_t>(*row));
    eventsModel_->SetRowCount();
    SelectRow(ListView_Sob, static_cast<std::ptrdiff_t>(*row), Check_ProvVseSrazu,
              state_.ListEm.size());
    ZvukKlik();
}

void TAAForm1::ListView_SobClick() {
    const auto row = SelectedEventRow();
    if (!row)
        return;
    const core::AListSob& e = *state_.ListSob[*row];
    Edit_Sob->setText(Q(e.Name));
    Time_Sob->setText(Q(core::HoursMinutes(e.Time)));
    NormaliseTimeSob();
    for (std::size_t d = 1; d <= 7; ++d)
        Check_Dni[d]->setChecked(e.DnNedel[d]);
    Date_Sob->setText(core::IsDated(e) ? ShortDateText(e.Date) : QString());
}

void TAAForm1::ListView_SobColumnClick(int column) {
    if (!eventsModel_->ColumnClick(column))
        return;
    const core::SobSort& sort = eventsModel_->SortState();
    QHeaderView* header = ListView_Sob->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    ZvukKlik();
}

void TAAForm1::Time_SobDblClick() {
    Time_Sob->setText(Q(core::HoursMinutes(Now())));
}

void TAAForm1::Date_SobDblClick() {
    Date_Sob->setText(ShortDateText(core::DayNumber(Now())));
}

// ---- The tick ----

void TAAForm1::TimerSobtiyTimer() {
    const core::DateTime now = Now();
    const core::TickOutcome outcome = core::SchedulerTick(state_.ListSob, state_.options, now);
    if (!outcome.removed.empty()) {
        eventsModel_->SetRowCount();
        // Nothing is said when the file cannot be written; the next removal tries again.
        SaveState(false);
    } else if (PageControl->currentIndex() == kRemindersPage) {
        eventsModel_->Repaint();
    }
    for (const core::Firing& firing : outcome.fired)
        FireReminder(firing, outcome.weekday, now);
}

void TAAForm1::FireReminder(const core::Firing& firing, int weekday, core::DateTime now) {
    // The window is on screen: its taskbar button draws the eye.
    if (!TrayIcon->isVisible())
        QApplication::alert(this, 500);

    const std::u16string text = core::FiringAlertText(firing, weekday, Memo1, ShortDate, LongTime);
    AlertTag tag;
    tag.kind = core::kAlertReminder;
    AnnounceAlert(Q(text), std::move(tag));

    core::AListSobty entry;
    entry.DT = now;
    entry.Name = core::FiredEntryName(firing, Memo1);
    firedModel_->Append(std::move(entry));
    SelectRow(ListView_Sobty, static_cast<std::ptrdiff_t>(state_.ListSobty.size()) - 1,
              Check_ProvVseSrazu, state_.ListEm.size());

    ShowTrayImage(0);
    TrayIcon->setToolTip(Q(firing.Name));

    AlertSobAktiv = true;
    IgratZvukN();
    core::ReminderSoundPlayed(Sounds);
    if (AlertSobAktiv)
        Timer_MorgIcon->start(); // blinks the alarm clock and repeats the sound from there
    VisotaOkna();
}

void TAAForm1::IgratZvukN() {
    const core::SoundChoice choice = core::ReminderSound(state_.options);
    if (PlaySound)
        PlaySound(choice);
    else
        IgratZvuk(choice.standard, choice.file);
}

} // namespace qm::ui
