/*
 * Drives the reminders page of the main window through its widgets and page methods: adding,
 * refusing, editing, deleting and sorting events, then what each reminder tick does to the fired
 * list, alert window, tray and sounds. The Reminders fixture starts a window, stops its reminder
 * timer and replaces both the ticker's clock and the window's sound player. Each test therefore
 * sets the current instant itself with tickAt and reads every requested sound from a vector.
 * Results are read from the shared state, the models behind the events and fired views, the alert
 * window and the tray. One test restarts from the same fixture to see what an apply saved. Events
 * must be typed and added before the ticks that should see them, and a tick sees only the instant
 * last set.
 */
#include "gui_support.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/reminder_events.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/list_look.h"
#include "notifier/ui/reminder_models.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

// 9 December 2025, a Tuesday.
constexpr core::LocalDay kTuesday{std::chrono::year{2025} / 12 / 9};
// Weekday indexes as weekdayBox takes them; type() walks indexes 1 to 7, and the row text "Пн, Ср"
// for these two shows which days they are.
constexpr std::size_t kMonday = 1;
constexpr std::size_t kWednesday = 3;

// Builds a local instant from a day, hours, minutes and fractional seconds, rounding the seconds
// to whole milliseconds, so at(kTuesday, 9, 55, 0.5) is 09:55:00.500. The half-second offsets let
// a test place a tick just before or just after a whole minute.
core::LocalTime at(core::LocalDay day, int h, int m, double s = 0) {
    return core::LocalTime{day} + std::chrono::hours{h} + std::chrono::minutes{m} +
           std::chrono::milliseconds{std::llround(s * 1000)};
}

// A started window whose reminder clock and sounds are the test's: the timer is stopped and
// every tick is the test's own, at the instant it sets.
struct Reminders {
    // Declared before form on purpose: members are initialised in declaration order, and form is
    // built from this fixture by startWindow.
    WindowFixture fixture;
    std::unique_ptr<ui::MainWindow> form = startWindow(fixture);
    // The instant the replaced clock returns; it starts at 09:00 on kTuesday and changes only
    // through tickAt or a direct assignment.
    core::LocalTime now = at(kTuesday, 9, 0);
    // Every sound the window asked to play, in order, so a test can count repeats and see whether
    // the standard sound was chosen.
    std::vector<core::SoundChoice> sounds;

    Reminders() {
        // Both lambdas hold this, so a Reminders object must stay where it was built for as long
        // as its window lives.
        form->reminderTicker().clock = [this] { return now; };
        form->playSound = [this](const core::SoundChoice& s) { sounds.push_back(s); };
    }

    static std::unique_ptr<ui::MainWindow> startWindow(WindowFixture& fixture) {
        auto form = fixture.start();
        // With the timer stopped, onTick runs only from tickAt; otherwise real timer ticks could
        // land between assertions at wall-clock instants.
        control<QTimer>(form->reminderTicker(), "reminderTimer")->stop();
        return form;
    }

    // now is set before onTick so the tick reads the new instant through the clock lambda.
    void tickAt(core::LocalTime instant) {
        now = instant;
        form->reminderTicker().onTick();
    }

    // Fills the name, time and date fields, then sets all seven weekday boxes, ticking those
    // listed in days and clearing the rest. Editor state left by an earlier entry or selection
    // therefore never carries over, and an empty days list leaves the event without weekdays.
    void type(const QString& name, const QString& time, const QString& date,
              std::initializer_list<std::size_t> days = {}) {
        control<QLineEdit>(*form, "eventNameEdit")->setText(name);
        control<QLineEdit>(*form, "eventTimeEdit")->setText(time);
        control<QLineEdit>(*form, "eventDateEdit")->setText(date);
        for (std::size_t d = 1; d <= 7; ++d)
            weekdayBox(*form, d)->setChecked(std::find(days.begin(), days.end(), d) != days.end());
    }

    // Reads one model cell as a string in the given role; tests pass Qt::BackgroundRole through
    // the model directly instead, since a colour is not read as text.
    QString cell(QTreeView* view, int row, int column, int role = Qt::DisplayRole) const {
        return view->model()->index(row, column).data(role).toString();
    }

