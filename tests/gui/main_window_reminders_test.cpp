#include "gui_support.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/reminder_events.h"
#include "notifier/ui/alert_window.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/reminder_models.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

// 9 December 2025, a Tuesday.
constexpr std::int32_t kTuesday = 46000;
constexpr std::size_t kMonday = 1;
constexpr std::size_t kWednesday = 3;

core::DateTime At(std::int32_t day, int h, int m, double s = 0) {
    return day + (h * 3600 + m * 60 + s) / 86400.0;
}

// A started window whose reminder clock and sounds are the test's: the timer is stopped and
// every tick is the test's own, at the instant it sets.
struct Reminders {
    WindowFixture fixture;
    std::unique_ptr<ui::TAAForm1> form = Start(fixture);
    core::DateTime now = At(kTuesday, 9, 0);
    std::vector<core::SoundChoice> sounds;

    Reminders() {
        form->Clock = [this] { return now; };
        form->PlaySound = [this](const core::SoundChoice& s) { sounds.push_back(s); };
    }

    static std::unique_ptr<ui::TAAForm1> Start(WindowFixture& fixture) {
        auto form = fixture.Start();
        form->TimerSobtiy->stop();
        return form;
    }

    void TickAt(core::DateTime instant) {
        now = instant;
        form->TimerSobtiyTimer();
    }

    void Type(const QString& name, const QString& time, const QString& date,
              std::initializer_list<std::size_t> days = {}) {
        form->Edit_Sob->setText(name);
        form->Time_Sob->setText(time);
        form->Date_Sob->setText(date);
        for (std::size_t d = 1; d <= 7; ++d)
            form->Check_Dni[d]->setChecked(std::find(days.begin(), days.end(), d) != days.end());
    }

    QString Cell(QTreeView* view, int row, int column, int role = Qt::DisplayRole) const {
        return view->model()->index(row, column).data(role).toString();
    }

    int SelectedRow(QTreeView* view) const {
        const auto rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }
};

TEST(RemindersEditor, AddsWeeklyAndDatedEvents) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    EXPECT_EQ(f.Time_Sob->displayText(), QStringLiteral("00:00")); // starts at midnight

    // A blank time is midnight; ticked weekdays make the event weekly, whatever the date says.
    r.Type(QStringLiteral("  Зарядка "), QStringLiteral(""), ui::ShortDateText(kTuesday + 3),
           {kMonday, kWednesday});
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 1u);
    const core::AListSob& weekly = *f.State().ListSob[0];
    EXPECT_EQ(weekly.Name, u"Зарядка");
    EXPECT_EQ(weekly.Time, 0.0);
    EXPECT_EQ(weekly.Date, 0);
    EXPECT_FALSE(weekly.BilSoob);
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 0), QStringLiteral("00:00, Пн, Ср"));
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 2), QStringLiteral("15:00")); // Wednesday 00:00

    // " 9:30" is read as 09:30; a double click on the date field gives today.
    r.Type(QStringLiteral("Врач"), QStringLiteral(" 9:30"), QString());
    f.Date_SobDblClick();
    EXPECT_EQ(f.Date_Sob->text(), ui::ShortDateText(kTuesday));
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 2u);
    EXPECT_EQ(f.State().ListSob[1]->Date, kTuesday);
    EXPECT_EQ(r.Cell(f.ListView_Sob, 1, 0),
              QStringLiteral("09:30  ") + ui::ShortDateText(kTuesday));
    EXPECT_EQ(r.Cell(f.ListView_Sob, 1, 2), QStringLiteral("30:00"));
    EXPECT_EQ(f.ListView_Sob->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(),
              ui::EventsModel::kNearColour);
    EXPECT_EQ(r.SelectedRow(f.ListView_Sob), 1);

    // Neither a date nor a weekday: nothing happens, nothing is said.
    ModalAnswerer answerer;
    r.Type(QStringLiteral("Пусто"), QStringLiteral("10:00"), QString());
    f.Button_DobavSob->click();
    EXPECT_EQ(f.State().ListSob.size(), 2u);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

TEST(RemindersEditor, NamesakesOnACommonWeekdayAreRefused) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    r.Type(QStringLiteral("Встреча"), QStringLiteral("09:00"), QString(), {kMonday, kWednesday});
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 1u);

    ModalAnswerer answerer;
    r.Type(QStringLiteral("встреча"), QStringLiteral("18:00"), QString(), {kWednesday, 5});
    f.Button_DobavSob->click();
    EXPECT_EQ(f.State().ListSob.size(), 1u);
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts[0].trimmed(),
              QStringLiteral("Встреча - Ср - уже существует в списке"));
}

