/*
 * Builds the reminders tab: an event editor (a name, a time, and a date from a drop-down calendar
 * or weekdays), the list of events, the reminder options and the list of reminders that have
 * fired. Add, edit and delete read the fields into a core::EventEditor and let core check it
 * against state_.events. They then change state_.events directly, tell EventsModel the new row
 * count and select a row again. showOptions and takeOptions copy between the controls and
 * state_.options. eventsChanged, repaintEvents, updateRemaining and addFired bring the lists up to
 * date after other changes to the shared state, and applyText puts language-table texts on the
 * controls.
 */
#include "notifier/ui/reminders_page.h"

#include "notifier/core/options.h"
#include "notifier/core/records.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/text.h"
#include "notifier/ui/button_images.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/list_look.h"
#include "notifier/ui/page_widgets.h"
#include "notifier/ui/plain_text.h"
#include "notifier/ui/reminder_models.h"
#include "notifier/ui/row_selection.h"
#include "platform/utf16_qstring.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace qm::ui {
namespace {

// Used as the least width of the name column in both lists and as the starting width of the fired
// list's name column.
constexpr int kNameColumnMinimum = 50; // an event name column, however narrow the list
// The language line that opens the delete question; deleteEvent completes it with a colon, the
// name field's text and a question mark.
constexpr int kLineDeleteEventQuestion = 72;

// Runs `act` on a double click of a line edit (a line edit has no signal for it).
class DoubleClickFilter : public QObject {
public:
    // The filter is a child of the watched edit, so it goes away with it; `act` must stay callable
    // for as long as the edit lives.
    DoubleClickFilter(QObject* parent, std::function<void()> act)
        : QObject(parent), act_(std::move(act)) {}

protected:
    // Returning true keeps the double click from reaching the edit, so the edit's own double-click
    // handling does not run; every other event goes on as usual.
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

} // namespace

// The time source `now` is kept and called whenever remaining times or the now and today shortcuts
// need the clock. The order of the calls matters: the views exist before buildLists gives them
// models, and the models exist before connectControls hooks up the signals that use them.
RemindersPage::RemindersPage(core::SharedState& state, PageHost& host, FileChoosers& choosers,
                             std::function<core::LocalTime()> now)
    : state_(state), host_(host), choosers_(choosers), now_(std::move(now)) {
    setObjectName(QStringLiteral("remindersTab"));

    eventGroup_ = named(new QGroupBox(QStringLiteral("Настройки событий")), "eventGroup");
    eventsView_ = listView("eventsView", {QStringLiteral("Время, Дата"), QStringLiteral("Событие"),
                                          QStringLiteral("Осталось")});
    auto* eventsLayout = new QVBoxLayout(eventGroup_);
    eventsLayout->setContentsMargins(6, 4, 6, 6);
    buildEventEditor(eventsLayout);
    eventsLayout->addWidget(eventsView_);

    warningLeadLabel_ =
        named(new QLabel(QStringLiteral("За сколько минут предупредить")), "warningLeadLabel");
    // The lead time in minutes, from 0 up to core's maximum; showOptions and takeOptions move it
    // to and from the options.
    warningLeadSpin_ = makeSpinBox("warningLeadSpin", 0, core::kMaxWarningMinutes);
    showTodaysPastCheckBox_ =
        named(new QCheckBox(QStringLiteral("Показать сегодняшние события, которые прошли")),
              "showTodaysPastCheckBox");
    removePastCheckBox_ =
        named(new QCheckBox(QStringLiteral("Удалять из списка события, которые прошли")),
              "removePastCheckBox");
    reminderStandardSoundCheckBox_ =
        named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
              "reminderStandardSoundCheckBox");
    reminderSoundFileEdit_ = makeLineEdit("reminderSoundFileEdit", kFileNameLimit);
    chooseReminderSoundButton_ =
        named(new QPushButton(QStringLiteral("Фаил")), "chooseReminderSoundButton");
    repeatReminderSoundCheckBox_ =
        named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
              "repeatReminderSoundCheckBox");
    // At least one repeat; core sets the upper bound.
    reminderSoundRepeatsSpin_ = makeSpinBox("reminderSoundRepeatsSpin", 1, core::kMaxSoundRepeats);
    applyButton_ =
        named(new QPushButton(QStringLiteral("Применить / Сохранить")), "applyRemindersButton");

    firedGroup_ = named(new QGroupBox(QStringLiteral("События")), "firedGroup");
    firedView_ = listView("firedView", {QStringLiteral("Дата, Время"), QStringLiteral("Событие")});
    auto* firedLayout = new QVBoxLayout(firedGroup_);
    firedLayout->setContentsMargins(6, 4, 6, 6);
    firedLayout->addWidget(firedView_);
    // The fired list starts at the full list-group height; fitFired may shrink it later.
    firedGroup_->setFixedHeight(kListsGroupHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    // Stretch factor 1: the event group takes any spare height, and the rows below keep their
    // natural height.
    layout->addWidget(eventGroup_, 1);
    layout->addLayout(makeRow({warningLeadLabel_, warningLeadSpin_}));
    layout->addWidget(showTodaysPastCheckBox_);
    layout->addWidget(removePastCheckBox_);
    layout->addWidget(reminderStandardSoundCheckBox_);
    auto* soundRow = makeRow({reminderSoundFileEdit_, chooseReminderSoundButton_}, false);
    // The file name edit takes the row's width and the button keeps its own size; false keeps
    // makeRow from adding a trailing stretch that would take that space instead.
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(makeRow({repeatReminderSoundCheckBox_, reminderSoundRepeatsSpin_}));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyButton_);
    layout->addLayout(buttons);
    layout->addWidget(firedGroup_);
    buildLists();
    connectControls();
}