    // Returns -1 when no row is selected, otherwise the first selected row.
    int selectedRow(QTreeView* view) const {
        const auto rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
};

TEST(RemindersEditor, AddsWeeklyAndDatedEvents) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    EXPECT_EQ(control<QLineEdit>(f, "eventTimeEdit")->displayText(),
              QStringLiteral("00:00")); // starts at midnight

    // A blank time is midnight; ticked weekdays make the event weekly, whatever the date says.
    r.type(QStringLiteral("  Зарядка "), QStringLiteral(""),
           ui::shortDateText(kTuesday + std::chrono::days{3}), {kMonday, kWednesday});
    // The padded name is trimmed when added, and the date three days ahead is dropped because
    // weekdays are ticked, as the checks below show.
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 1u);
    const core::ReminderEvent& weekly = *f.sharedState().events[0];
    EXPECT_EQ(weekly.name, u"Зарядка");
    EXPECT_EQ(weekly.timeOfDay, core::TimeOfDay::zero());
    EXPECT_EQ(weekly.date, std::nullopt);
    EXPECT_FALSE(weekly.announced);
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 0), QStringLiteral("00:00, Пн, Ср"));
    // From 09:00 Tuesday to the next due instant, Wednesday 00:00, is fifteen hours.
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 2),
              QStringLiteral("15:00")); // Wednesday 00:00

    // " 9:30" is read as 09:30; a double click on the date field gives today.
    r.type(QStringLiteral("Врач"), QStringLiteral(" 9:30"), QString());
    // The day comes from the test's clock, which reads kTuesday, not from the machine's date.
    f.remindersPage().setEventDateToToday();
    EXPECT_EQ(control<QLineEdit>(f, "eventDateEdit")->text(), ui::shortDateText(kTuesday));
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 2u);
    EXPECT_EQ(f.sharedState().events[1]->date, kTuesday);
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 1, 0),
              QStringLiteral("09:30  ") + ui::shortDateText(kTuesday));
    // The event is due half an hour after the clock's 09:00, near enough for the row to get the
    // near colour checked next.
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 1, 2), QStringLiteral("30:00"));
    EXPECT_EQ(control<QTreeView>(f, "eventsView")
                  ->model()
                  ->index(1, 0)
                  .data(Qt::BackgroundRole)
                  .value<QColor>(),
              ui::EventsModel::kNearColour);
    // The newly added row becomes the selected one.
    EXPECT_EQ(r.selectedRow(control<QTreeView>(f, "eventsView")), 1);

    // Neither a date nor a weekday: nothing happens, nothing is said.
    ModalAnswerer answerer;
    // No weekday is ticked and the date field is empty, so the event has neither.
    r.type(QStringLiteral("Пусто"), QStringLiteral("10:00"), QString());
    control<QPushButton>(f, "addEventButton")->click();
    EXPECT_EQ(f.sharedState().events.size(), 2u);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST(RemindersEditor, NamesakesOnACommonWeekdayAreRefused) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    r.type(QStringLiteral("Встреча"), QStringLiteral("09:00"), QString(), {kMonday, kWednesday});
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 1u);

    ModalAnswerer answerer;
    // Differs from the first only in letter case and shares Wednesday; day 5 is not shared, and
    // the message names the common day alone.
    r.type(QStringLiteral("встреча"), QStringLiteral("18:00"), QString(), {kWednesday, 5});
    control<QPushButton>(f, "addEventButton")->click();
    // The refusal adds nothing, and exactly one box explains it.
    EXPECT_EQ(f.sharedState().events.size(), 1u);
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts[0].trimmed(),
              QStringLiteral("Встреча - Ср - уже существует в списке"));
}