TEST(RemindersEditor, SelectEditDeleteAndSort) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    r.Type(QStringLiteral("Обед"), QStringLiteral("13:00"), QString(), {2});
    f.Button_DobavSob->click();
    r.Type(QStringLiteral("Врач"), QStringLiteral("08:00"), ui::ShortDateText(kTuesday + 30));
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 2u);

    // The first click on the time column sorts descending, by time alone.
    f.ListView_SobColumnClick(0);
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 1), QStringLiteral("Обед"));
    f.ListView_SobColumnClick(0);
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 1), QStringLiteral("Врач"));

    // Selecting a row fills the editor.
    f.ListView_Sob->selectionModel()->setCurrentIndex(f.ListView_Sob->model()->index(1, 0),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    f.ListView_SobClick();
    EXPECT_EQ(f.Edit_Sob->text(), QStringLiteral("Обед"));
    EXPECT_EQ(f.Time_Sob->displayText(), QStringLiteral("13:00"));
    EXPECT_TRUE(f.Check_Dni[2]->isChecked());
    EXPECT_FALSE(f.Check_Dni[1]->isChecked());
    EXPECT_FALSE(ui::ParseShortDate(f.Date_Sob->text())); // a weekly event has no date
    EXPECT_FALSE(f.Date_Sob->text().contains(QRegularExpression(QStringLiteral("[0-9]"))));

    // An edit keeps the announced flag and the row.
    f.State().ListSob[1]->BilSoob = true;
    f.Time_Sob->setText(QStringLiteral("14:30"));
    f.Button_RedaktSobClick();
    EXPECT_DOUBLE_EQ(f.State().ListSob[1]->Time, 14.5 / 24);
    EXPECT_TRUE(f.State().ListSob[1]->BilSoob);
    EXPECT_EQ(r.SelectedRow(f.ListView_Sob), 1);

    {
        ModalAnswerer no(false);
        f.Button_UdalSobClick();
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts[0].trimmed(),
                  QStringLiteral("Вы действительно хотите удалить событие: Обед ?"));
        EXPECT_EQ(f.State().ListSob.size(), 2u);
    }
    ModalAnswerer yes;
    f.Button_UdalSobClick();
    ASSERT_EQ(f.State().ListSob.size(), 1u);
    EXPECT_EQ(f.State().ListSob[0]->Name, u"Врач");
    EXPECT_EQ(f.ListView_Sob->model()->rowCount(), 1);
    EXPECT_EQ(r.SelectedRow(f.ListView_Sob), 0); // the last row, as the deleted one was past it
}

TEST(RemindersTick, WarningDueAlertRemovalAndSave) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    r.Type(QStringLiteral("Созвон"), QStringLiteral("10:00"), ui::ShortDateText(kTuesday));
    f.Button_DobavSob->click();
    f.Button_PrimN->click(); // saved with the event
    ASSERT_EQ(f.State().options.Spin_ZaSkolkPredupr, 5);
    ASSERT_TRUE(f.State().options.Check_UdalProshSob);

    r.TickAt(At(kTuesday, 9, 54, 59.5));
    EXPECT_TRUE(f.State().ListSobty.empty());
    EXPECT_TRUE(f.GroupBox_Sobty->isHidden());

    r.TickAt(At(kTuesday, 9, 55, 0.5));
    ASSERT_EQ(f.State().ListSobty.size(), 1u);
    EXPECT_EQ(f.State().ListSobty[0]->Name, u"ПРЕДУПРЕЖДЕНИЕ - Созвон");
    EXPECT_EQ(f.State().ListSobty[0]->DT, At(kTuesday, 9, 55, 0.5));
    EXPECT_EQ(r.Cell(f.ListView_Sobty, 0, 0), ui::TextDataVrem(At(kTuesday, 9, 55, 0.5)));
    EXPECT_EQ(r.Cell(f.ListView_Sobty, 0, 1), QStringLiteral("ПРЕДУПРЕЖДЕНИЕ - Созвон"));
    EXPECT_EQ(r.SelectedRow(f.ListView_Sobty), 0);
    ASSERT_NE(f.Alert(), nullptr);
    EXPECT_EQ(f.Alert()->Count(), 1);
    EXPECT_EQ(f.State().ListAlert, (std::vector<std::uint8_t>{core::kAlertReminder}));
    const QString shown = f.Alert()->ShownDocument().toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("ПРЕДУПРЕЖДЕНИЕ"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(ui::ShortDateText(kTuesday) + QLatin1Char(' ') +
                               ui::LongTimeText(10 / 24.0)))
        << shown.toStdString();
    EXPECT_TRUE(f.AlertSobAktiv);
    EXPECT_EQ(f.TrayIcon->toolTip(), QStringLiteral("Созвон"));
    EXPECT_EQ(f.TrayImageShown(), 0);
    EXPECT_TRUE(f.Timer_MorgIcon->isActive());
    ASSERT_EQ(r.sounds.size(), 1u);
    EXPECT_FALSE(r.sounds[0].standard);
    EXPECT_EQ(r.sounds[0].file, u"budilnik.wav");
    EXPECT_FALSE(f.GroupBox_Sobty->isHidden());
    EXPECT_EQ(f.height(), 812);

    r.TickAt(At(kTuesday, 9, 57, 0.5));
    EXPECT_EQ(f.State().ListSobty.size(), 1u);
    r.TickAt(At(kTuesday, 9, 59, 0.5)); // re-armed
    EXPECT_FALSE(f.State().ListSob[0]->BilSoob);
    r.TickAt(At(kTuesday, 9, 59, 30.5));
    EXPECT_EQ(f.State().ListSobty.size(), 1u);

    f.Sounds.TikiZvuka = 40;
    f.Sounds.PovtorSobSdelano = 2;
    r.TickAt(At(kTuesday, 10, 0, 0.5));
    ASSERT_EQ(f.State().ListSobty.size(), 2u);
    EXPECT_EQ(f.State().ListSobty[1]->Name, u"Созвон");
    EXPECT_EQ(f.Alert()->Count(), 2);
    EXPECT_EQ(f.Alert()->ActiveMessage(), 2);
    EXPECT_FALSE(
        f.Alert()->ShownDocument().toPlainText().contains(QStringLiteral("ПРЕДУПРЕЖДЕНИЕ")));
    EXPECT_EQ(r.sounds.size(), 2u);
    EXPECT_EQ(f.Sounds.TikiZvuka, 0);
    EXPECT_EQ(f.Sounds.PovtorSobSdelano, 0);
    // Past, so gone in the same tick, and the file knows it.
    EXPECT_TRUE(f.State().ListSob.empty());
    EXPECT_EQ(f.ListView_Sob->model()->rowCount(), 0);

    r.form.reset();
    auto again = r.fixture.Start();
    EXPECT_TRUE(again->State().ListSob.empty());
    EXPECT_TRUE(again->State().ListSobty.empty()); // fired messages last one run only
}