// Deleting a model also takes it out of the page's children, so the QObject teardown that follows
// does not delete it a second time.
RemindersPage::~RemindersPage() {
    // The list models read the shared state, which may go before the views do.
    delete eventsModel_;
    delete firedModel_;
}

// Lays the editor out as a grid above the events list. Row 0 holds the name, spanning five
// columns, and the add, edit and delete buttons. Row 1 holds the time, the date with its calendar
// button, and the or label. Row 2 holds the seven weekday boxes across all columns. Column 5
// stretches, so spare width goes to the name field.
void RemindersPage::buildEventEditor(QBoxLayout* layout) {
    eventNameLabel_ = named(new QLabel(QStringLiteral("Событие")), "eventNameLabel");
    eventNameEdit_ = named(new QLineEdit, "eventNameEdit");
    eventTimeLabel_ = named(new QLabel(QStringLiteral("Время")), "eventTimeLabel");
    eventTimeEdit_ = named(new QLineEdit, "eventTimeEdit");
    // Five places "hh:mm"; blanks show as spaces and become zeros when the field is read.
    eventTimeEdit_->setInputMask(QStringLiteral("00:00; "));
    eventTimeEdit_->setFixedWidth(60);
    eventDateLabel_ = named(new QLabel(QStringLiteral("Дата")), "eventDateLabel");
    eventDateEdit_ = named(new QLineEdit, "eventDateEdit");
    // The date field is masked in the short date format, the same one parseShortDate reads and
    // shortDateText writes.
    eventDateEdit_->setInputMask(shortDateMask());
    eventDateEdit_->setFixedWidth(95);
    eventDateCalendarButton_ = named(new QToolButton, "eventDateCalendarButton");
    eventDateCalendarButton_->setArrowType(Qt::DownArrow);
    // InstantPopup opens the menu on any click of the button.
    eventDateCalendarButton_->setPopupMode(QToolButton::InstantPopup);
    orLabel_ = named(new QLabel(QStringLiteral("ИЛИ")), "orLabel");

    // The drop-down calendar: weeks from Monday, today not marked.
    auto* menu = new QMenu(eventDateCalendarButton_);
    auto* calendar = new QCalendarWidget(menu);
    calendar->setObjectName(QStringLiteral("Date_SobCalendarView"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    auto* calendarAction = new QWidgetAction(menu);
    calendarAction->setDefaultWidget(calendar);
    menu->addAction(calendarAction);
    eventDateCalendarButton_->setMenu(menu);
    // Just before the menu opens, the calendar moves to the date typed in the field. A field that
    // does not parse leaves the calendar on whatever it showed last.
    connect(menu, &QMenu::aboutToShow, calendar, [this, calendar] {
        if (const auto day = parseShortDate(eventDateEdit_->text()))
            calendar->setSelectedDate(dateOfDay(*day));
    });
    // A click writes the chosen day back in the short date format and closes the menu, so one
    // click picks the date.
    connect(calendar, &QCalendarWidget::clicked, this, [this, menu](QDate date) {
        eventDateEdit_->setText(date.toString(shortDateFormat()));
        menu->close();
    });

    // Index 0 is empty so that indices 1 to 7 match the weekday indices of editor.weekdays and
    // e.weekdays; applyText maps MondayCheckBox to 1.
    static const char* const kWeekdayNames[] = {"",          "Check_Pn", "Check_Vt", "Check_Sr",
                                                "Check_Cht", "Check_Pt", "Check_Sb", "Check_Vs"};
    static const char16_t* const kWeekdayCaptions[] = {u"",   u"Пн", u"Вт", u"Ср",
                                                       u"Чт", u"Пт", u"Сб", u"Вс"};
    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(4);
    for (std::size_t d = 1; d <= 7; ++d) {
        weekdayCheckBoxes_[d] =
            named(new QCheckBox(QString::fromUtf16(kWeekdayCaptions[d])), kWeekdayNames[d]);
        weekdays->addWidget(weekdayCheckBoxes_[d]);
    }
    weekdays->addStretch(1);

    // These built-in hints stay until applyText replaces them with the language table's texts
    // through setPlainToolTip.
    addEventButton_ = speedButton("addEventButton", addButtonImage(), QStringLiteral(" Добавить "));
    updateEventButton_ =
        speedButton("updateEventButton", editButtonImage(), QStringLiteral(" Редактировать "));
    deleteEventButton_ =
        speedButton("deleteEventButton", deleteButtonImage(), QStringLiteral(" Удалить "));

    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    editor->addWidget(eventNameLabel_, 0, 0);
    editor->addWidget(eventNameEdit_, 0, 1, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(addEventButton_);
    buttons->addWidget(updateEventButton_);
    buttons->addWidget(deleteEventButton_);
    editor->addLayout(buttons, 0, 6);
    editor->addWidget(eventTimeLabel_, 1, 0);
    editor->addWidget(eventTimeEdit_, 1, 1);
    editor->addWidget(eventDateLabel_, 1, 2, Qt::AlignRight);
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(0);
    dateRow->addWidget(eventDateEdit_);
    dateRow->addWidget(eventDateCalendarButton_);
    editor->addLayout(dateRow, 1, 3);
    editor->addWidget(orLabel_, 1, 4);
    editor->addLayout(weekdays, 2, 0, 1, 7);
    editor->setColumnStretch(5, 1);
    layout->addLayout(editor);

    normalizeEventTime(); // the field starts as 00:00
}

// Puts the page's two models on the views in place of their caption-only models and sizes the
// columns. Both models are children of the page, not of the views.
void RemindersPage::buildLists() {
    // The model keeps a reference to the host's language table, so that table must outlive the
    // model.
    eventsModel_ = new EventsModel(state_, host_.languageTable(), this);
    eventsView_->setModel(eventsModel_);
    eventsView_->setAlternatingRowColors(false); // the row colours tell near and past events
    eventsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    eventsView_->header()->setSectionsClickable(true);
    // The date and the remaining time are as wide as their texts ("дней" is the widest plural
    // word of the built-in tables); the names take what is left, with or without a scroll bar
    // beside the list, so the remaining time always stays in view, whole.
    const int timeDate = dateColumnWidth(
        *eventsView_, QStringLiteral("00:00  ") + shortDateText(core::dayOf(kSampleDateTime)), 110);
    const int remaining = dateColumnWidth(*eventsView_, QStringLiteral("365 дней 23:59"), 90);
    QHeaderView* eventsHeader = eventsView_->header();
    // The last column would otherwise stretch. Here the name column stretches instead, so
    // Remaining keeps the width measured for its text.
    eventsHeader->setStretchLastSection(false);
    eventsHeader->setSectionResizeMode(EventsModel::Name, QHeaderView::Stretch);
    eventsView_->setColumnWidth(EventsModel::TimeDate, timeDate);
    eventsView_->setColumnWidth(EventsModel::Remaining, remaining);
    // Never narrower than their texts, nor so wide that the names have no room left.
    const ColumnLimits eventsLimits[] = {{EventsModel::TimeDate, timeDate, 2 * timeDate},
                                         {EventsModel::Name, kNameColumnMinimum, QWIDGETSIZE_MAX},
                                         {EventsModel::Remaining, remaining, 2 * remaining}};
    setListLook(*eventsView_, eventsLimits);

    firedModel_ = new FiredModel(state_, this);
    firedView_->setModel(firedModel_);
    firedView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The fired list's date column is measured on a sample date and time written by dateTimeText.
    const int firedDate = dateColumnWidth(*firedView_, dateTimeText(kSampleDateTime), 125);
    firedView_->setColumnWidth(FiredModel::DateTime, firedDate);
    // The name fills what the date leaves (the last column stretches).
    firedView_->setColumnWidth(FiredModel::Name, kNameColumnMinimum);
    // The same bounds as the events list: the date column between its text width and twice that,
    // and the name column at least kNameColumnMinimum.
    const ColumnLimits firedLimits[] = {{FiredModel::DateTime, firedDate, 2 * firedDate},
                                        {FiredModel::Name, kNameColumnMinimum, QWIDGETSIZE_MAX}};
    setListLook(*firedView_, firedLimits);
}

void RemindersPage::connectControls() {
    // The events list is changed only through the editor above it: in-place editing is off, a
    // click on a row copies that event into the fields, and a click on a header sorts.
    connect(addEventButton_, &QPushButton::clicked, this, &RemindersPage::addEvent);
    connect(updateEventButton_, &QPushButton::clicked, this, &RemindersPage::updateEvent);
    connect(deleteEventButton_, &QPushButton::clicked, this, &RemindersPage::deleteEvent);
    connect(eventsView_, &QAbstractItemView::clicked, this, &RemindersPage::showSelectedEvent);
    connect(eventsView_->header(), &QHeaderView::sectionClicked, this,
            &RemindersPage::sortEventsByColumn);
    // A double click puts the current time or today's date in the field; each filter belongs to
    // its edit.
    eventTimeEdit_->installEventFilter(
        new DoubleClickFilter(eventTimeEdit_, [this] { setEventTimeToNow(); }));
    eventDateEdit_->installEventFilter(
        new DoubleClickFilter(eventDateEdit_, [this] { setEventDateToToday(); }));
    // toggled fires only when the box's state actually changes, including a change made by
    // showOptions, and then updates which file controls can be used.
    connect(reminderStandardSoundCheckBox_, &QCheckBox::toggled, this,
            &RemindersPage::updateSoundControls);
    connect(chooseReminderSoundButton_, &QPushButton::clicked, this,
            &RemindersPage::chooseReminderSound);
    connect(applyButton_, &QPushButton::clicked, this, &RemindersPage::applyClicked);
}

// ---- Options ----

void RemindersPage::showOptions() {
    // Copies state_.options into the controls, then recounts the events and recomputes their
    // remaining times, so a freshly loaded list shows at once.
    const core::Options& o = state_.options;
    warningLeadSpin_->setValue(o.warningLeadMinutes);
    showTodaysPastCheckBox_->setChecked(o.showTodaysPastEvents);
    removePastCheckBox_->setChecked(o.removePastEvents);
    reminderStandardSoundCheckBox_->setChecked(o.reminderStandardSound);
    reminderSoundFileEdit_->setText(toQString(o.reminderSoundFile));
    repeatReminderSoundCheckBox_->setChecked(o.repeatReminderSound);
    reminderSoundRepeatsSpin_->setValue(o.reminderSoundRepeats);
    eventsModel_->setRowCount();
    updateRemaining();
}

void RemindersPage::takeOptions() {
    core::Options& o = state_.options;
    o.warningLeadMinutes = warningLeadSpin_->value();
    o.showTodaysPastEvents = showTodaysPastCheckBox_->isChecked();
    o.removePastEvents = removePastCheckBox_->isChecked();
    o.reminderStandardSound = reminderStandardSoundCheckBox_->isChecked();
    // The sound file name is stored without surrounding spaces; the other fields go in as the
    // controls hold them.
    o.reminderSoundFile = core::trimmed(toU16String(reminderSoundFileEdit_->text()));
    o.repeatReminderSound = repeatReminderSoundCheckBox_->isChecked();
    o.reminderSoundRepeats = reminderSoundRepeatsSpin_->value();
}

void RemindersPage::disableApply() {
    applyButton_->setEnabled(false);
}

void RemindersPage::updateSoundControls() {
    // core::soundControls decides from the standard-sound box which of the two file controls can
    // be used; the first argument is passed as false here.
    const core::SoundControlsEnabled enabled =
        core::soundControls(false, reminderStandardSoundCheckBox_->isChecked());
    reminderSoundFileEdit_->setEnabled(enabled.reminderSoundFile);
    chooseReminderSoundButton_->setEnabled(enabled.chooseReminderSoundButton);
}

void RemindersPage::chooseReminderSound() {
    // A chooser set in choosers_ wins; otherwise a sound dialog on the page's window with the
    // host's texts is used. The current field text and the program folder go in, and whatever
    // comes back replaces the field text.
    reminderSoundFileEdit_->setText(chooseSoundFile(
        reminderSoundFileEdit_->text(), toQString(state_.programFolder), state_.options,
        choosers_.sound ? choosers_.sound : soundDialogChooser(window(), host_.texts())));
}

// ---- The lists ----

void RemindersPage::eventsChanged() {
    // For changes made outside the page, such as removals by the ticker or a load: the model
    // resets to the list's new length.
    eventsModel_->setRowCount();
}

// Redraws the texts and colours without a recount; this fits only while the list length is
// unchanged.
void RemindersPage::repaintEvents() {
    eventsModel_->repaint();
}

void RemindersPage::updateRemaining() {
    // Remaining times are recomputed from now_() for every event before the redraw.
    core::updateRemaining(state_.events, now_());
    eventsModel_->repaint();
}

void RemindersPage::addFired(core::FiredReminder entry) {
    // The entry goes in through the model so the view sees the insert, and then the newest row is
    // selected.
    firedModel_->append(std::move(entry));
    selectRow(firedView_, static_cast<std::ptrdiff_t>(state_.firedReminders.size()) - 1, nullptr,
              state_.accounts.size());
}

void RemindersPage::setFiredShown(bool shown) {
    firedGroup_->setVisible(shown);
}

void RemindersPage::fitFired(int shortfall) {
    // Passes the shortfall on to fitListsGroup, which shrinks the fired group no further than its
    // minimum size hint.
    fitListsGroup(firedGroup_, shortfall);
}

// ---- The editor ----

void RemindersPage::normalizeEventTime() {
    // Reads displayText, where mask blanks show as spaces, and writes back core's normalised time
    // text.
    eventTimeEdit_->setText(
        toQString(core::normaliseTimeField(eventTimeEdit_->displayText().toStdU16String())));
}

// The time is normalised first, so timeText never holds mask blanks. The date is empty when the
// date field does not parse, and only weekday indices 1 to 7 are filled.
core::EventEditor RemindersPage::readEventEditor() {
    normalizeEventTime();
    core::EventEditor editor;
    editor.name = eventNameEdit_->text().toStdU16String();
    editor.timeText = eventTimeEdit_->displayText().toStdU16String();
    editor.date = parseShortDate(eventDateEdit_->text());
    for (std::size_t d = 1; d <= 7; ++d)
        editor.weekdays[d] = weekdayCheckBoxes_[d]->isChecked();
    return editor;
}

// `editIndex` is empty for a new event and holds the selected row for an edit. A failed check
// shows its message as a warning only when core gave one; a failure with no text is silent.
bool RemindersPage::validateEvent(std::optional<std::size_t> editIndex) {
    const core::EventCheck check =
        core::validateEvent(readEventEditor(), state_.events, editIndex, host_.languageTable());
    if (!check.ok && !check.message.empty())
        host_.showMessage(toQString(check.message), true);
    return check.ok;
}

// Core writes the editor into the event. Remaining times are then recomputed for the whole list
// and redrawn, and a click sound plays.
void RemindersPage::fillEvent(core::ReminderEvent& e) {
    core::fillEvent(e, readEventEditor());
    updateRemaining();
    playClickSound();
}

// The first selected row, or nothing when no row is selected or when the row lies past the end of
// state_.events. That can happen while the model still shows a count from before a removal.
std::optional<std::size_t> RemindersPage::selectedEventRow() const {
    const QModelIndexList rows = eventsView_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.events.size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

void RemindersPage::addEvent() {
    if (!validateEvent(std::nullopt))
        return;
    // The event goes into the list before it is filled; `added` still refers to it, because moving
    // the unique_ptr does not move the event itself.
    auto e = std::make_unique<core::ReminderEvent>();
    core::ReminderEvent& added = *e;
    state_.events.push_back(std::move(e));
    fillEvent(added); // announced stays false: a new event has not been announced
    // The list grew by one, so the model is recounted and the new last row is selected.
    eventsModel_->setRowCount();
    selectRow(eventsView_, static_cast<std::ptrdiff_t>(state_.events.size()) - 1, nullptr,
              state_.accounts.size());
}

void RemindersPage::updateEvent() {
    // An edit needs a selected row and an editor that passes the check. The row count does not
    // change, so fillEvent's repaint is enough before the row is selected again.
    const auto row = selectedEventRow();
    if (!row || !validateEvent(*row))
        return;
    fillEvent(*state_.events[*row]); // the announced flag stays as it was
    selectRow(eventsView_, static_cast<std::ptrdiff_t>(*row), nullptr, state_.accounts.size());
}

void RemindersPage::deleteEvent() {
    const auto row = selectedEventRow();
    if (!row)
        return;
    // The question quotes the name field, not the stored event's name. With line text T and field
    // text Meeting it reads "T: Meeting ?".
    const QString question = host_.languageLine(kLineDeleteEventQuestion) + QStringLiteral(": ") +
                             eventNameEdit_->text() + QStringLiteral(" ?");
    if (!host_.askQuestion(question, true))
        return;
    // The question may have waited through reminder ticks that removed events.
    if (*row >= state_.events.size())
        return;
    // After the erase the same row index is selected again; it now holds the event that followed
    // the deleted one, when there is one.
    state_.events.erase(state_.events.begin() + static_cast<std::ptrdiff_t>(*row));
    eventsModel_->setRowCount();
    selectRow(eventsView_, static_cast<std::ptrdiff_t>(*row), nullptr, state_.accounts.size());
    playClickSound();
}

void RemindersPage::showSelectedEvent() {
    const auto row = selectedEventRow();
    if (!row)
        return;
    // Fills the editor from the selected event. The time goes through hoursMinutes and is
    // normalised like typed input, and an event without a date clears the date field.
    const core::ReminderEvent& e = *state_.events[*row];
    eventNameEdit_->setText(toQString(e.name));
    eventTimeEdit_->setText(toQString(core::hoursMinutes(e.timeOfDay)));
    normalizeEventTime();
    for (std::size_t d = 1; d <= 7; ++d)
        weekdayCheckBoxes_[d]->setChecked(e.weekdays[d]);
    eventDateEdit_->setText(e.date ? shortDateText(*e.date) : QString());
}

void RemindersPage::sortEventsByColumn(int column) {
    // Nothing more happens when core did not sort; otherwise the header's indicator shows the
    // column and direction that core recorded.
    if (!eventsModel_->sortByColumn(column))
        return;
    const core::EventSort& sort = eventsModel_->sortState();
    QHeaderView* header = eventsView_->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    playClickSound();
}

void RemindersPage::setEventTimeToNow() {
    // The time field gets core's hoursMinutes text for the time of day of now_().
    eventTimeEdit_->setText(toQString(core::hoursMinutes(core::timeOfDayOf(now_()))));
}

void RemindersPage::setEventDateToToday() {
    eventDateEdit_->setText(shortDateText(core::dayOf(now_())));
}

// ---- Texts ----

void RemindersPage::applyText(core::LanguageUse use, const QString& text) {
    using enum core::LanguageUse;
    // Puts one language-table text on the control it belongs to; uses this page has no control for
    // fall to default and are ignored. Labels and tool tips go through the plain-text helpers, so
    // texts that look like HTML show as written.
    switch (use) {
    case HintAdd:
        setPlainToolTip(addEventButton_, text);
        break;
    case HintEdit:
        setPlainToolTip(updateEventButton_, text);
        break;
    case HintDelete:
        setPlainToolTip(deleteEventButton_, text);
        break;
    case ButtonFile:
        chooseReminderSoundButton_->setText(text);
        break;
    case StandardSoundCheckBox:
        reminderStandardSoundCheckBox_->setText(text);
        break;
    case RepeatSoundCheckBox:
        repeatReminderSoundCheckBox_->setText(text);
        break;
    case ApplyButton:
        applyButton_->setText(text);
        break;
    case ColumnDateTime:
        // Column 0 of the fired list is its date and time column.
        setColumnCaption(firedView_, 0, text);
        break;
    case EventGroup:
        eventGroup_->setTitle(text);
        break;
    case EventWhenColumn:
        setColumnCaption(eventsView_, 0, text);
        break;
    case EventNameLabel:
        setPlainLabelText(eventNameLabel_, text);
        // The event-name text also captions the name column of both lists.
        setColumnCaption(eventsView_, 1, text);
        setColumnCaption(firedView_, 1, text);
        break;
    case RemainingColumn:
        setColumnCaption(eventsView_, 2, text);
        break;
    case EventTimeLabel:
        setPlainLabelText(eventTimeLabel_, text);
        break;
    case EventDateLabel:
        setPlainLabelText(eventDateLabel_, text);
        break;
    case MondayCheckBox:
    case TuesdayCheckBox:
    case WednesdayCheckBox:
    case ThursdayCheckBox:
    case FridayCheckBox:
    case SaturdayCheckBox:
    case SundayCheckBox:
        // The seven weekday uses map to boxes 1 to 7 by their offset from MondayCheckBox, so they
        // must be consecutive in Monday-to-Sunday order: MondayCheckBox gives 1 and SundayCheckBox
        // gives 7.
        weekdayCheckBoxes_[static_cast<std::size_t>(use) -
                           static_cast<std::size_t>(MondayCheckBox) + 1]
            ->setText(text);
        break;
    case WarningLeadLabel:
        setPlainLabelText(warningLeadLabel_, text);
        break;
    case ShowTodaysPastCheckBox:
        showTodaysPastCheckBox_->setText(text);
        break;
    case RemovePastCheckBox:
        removePastCheckBox_->setText(text);
        break;
    case OrLabel:
        setPlainLabelText(orLabel_, text);
        break;
    case FiredGroup:
        firedGroup_->setTitle(text);
        break;
    default:
        break;
    }
}

} // namespace qm::ui