TEST(RemindersEditor, SelectEditDeleteAndSort) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    // A weekly event on day 2, the test day's weekday, and a dated one a month ahead at an earlier
    // hour.
    r.type(QStringLiteral("Обед"), QStringLiteral("13:00"), QString(), {2});
    control<QPushButton>(f, "addEventButton")->click();
    r.type(QStringLiteral("Врач"), QStringLiteral("08:00"),
           ui::shortDateText(kTuesday + std::chrono::days{30}));
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 2u);

    // The first click on the time column sorts descending, by time alone.
    f.remindersPage().sortEventsByColumn(0);
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 1), QStringLiteral("Обед"));
    f.remindersPage().sortEventsByColumn(0);
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 1), QStringLiteral("Врач"));

    // Selecting a row fills the editor.
    control<QTreeView>(f, "eventsView")
        ->selectionModel()
        ->setCurrentIndex(control<QTreeView>(f, "eventsView")->model()->index(1, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // After the second sort, row 1 is the weekly 13:00 event, which showSelectedEvent loads into
    // the name, time, weekday and date fields.
    f.remindersPage().showSelectedEvent();
    EXPECT_EQ(control<QLineEdit>(f, "eventNameEdit")->text(), QStringLiteral("Обед"));
    EXPECT_EQ(control<QLineEdit>(f, "eventTimeEdit")->displayText(), QStringLiteral("13:00"));
    EXPECT_TRUE(weekdayBox(f, 2)->isChecked());
    EXPECT_FALSE(weekdayBox(f, 1)->isChecked());
    EXPECT_FALSE(ui::parseShortDate(
        control<QLineEdit>(f, "eventDateEdit")->text())); // a weekly event has no date
    // The date field holds no parsable date and not even a digit.
    EXPECT_FALSE(control<QLineEdit>(f, "eventDateEdit")
                     ->text()
                     .contains(QRegularExpression(QStringLiteral("[0-9]"))));

    // An edit keeps the announced flag and the row.
    f.sharedState().events[1]->announced = true;
    control<QLineEdit>(f, "eventTimeEdit")->setText(QStringLiteral("14:30"));
    // Only the time field changed; updateEvent writes it to the selected event, which keeps its
    // place and selection.
    f.remindersPage().updateEvent();
    EXPECT_EQ(f.sharedState().events[1]->timeOfDay,
              std::chrono::hours{14} + std::chrono::minutes{30});
    EXPECT_TRUE(f.sharedState().events[1]->announced);
    EXPECT_EQ(r.selectedRow(control<QTreeView>(f, "eventsView")), 1);

    {
        // Answers no to the confirmation, so the event stays.
        ModalAnswerer no(false);
        f.remindersPage().deleteEvent();
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts[0].trimmed(),
                  QStringLiteral("Вы действительно хотите удалить событие: Обед ?"));
        EXPECT_EQ(f.sharedState().events.size(), 2u);
    }
    // Answers yes; the selected event goes from both the shared list and the view.
    ModalAnswerer yes;
    f.remindersPage().deleteEvent();
    ASSERT_EQ(f.sharedState().events.size(), 1u);
    EXPECT_EQ(f.sharedState().events[0]->name, u"Врач");
    EXPECT_EQ(control<QTreeView>(f, "eventsView")->model()->rowCount(), 1);
    EXPECT_EQ(r.selectedRow(control<QTreeView>(f, "eventsView")),
              0); // the last row, as the deleted one was past it
}

