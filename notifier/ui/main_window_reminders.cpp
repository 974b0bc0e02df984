// The reminders tab: the event editor and its list, the once-a-second reminder tick and the
// list of reminders that fired.
#include "notifier/core/alert_rules.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/sound_worker.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/button_images.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/list_look.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/reminder_models.h"
#include "notifier/ui/row_selection.h"
#include "notifier/ui/tray_images.h"
#include "platform/utf16_qstring.h"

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

// Serves both lists: it is the lower width limit of the event name column and of the fired
// reminder name column, and also the fired name column's starting width before that last section
// stretches.
constexpr int kNameColumnMinimum = 50; // an event name column, however narrow the list
// Passed to languageLine to fetch the question deleteEvent asks; deleteEvent appends ": ", the
// name field's text and " ?".
constexpr int kLineDeleteEventQuestion = 72;

// Turns the Qt date text into a std::u16string, so core::firingAlertText can format dates without
// Qt; fireReminder passes it in as a function.
std::u16string shortDate(core::LocalDay day) {
    return shortDateText(day).toStdU16String();
}

// The time counterpart of shortDate, handed to core::firingAlertText in the same way.
std::u16string longTime(core::TimeOfDay time) {
    return longTimeText(time).toStdU16String();
}

// Runs `act` on a double click of a line edit (a line edit has no signal for it).
class DoubleClickFilter : public QObject {
public:
    // connectReminders parents each filter to the line edit it watches, so the filter is deleted
    // with that edit.
    DoubleClickFilter(QObject* parent, std::function<void()> act)
        : QObject(parent), act_(std::move(act)) {}

protected:
    // The double click is consumed (true is returned), so the line edit never handles it itself;
    // every other event goes on to the base class unchanged.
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

// The button has no parent here; adding it to the buttons row in buildEventEditor gives it one.
// The 20×20 icon on a fixed 34-pixel width keeps the three editor buttons equal and narrow.
QPushButton* editorButton(const char* name, const QIcon& icon, const QString& hint) {
    auto* button = new QPushButton;
    button->setObjectName(QLatin1String(name));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setFixedWidth(34);
    return button;
}

} // namespace