TEST(RemindersTick, TheNameIsShownAsWritten) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    f.State().options.Check_PokSegodSob = true;
    f.State().options.Check_IspZvukN = true;
    const QString name = QStringLiteral("<b>Отчёт</b> & <a href=\"x\">ссылка</a>");
    r.Type(name, QStringLiteral("08:00"), QString(), {2});
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 1u);

    r.TickAt(At(kTuesday, 9, 0, 0.5)); // today's event, already past
    ASSERT_EQ(f.Alert()->Count(), 1);
    const QString shown = f.Alert()->ShownDocument().toPlainText();
    EXPECT_TRUE(shown.contains(name)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Сегодня вторник"))) << shown.toStdString();
    EXPECT_EQ(f.TrayIcon->toolTip(), name);
    ASSERT_EQ(r.sounds.size(), 1u);
    EXPECT_TRUE(r.sounds[0].standard);

    r.TickAt(At(kTuesday, 9, 0, 1.5)); // once only
    EXPECT_EQ(f.Alert()->Count(), 1);
    EXPECT_EQ(f.State().ListSob.size(), 1u); // weekly events are never removed
}

TEST(RemindersTick, AnEventWithNeitherDateNorWeekdayIsHarmless) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    f.State().options.Check_PokSegodSob = true;
    auto damaged = std::make_unique<core::AListSob>();
    damaged->Name = u"Битое";
    damaged->Time = 0.25;
    f.State().ListSob.push_back(std::move(damaged));
    f.ObnovOstal();
    f.Events()->SetRowCount();
    for (int minute = 0; minute < 24 * 60; minute += 11)
        r.TickAt(At(kTuesday, minute / 60, minute % 60, 0.5));
    EXPECT_TRUE(f.State().ListSobty.empty());
    EXPECT_EQ(f.Alert()->Count(), 0);
    ASSERT_EQ(f.State().ListSob.size(), 1u);
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 0), QStringLiteral("06:00"));
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 2), QString());
    EXPECT_FALSE(f.ListView_Sob->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
}

TEST(RemindersTick, PastRowsAreRed) {
    Reminders r;
    ui::TAAForm1& f = *r.form;
    f.State().options.Check_UdalProshSob = false;
    r.Type(QStringLiteral("Вчера"), QStringLiteral("10:00"), ui::ShortDateText(kTuesday - 1));
    f.Button_DobavSob->click();
    ASSERT_EQ(f.State().ListSob.size(), 1u); // a past date may be added
    f.PageControl->setCurrentIndex(1);
    r.TickAt(At(kTuesday, 12, 0));
    EXPECT_EQ(r.Cell(f.ListView_Sob, 0, 2), QStringLiteral("- 1 день 02:00"));
    EXPECT_EQ(f.ListView_Sob->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(),
              ui::EventsModel::kPastColour);
    EXPECT_TRUE(f.State().ListSobty.empty());
}

} // namespace
} // namespace qm::test