TEST(RemindersTick, WarningDueAlertRemovalAndSave) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    r.type(QStringLiteral("Созвон"), QStringLiteral("10:00"), ui::shortDateText(kTuesday));
    control<QPushButton>(f, "addEventButton")->click();
    // Saves the state file with the event in it, which the restart at the end reads back.
    control<QPushButton>(f, "applyRemindersButton")->click(); // saved with the event
    // Defaults: a warning five minutes ahead, and past dated events removed.
    ASSERT_EQ(f.sharedState().options.warningLeadMinutes, 5);
    ASSERT_TRUE(f.sharedState().options.removePastEvents);

    // Half a second before 09:55, the warning instant for a 10:00 event with a five-minute lead,
    // so nothing fires yet.
    r.tickAt(at(kTuesday, 9, 54, 59.5));
    EXPECT_TRUE(f.sharedState().firedReminders.empty());
    EXPECT_TRUE(control<QGroupBox>(f, "firedGroup")->isHidden());

    // Half a second after 09:55 the warning fires, stamped with the tick's own instant.
    r.tickAt(at(kTuesday, 9, 55, 0.5));
    ASSERT_EQ(f.sharedState().firedReminders.size(), 1u);
    EXPECT_EQ(f.sharedState().firedReminders[0]->name, u"ПРЕДУПРЕЖДЕНИЕ - Созвон");
    EXPECT_EQ(f.sharedState().firedReminders[0]->firedAt, at(kTuesday, 9, 55, 0.5));
    EXPECT_EQ(r.cell(control<QTreeView>(f, "firedView"), 0, 0),
              ui::dateTimeText(at(kTuesday, 9, 55, 0.5)));
    EXPECT_EQ(r.cell(control<QTreeView>(f, "firedView"), 0, 1),
              QStringLiteral("ПРЕДУПРЕЖДЕНИЕ - Созвон"));
    EXPECT_EQ(r.selectedRow(control<QTreeView>(f, "firedView")), 0);
    ASSERT_NE(f.alerts().alertWindow(), nullptr);
    EXPECT_EQ(f.alerts().alertWindow()->messageCount(), 1);
    // One kind entry per alert message, here a reminder.
    EXPECT_EQ(f.sharedState().alertMessageKinds, (std::vector<std::uint8_t>{core::kAlertReminder}));
    const QString shown = f.alerts().alertWindow()->shownDocument().toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("ПРЕДУПРЕЖДЕНИЕ"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ui::shortDateText(kTuesday) + QLatin1Char(' ') +
                               ui::longTimeText(std::chrono::hours{10})))
        << shown.toStdString();
    // The attention flag, the tray tooltip naming the event, the blink timer running while the
    // tray image reads Idle, one sound and the shown fired group all follow from the warning.
    EXPECT_TRUE(f.attention().reminderPending);
    EXPECT_EQ(control<ui::TrayIcon>(f, "trayIcon")->toolTip(), QStringLiteral("Созвон"));
    EXPECT_EQ(f.tray().image(), core::TrayImage::Idle);
    EXPECT_TRUE(control<QTimer>(f, "blinkTimer")->isActive());
    ASSERT_EQ(r.sounds.size(), 1u);
    EXPECT_FALSE(r.sounds[0].standard);
    // The non-standard reminder sound is the default file named in the options.
    EXPECT_EQ(r.sounds[0].file, u"budilnik.wav");
    EXPECT_FALSE(control<QGroupBox>(f, "firedGroup")->isHidden());
    // Showing the fired group makes the window taller.
    EXPECT_EQ(f.height(), 812);

    // No second warning two minutes later; by 09:59 the event's announced flag is cleared so the
    // due alert can fire, and at 09:59:30.5 it still has not.
    r.tickAt(at(kTuesday, 9, 57, 0.5));
    EXPECT_EQ(f.sharedState().firedReminders.size(), 1u);
    r.tickAt(at(kTuesday, 9, 59, 0.5)); // re-armed
    EXPECT_FALSE(f.sharedState().events[0]->announced);
    r.tickAt(at(kTuesday, 9, 59, 30.5));
    EXPECT_EQ(f.sharedState().firedReminders.size(), 1u);

    // Set to non-zero so the due alert can be seen to reset both counters.
    f.attention().soundCounters.ticksSinceSound = 40;
    f.attention().soundCounters.reminderRepeatsDone = 2;
    // Half a second past 10:00 the due alert fires without the warning word, and the alert window
    // shows it as the second and active message.
    r.tickAt(at(kTuesday, 10, 0, 0.5));
    ASSERT_EQ(f.sharedState().firedReminders.size(), 2u);
    EXPECT_EQ(f.sharedState().firedReminders[1]->name, u"Созвон");
    EXPECT_EQ(f.alerts().alertWindow()->messageCount(), 2);
    EXPECT_EQ(f.alerts().alertWindow()->activeMessage(), 2);
    EXPECT_FALSE(f.alerts().alertWindow()->shownDocument().toPlainText().contains(
        QStringLiteral("ПРЕДУПРЕЖДЕНИЕ")));
    EXPECT_EQ(r.sounds.size(), 2u);
    EXPECT_EQ(f.attention().soundCounters.ticksSinceSound, 0);
    EXPECT_EQ(f.attention().soundCounters.reminderRepeatsDone, 0);
    // Past, so gone in the same tick, and the file knows it.
    EXPECT_TRUE(f.sharedState().events.empty());
    EXPECT_EQ(control<QTreeView>(f, "eventsView")->model()->rowCount(), 0);

    // The first window is destroyed before a second start reads the same program directory.
    r.form.reset();
    auto again = r.fixture.start();
    EXPECT_TRUE(again->sharedState().events.empty());
    EXPECT_TRUE(again->sharedState().firedReminders.empty()); // fired messages last one run only
}