// connectReminders connects signals of the widgets created here (the buttons, the time and date
// fields), so it relies on this having run first.
void MainWindow::buildEventEditor(QBoxLayout* layout) {
    eventNameLabel = new QLabel(QStringLiteral("Событие"));
    eventNameLabel->setObjectName(QStringLiteral("eventNameLabel"));
    eventNameEdit = new QLineEdit;
    eventNameEdit->setObjectName(QStringLiteral("eventNameEdit"));
    eventTimeLabel = new QLabel(QStringLiteral("Время"));
    eventTimeLabel->setObjectName(QStringLiteral("eventTimeLabel"));
    eventTimeEdit = new QLineEdit;
    eventTimeEdit->setObjectName(QStringLiteral("eventTimeEdit"));
    // Five places "hh:mm"; blanks show as spaces and become zeros when the field is read.
    eventTimeEdit->setInputMask(QStringLiteral("00:00; "));
    eventTimeEdit->setFixedWidth(60);
    eventDateLabel = new QLabel(QStringLiteral("Дата"));
    eventDateLabel->setObjectName(QStringLiteral("eventDateLabel"));
    eventDateEdit = new QLineEdit;
    eventDateEdit->setObjectName(QStringLiteral("eventDateEdit"));
    // The mask matches shortDateFormat, which the calendar writes with, and parseShortDate, which
    // readEventEditor and the calendar's opening read the field with.
    eventDateEdit->setInputMask(shortDateMask());
    eventDateEdit->setFixedWidth(95);
    eventDateCalendarButton = new QToolButton;
    eventDateCalendarButton->setObjectName(QStringLiteral("eventDateCalendarButton"));
    eventDateCalendarButton->setArrowType(Qt::DownArrow);
    eventDateCalendarButton->setPopupMode(QToolButton::InstantPopup);
    orLabel = new QLabel(QStringLiteral("ИЛИ"));
    orLabel->setObjectName(QStringLiteral("orLabel"));

    // The drop-down calendar: weeks from Monday, today not marked.
    auto* menu = new QMenu(eventDateCalendarButton);
    // The calendar sits in the menu through a QWidgetAction, so the tool button's instant popup
    // shows the calendar itself rather than a list of actions.
    auto* calendar = new QCalendarWidget(menu);
    calendar->setObjectName(QStringLiteral("Date_SobCalendarView"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    auto* calendarAction = new QWidgetAction(menu);
    calendarAction->setDefaultWidget(calendar);
    menu->addAction(calendarAction);
    eventDateCalendarButton->setMenu(menu);
    // Each time the menu opens, the calendar jumps to the field's date if the field parses;
    // otherwise it keeps whatever date it last had selected.
    connect(menu, &QMenu::aboutToShow, calendar, [this, calendar] {
        if (const auto day = parseShortDate(eventDateEdit->text()))
            calendar->setSelectedDate(dateOfDay(*day));
    });
    // A click writes the date in the field's own format, so the mask accepts it, then closes the
    // menu.
    connect(calendar, &QCalendarWidget::clicked, this, [this, menu](QDate date) {
        eventDateEdit->setText(date.toString(shortDateFormat()));
        menu->close();
    });

    // Slot 0 is empty so that index d lines up with weekdayCheckBoxes[d], editor.weekdays[d] and
    // an event's weekdays[d], all read and written for d from 1 to 7 only.
    static const char* const kWeekdayNames[] = {"",          "Check_Pn", "Check_Vt", "Check_Sr",
                                                "Check_Cht", "Check_Pt", "Check_Sb", "Check_Vs"};
    static const char16_t* const kWeekdayCaptions[] = {u"",   u"Пн", u"Вт", u"Ср",
                                                       u"Чт", u"Пт", u"Сб", u"Вс"};
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(4);
    for (std::size_t d = 1; d <= 7; ++d) {
        weekdayCheckBoxes[d] = new QCheckBox(QString::fromUtf16(kWeekdayCaptions[d]));
        weekdayCheckBoxes[d]->setObjectName(QLatin1String(kWeekdayNames[d]));
        weekdays->addWidget(weekdayCheckBoxes[d]);
    }
    weekdays->addStretch(1);

    addEventButton = editorButton("addEventButton", addButtonImage(), QStringLiteral(" Добавить "));
    updateEventButton =
        editorButton("updateEventButton", editButtonImage(), QStringLiteral(" Редактировать "));
    deleteEventButton =
        editorButton("deleteEventButton", deleteButtonImage(), QStringLiteral(" Удалить "));

    // Row 0 holds the name across columns 1–5 with the buttons in column 6; row 1 holds the time,
    // the date with its calendar button, and the "or" label; row 2 holds the weekday boxes across
    // all seven columns. Only column 5 stretches.
    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    editor->addWidget(eventNameLabel, 0, 0);
    editor->addWidget(eventNameEdit, 0, 1, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(addEventButton);
    buttons->addWidget(updateEventButton);
    buttons->addWidget(deleteEventButton);
    editor->addLayout(buttons, 0, 6);
    editor->addWidget(eventTimeLabel, 1, 0);
    editor->addWidget(eventTimeEdit, 1, 1);
    editor->addWidget(eventDateLabel, 1, 2, Qt::AlignRight);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(0);
    dateRow->addWidget(eventDateEdit);
    dateRow->addWidget(eventDateCalendarButton);
    editor->addLayout(dateRow, 1, 3);
    editor->addWidget(orLabel, 1, 4);
    editor->addLayout(weekdays, 2, 0, 1, 7);
    editor->setColumnStretch(5, 1);
    layout->addLayout(editor);

    normalizeEventTime(); // the field starts as 00:00
}

// Builds the events and fired models over state_, sets the widths and limits of both lists, and
// wires the editor's buttons, the list clicks and the double-click shortcuts.
void MainWindow::connectReminders() {
    eventsModel_ = new EventsModel(state_, languageTable_, this);
    eventsView->setModel(eventsModel_);
    eventsView->setAlternatingRowColors(false); // the row colours tell near and past events
    eventsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    eventsView->header()->setSectionsClickable(true);
    // The date and the remaining time are as wide as their texts ("дней" is the widest plural
    // word of the built-in tables); the names take what is left, with or without a scroll bar
    // beside the list, so the remaining time always stays in view, whole.
    const int timeDate = dateColumnWidth(
        *eventsView, QStringLiteral("00:00  ") + shortDateText(core::dayOf(kSampleDateTime)), 110);
    const int remaining = dateColumnWidth(*eventsView, QStringLiteral("365 дней 23:59"), 90);
    QHeaderView* eventsHeader = eventsView->header();
    eventsHeader->setStretchLastSection(false);
    eventsHeader->setSectionResizeMode(EventsModel::Name, QHeaderView::Stretch);
    // The last section does not stretch here, because the last column is the remaining time; the
    // two outer columns get fixed widths and the name column, set to Stretch, takes the rest.
    eventsView->setColumnWidth(EventsModel::TimeDate, timeDate);
    eventsView->setColumnWidth(EventsModel::Remaining, remaining);
    // Never narrower than their texts, nor so wide that the names have no room left.
    const ColumnLimits eventsLimits[] = {{EventsModel::TimeDate, timeDate, 2 * timeDate},
                                         {EventsModel::Name, kNameColumnMinimum, QWIDGETSIZE_MAX},
                                         {EventsModel::Remaining, remaining, 2 * remaining}};
    // Each column may be dragged between its text width and twice that: with a time-and-date width
    // of 110, between 110 and 220. The name column has only the minimum of 50.
    setListLook(*eventsView, eventsLimits);

    firedModel_ = new FiredModel(state_, this);
    firedView->setModel(firedModel_);
    firedView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int firedDate = dateColumnWidth(*firedView, dateTimeText(kSampleDateTime), 125);
    firedView->setColumnWidth(FiredModel::DateTime, firedDate);
    // The name fills what the date leaves (the last column stretches).
    firedView->setColumnWidth(FiredModel::Name, kNameColumnMinimum);
    const ColumnLimits firedLimits[] = {{FiredModel::DateTime, firedDate, 2 * firedDate},
                                        {FiredModel::Name, kNameColumnMinimum, QWIDGETSIZE_MAX}};
    // The date column is held between its text width and twice that (125 to 250 when the text
    // measures 125); the name column between 50 and no upper limit.
    setListLook(*firedView, firedLimits);

    connect(addEventButton, &QPushButton::clicked, this, &MainWindow::addEvent);
    connect(updateEventButton, &QPushButton::clicked, this, &MainWindow::updateEvent);
    connect(deleteEventButton, &QPushButton::clicked, this, &MainWindow::deleteEvent);
    // A click on an event copies it into the editor fields, ready for updateEvent or deleteEvent.
    connect(eventsView, &QAbstractItemView::clicked, this, &MainWindow::showSelectedEvent);
    // A header click asks the model to sort; sortEventsByColumn shows the indicator only when the
    // model reports that it sorted.
    connect(eventsView->header(), &QHeaderView::sectionClicked, this,
            &MainWindow::sortEventsByColumn);
    // Double-clicking the time field fills in the current time, and double-clicking the date field
    // fills in today, both taken from currentTime.
    eventTimeEdit->installEventFilter(
        new DoubleClickFilter(eventTimeEdit, [this] { setEventTimeToNow(); }));
    eventDateEdit->installEventFilter(
        new DoubleClickFilter(eventDateEdit, [this] { setEventDateToToday(); }));
}

// Brings the list's row count in line with state_.events, then recomputes and repaints the
// remaining times.
void MainWindow::fillReminderControls() {
    eventsModel_->setRowCount();
    updateRemaining();
}

// When the clock callback is set, it replaces the local time for every reminder computation here:
// the remaining times, the double-click shortcuts and the tick.
core::LocalTime MainWindow::currentTime() const {
    return clock ? clock() : nowLocal();
}

// core::updateRemaining recomputes every event's remaining time from one "now"; the repaint then
// shows those values without changing the row count.
void MainWindow::updateRemaining() {
    core::updateRemaining(state_.events, currentTime());
    eventsModel_->repaint();
}

// ---- The editor ----

void MainWindow::normalizeEventTime() {
    // Reads displayText, where the mask's blanks still show as spaces, and writes back the
    // normalised form.
    eventTimeEdit->setText(
        toQString(core::normaliseTimeField(eventTimeEdit->displayText().toStdU16String())));
}

// Normalises the time field first, so timeText already holds the form that fillEvent and
// validation expect. The date is empty whenever the field does not parse, for example when it is
// left blank.
core::EventEditor MainWindow::readEventEditor() {
    normalizeEventTime();
    core::EventEditor editor;
    editor.name = eventNameEdit->text().toStdU16String();
    editor.timeText = eventTimeEdit->displayText().toStdU16String();
    editor.date = parseShortDate(eventDateEdit->text());
    for (std::size_t d = 1; d <= 7; ++d)
        editor.weekdays[d] = weekdayCheckBoxes[d]->isChecked();
    return editor;
}

// editIndex is empty when adding and holds the selected row when updating; both go to
// core::validateEvent along with every event. A failing check that carries no message fails
// without a word.
bool MainWindow::validateEvent(std::optional<std::size_t> editIndex) {
    const core::EventCheck check =
        core::validateEvent(readEventEditor(), state_.events, editIndex, languageTable_);
    if (!check.ok && !check.message.empty())
        showMessage(toQString(check.message), true);
    return check.ok;
}

// Reads the editor again, then recomputes the remaining times of all events, the changed one
// included.
void MainWindow::fillEvent(core::ReminderEvent& e) {
    core::fillEvent(e, readEventEditor());
    updateRemaining();
    playClickSound();
}

// Uses the first selected row, and returns nothing when no row is selected or the row lies beyond
// state_.events.
std::optional<std::size_t> MainWindow::selectedEventRow() const {
    const QModelIndexList rows = eventsView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.events.size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

// Validation runs before anything is allocated. The event is pushed before fillEvent runs, so the
// updateRemaining inside fillEvent already covers it. The row count is updated before the new last
// row is selected.
void MainWindow::addEvent() {
    if (!validateEvent(std::nullopt))
        return;
    auto e = std::make_unique<core::ReminderEvent>();
    core::ReminderEvent& added = *e;
    state_.events.push_back(std::move(e));
    fillEvent(added); // announced stays false: a new event has not been announced
    eventsModel_->setRowCount();
    selectRow(eventsView, static_cast<std::ptrdiff_t>(state_.events.size()) - 1,
              checkAllAtOnceCheckBox, state_.accounts.size());
}

// The row count stays the same, so only the fields are refilled and the same row is selected
// again.
void MainWindow::updateEvent() {
    const auto row = selectedEventRow();
    if (!row || !validateEvent(*row))
        return;
    fillEvent(*state_.events[*row]); // the announced flag stays as it was
    selectRow(eventsView, static_cast<std::ptrdiff_t>(*row), checkAllAtOnceCheckBox,
              state_.accounts.size());
}

void MainWindow::deleteEvent() {
    const auto row = selectedEventRow();
    if (!row)
        return;
    // The question names whatever is in the name field, which showSelectedEvent fills when a row
    // is clicked.
    const QString question = languageLine(kLineDeleteEventQuestion) + QStringLiteral(": ") +
                             eventNameEdit->text() + QStringLiteral(" ?");
    if (!askQuestion(question, true))
        return;
    // The question may have waited through reminder ticks that removed events.
    if (*row >= state_.events.size())
        return;
    // After the erase, the same index is selected, which is the event that moved up into its
    // place.
    state_.events.erase(state_.events.begin() + static_cast<std::ptrdiff_t>(*row));
    eventsModel_->setRowCount();
    selectRow(eventsView, static_cast<std::ptrdiff_t>(*row), checkAllAtOnceCheckBox,
              state_.accounts.size());
    playClickSound();
}

// Fills the editor from the selected event. The time is normalised after it is set, and an event
// with no date clears the date field.
void MainWindow::showSelectedEvent() {
    const auto row = selectedEventRow();
    if (!row)
        return;
    const core::ReminderEvent& e = *state_.events[*row];
    eventNameEdit->setText(toQString(e.name));
    eventTimeEdit->setText(toQString(core::hoursMinutes(e.timeOfDay)));
    normalizeEventTime();
    for (std::size_t d = 1; d <= 7; ++d)
        weekdayCheckBoxes[d]->setChecked(e.weekdays[d]);
    eventDateEdit->setText(e.date ? shortDateText(*e.date) : QString());
}

// Returns at once when the model does not sort, leaving the indicator unchanged and playing no
// sound.
void MainWindow::sortEventsByColumn(int column) {
    if (!eventsModel_->sortByColumn(column))
        return;
    const core::EventSort& sort = eventsModel_->sortState();
    QHeaderView* header = eventsView->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    playClickSound();
}

void MainWindow::setEventTimeToNow() {
    eventTimeEdit->setText(toQString(core::hoursMinutes(core::timeOfDayOf(currentTime()))));
}

void MainWindow::setEventDateToToday() {
    eventDateEdit->setText(shortDateText(core::dayOf(currentTime())));
}

// ---- The tick ----

void MainWindow::onReminderTick() {
    // One "now" serves both the scheduler and every firing it reports, so the alert texts and the
    // fired entries agree with the tick.
    const core::LocalTime now = currentTime();
    const core::TickOutcome outcome = core::schedulerTick(state_.events, state_.options, now);
    // Only a removal changes the row count and saves the state; otherwise the remaining times are
    // repainted only while the reminders tab is shown.
    if (!outcome.removed.empty()) {
        eventsModel_->setRowCount();
        // Nothing is said when the file cannot be written; the next removal tries again.
        saveState(false);
    } else if (tabs->currentWidget() == remindersTab) {
        eventsModel_->repaint();
    }
    for (const core::Firing& firing : outcome.fired)
        fireReminder(firing, outcome.weekday, now);
}

void MainWindow::fireReminder(const core::Firing& firing, int weekday, core::LocalTime now) {
    // The window is on screen: its taskbar button draws the eye.
    if (!trayIcon->isVisible())
        QApplication::alert(this, 500);

    // core::firingAlertText builds the text, using shortDate and longTime to format the date and
    // time.
    const std::u16string text =
        core::firingAlertText(firing, weekday, languageTable_, shortDate, longTime);
    // The tag carries only its kind, so onAlertMessageClicked acknowledges the mail for it but
    // opens no web mail.
    AlertTag tag;
    tag.kind = core::kAlertReminder;
    announceAlert(toQString(text), std::move(tag));

    // The entry is stamped with the tick's time. The selection then goes to the newest entry, the
    // last of state_.firedReminders.
    core::FiredReminder entry;
    entry.firedAt = now;
    entry.name = core::firedEntryName(firing, languageTable_);
    firedModel_->append(std::move(entry));
    selectRow(firedView, static_cast<std::ptrdiff_t>(state_.firedReminders.size()) - 1,
              checkAllAtOnceCheckBox, state_.accounts.size());

    // While reminderPending is set, startCheck leaves this tooltip alone; onAlertClosed clears
    // both the tooltip and the flag.
    showTrayImage(core::TrayImage::Idle);
    trayIcon->setToolTip(toQString(firing.name));

    // The flag is set before the sound and the blink timer start, because onBlinkTick passes it to
    // core::blinkImage and core::soundRepeatStep to choose the image and any repeated reminder
    // sound.
    reminderPending = true;
    playReminderSound();
    core::reminderSoundPlayed(soundCounters);
    if (reminderPending)
        blinkTimer->start(); // blinks the alarm clock and repeats the sound from there
    updateWindowHeight();
}

// When the playSound callback is set, it gets the whole choice; otherwise the choice's standard
// flag and file go to playNotificationSound.
void MainWindow::playReminderSound() {
    const core::SoundChoice choice = core::reminderSound(state_.options);
    if (playSound)
        playSound(choice);
    else
        playNotificationSound(choice.standard, choice.file);
}

} // namespace qm::ui