TEST(RemindersTick, TheNameIsShownAsWritten) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    // Options are set straight in the shared state, without an apply: today's past events fire,
    // and the standard sound plays.
    f.sharedState().options.showTodaysPastEvents = true;
    f.sharedState().options.reminderStandardSound = true;
    // Markup in the name must come through as plain text in the alert and tray, not be rendered.
    const QString name = QStringLiteral("<b>Отчёт</b> & <a href=\"x\">ссылка</a>");
    r.type(name, QStringLiteral("08:00"), QString(), {2});
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 1u);

    // The weekly 08:00 event on today's weekday is already an hour past, yet fires because
    // showTodaysPastEvents is on.
    r.tickAt(at(kTuesday, 9, 0, 0.5)); // today's event, already past
    ASSERT_EQ(f.alerts().alertWindow()->messageCount(), 1);
    const QString shown = f.alerts().alertWindow()->shownDocument().toPlainText();
    EXPECT_TRUE(shown.contains(name)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Сегодня вторник"))) << shown.toStdString();
    EXPECT_EQ(control<ui::TrayIcon>(f, "trayIcon")->toolTip(), name);
    ASSERT_EQ(r.sounds.size(), 1u);
    EXPECT_TRUE(r.sounds[0].standard);

    // A second later the same event does not fire again.
    r.tickAt(at(kTuesday, 9, 0, 1.5)); // once only
    EXPECT_EQ(f.alerts().alertWindow()->messageCount(), 1);
    EXPECT_EQ(f.sharedState().events.size(), 1u); // weekly events are never removed
}

TEST(RemindersTick, AnEventWithNeitherDateNorWeekdayIsHarmless) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    f.sharedState().options.showTodaysPastEvents = true;
    // Built directly, bypassing the editor, which refuses an event with neither date nor weekday.
    auto damaged = std::make_unique<core::ReminderEvent>();
    damaged->name = u"Битое";
    damaged->timeOfDay = std::chrono::hours{6};
    f.sharedState().events.push_back(std::move(damaged));
    // The page and model are refreshed by hand, since nothing else learns of the push_back.
    f.remindersPage().updateRemaining();
    f.remindersPage().eventsModel()->setRowCount();
    // Ticks every eleven minutes from 00:00 to 23:50, 131 in all; with today's past events shown,
    // any due instant today would fire, so an empty fired list shows this event never becomes due.
    for (int minute = 0; minute < 24 * 60; minute += 11)
        r.tickAt(at(kTuesday, minute / 60, minute % 60, 0.5));
    EXPECT_TRUE(f.sharedState().firedReminders.empty());
    EXPECT_EQ(f.alerts().alertWindow()->messageCount(), 0);
    ASSERT_EQ(f.sharedState().events.size(), 1u);
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 0), QStringLiteral("06:00"));
    // No remaining time and no row colour, as it has no due instant.
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 2), QString());
    EXPECT_FALSE(control<QTreeView>(f, "eventsView")
                     ->model()
                     ->index(0, 0)
                     .data(Qt::BackgroundRole)
                     .isValid());
}

TEST(RemindersTick, PastRowsAreRed) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    // Kept off so yesterday's event stays in the list to be coloured.
    f.sharedState().options.removePastEvents = false;
    r.type(QStringLiteral("Вчера"), QStringLiteral("10:00"),
           ui::shortDateText(kTuesday - std::chrono::days{1}));
    control<QPushButton>(f, "addEventButton")->click();
    ASSERT_EQ(f.sharedState().events.size(), 1u); // a past date may be added
    // Shows the reminders tab before the tick.
    control<QTabWidget>(f, "tabs")->setCurrentIndex(1);
    r.tickAt(at(kTuesday, 12, 0));
    // From Monday 10:00 to Tuesday 12:00 is 26 hours, shown as one day and two hours with a
    // leading minus.
    EXPECT_EQ(r.cell(control<QTreeView>(f, "eventsView"), 0, 2), QStringLiteral("- 1 день 02:00"));
    EXPECT_EQ(control<QTreeView>(f, "eventsView")
                  ->model()
                  ->index(0, 1)
                  .data(Qt::BackgroundRole)
                  .value<QColor>(),
              ui::EventsModel::kPastColour);
    // A past dated event fires nothing here.
    EXPECT_TRUE(f.sharedState().firedReminders.empty());
}

// Both lists of the page are grids; their columns keep to their limits however they are
// resized, and a horizontal page step leaves five pixels of what was in view.
TEST(RemindersLists, GridLinesColumnLimitsAndPageStep) {
    Reminders r;
    ui::MainWindow& f = *r.form;
    r.type(QStringLiteral("Созвон"), QStringLiteral("10:00"), ui::shortDateText(kTuesday));
    control<QPushButton>(f, "addEventButton")->click();
    // The warning puts a row in the fired list, so both views have a cell (0, 0) to inspect.
    r.tickAt(at(kTuesday, 9, 55, 0.5)); // the warning fills the fired list
    ASSERT_EQ(f.sharedState().firedReminders.size(), 1u);
    control<QTabWidget>(f, "tabs")->setCurrentIndex(1);
    // Lets both views be shown and laid out before the viewport is grabbed.
    QCoreApplication::processEvents();

    for (QTreeView* view :
         {control<QTreeView>(f, "eventsView"), control<QTreeView>(f, "firedView")}) {
        SCOPED_TRACE(view->objectName().toStdString());
        ASSERT_TRUE(view->isVisible());
        const QImage image = view->viewport()->grab().toImage();
        const QColor line = ui::GridLinesDelegate::lineColour(view->palette());
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        // The right and bottom edge pixels of the first cell carry the grid colour, while three
        // pixels above the bottom they do not.
        EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), line);
        EXPECT_EQ(image.pixelColor(cell.center().x(), cell.bottom()), line);
        EXPECT_NE(image.pixelColor(cell.center().x(), cell.bottom() - 3), line);

        QHeaderView* header = view->header();
        // The designed width is the lower limit and twice it the upper: widening by seven is kept,
        // 4 clamps up and 5000 clamps down.
        const int designed = header->sectionSize(0);
        header->resizeSection(0, designed + 7);
        EXPECT_EQ(header->sectionSize(0), designed + 7);
        header->resizeSection(0, 4);
        EXPECT_EQ(header->sectionSize(0), designed); // never narrower than its text
        header->resizeSection(0, 5000);
        EXPECT_EQ(header->sectionSize(0), 2 * designed);
        header->resizeSection(0, designed);

        QScrollBar* bar = view->horizontalScrollBar();
        // The page step follows the viewport width, minus five, and is recomputed after the view
        // shrinks by sixty pixels.
        EXPECT_EQ(bar->pageStep(), view->viewport()->width() - 5);
        const int width = view->viewport()->width();
        view->resize(view->width() - 60, view->height());
        QCoreApplication::processEvents();
        ASSERT_NE(view->viewport()->width(), width);
        EXPECT_EQ(bar->pageStep(), view->viewport()->width() - 5);
    }
    const QHeaderView* events = control<QTreeView>(f, "eventsView")->header();
    const int remaining = events->sectionSize(ui::EventsModel::Remaining);
    // The remaining-time column refuses to be narrowed to ten pixels and keeps its width.
    control<QTreeView>(f, "eventsView")->header()->resizeSection(ui::EventsModel::Remaining, 10);
    EXPECT_EQ(events->sectionSize(ui::EventsModel::Remaining), remaining);
}

} // namespace
} // namespace qm::test
