/*
 * Starts the main window through WindowFixture in a temporary program directory and checks startup
 * and saving. Checked are the defaults of a first start, which options survive a restart, the
 * startup password, the key-file notice, and how the account count bounds the check interval. Also
 * checked are failed and refused saves, damaged or foreign state files, placement, sizing and
 * minimising without a tray. Many tests write a state file before start, with core::saveStateFile
 * and the fixture's protection or as raw bytes, or start twice from one fixture so the second
 * window reads what the first saved. ModalAnswerer records each modal text and answers it, the
 * password question included.
 */
#include "gui_support.h"
#include "notifier/core/lzss.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/state_file.h"
#include "tests/unit/core/state_test_image.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qm::test {
namespace {

TEST(MainWindow, FirstStartShowsTheDefaults) {
    WindowFixture fixture;
    auto form = fixture.start();

    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorva Mail"));
    // The starting size, against which the height changes in later tests are measured.
    EXPECT_EQ(form->size(), QSize(535, 642));
    ASSERT_EQ(control<QTabWidget>(*form, "tabs")->count(), 3);
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(0).trimmed(), QStringLiteral("Почта"));
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(1).trimmed(),
              QStringLiteral("Напоминания"));
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->currentIndex(), 0);
    // Default check interval of 60 seconds with a lower bound of 30.
    EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->value(), 60);
    EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->minimum(), 30);
    EXPECT_EQ(form->sharedState().options.skinIndex, 81);
    EXPECT_FALSE(control<QCheckBox>(*form, "startInTrayCheckBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*form, "repeatMailSoundCheckBox")->isChecked());
    EXPECT_EQ(control<QLineEdit>(*form, "mailSoundFileEdit")->text(),
              QStringLiteral("prishol_mail.wav"));
    EXPECT_EQ(control<QLineEdit>(*form, "reminderSoundFileEdit")->text(),
              QStringLiteral("budilnik.wav"));
    EXPECT_FALSE(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")
                     ->isEnabled()); // fewer than two accounts
    EXPECT_FALSE(control<QGroupBox>(*form, "lettersGroup")->isVisible());
    // The first check comes a second after the first paint.
    EXPECT_TRUE(control<QTimer>(form->checks(), "checkTimer")->isActive());
    // One second, in milliseconds, until the first check.
    EXPECT_EQ(control<QTimer>(form->checks(), "checkTimer")->interval(), 1000);
    // Unlike the Reminders fixture elsewhere, a plain start leaves the reminder timer running.
    EXPECT_TRUE(control<QTimer>(form->reminderTicker(), "reminderTimer")->isActive());
    // No state file is written just by starting.
    EXPECT_FALSE(QFile::exists(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"))));
}

TEST(MainWindow, AppliedOptionsSurviveARestartAndUnappliedOnesDoNot) {
    WindowFixture fixture;
    {
        auto form = fixture.start();
        control<QSpinBox>(*form, "checkIntervalSpin")->setValue(120);
        control<QCheckBox>(*form, "showLetterTextCheckBox")->setChecked(true);
        control<QCheckBox>(*form, "autostartCheckBox")->setChecked(true);
        // Surrounding spaces and a tab are trimmed on apply, as the check below shows.
        control<QLineEdit>(*form, "mailSoundFileEdit")->setText(QStringLiteral("  chime.wav \t"));
        control<QSpinBox>(*form, "reminderSoundRepeatsSpin")->setValue(7);
        control<QCheckBox>(*form, "removePastCheckBox")->setChecked(false);
        control<QSpinBox>(*form, "alertDisplaySpin")->setValue(45);
        // The surrounding spaces are trimmed too: the restart accepts the bare password.
        control<QLineEdit>(*form, "startupPasswordEdit")
            ->setText(QStringLiteral("  open sesame  "));
        // The mail page's apply also takes the reminder fields, as the restart finds the repeats,
        // remove-past and display values kept.
        control<QPushButton>(*form, "applyMailButton")->click();

        // 120 seconds becomes a 120000 ms interval, and the timer keeps running.
        EXPECT_EQ(control<QTimer>(form->checks(), "checkTimer")->interval(), 120000);
        EXPECT_TRUE(control<QTimer>(form->checks(), "checkTimer")->isActive());
        EXPECT_EQ(form->sharedState().options.mailSoundFile, u"chime.wav");
        // The field keeps a stand-in, never the password or its hash.
        EXPECT_NE(control<QLineEdit>(*form, "startupPasswordEdit")->text(),
                  QStringLiteral("open sesame"));
        EXPECT_FALSE(
            control<QLineEdit>(*form, "startupPasswordEdit")->text().contains(QLatin1Char('$')));

        // Changed but not applied: lost at exit.
        control<QSpinBox>(*form, "mailSoundRepeatsSpin")->setValue(9);
    }
    // The first start saved no machine identifier, so this start counts as foreign and, with a
    // password set, asks for it.
    ModalAnswerer answerer;
    answerer.password = QStringLiteral("open sesame");
    auto form = fixture.start();
    // Exactly one password question, with OK and Отмена buttons.
    EXPECT_EQ(answerer.passwordQuestions, 1);
    EXPECT_EQ(answerer.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));
    // The right password leaves checks running and mail allowed.
    EXPECT_FALSE(form->checks().stopped());
    EXPECT_TRUE(form->mayCheckMail());
    EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->value(), 120);
    EXPECT_TRUE(control<QCheckBox>(*form, "showLetterTextCheckBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*form, "autostartCheckBox")->isChecked());
    EXPECT_EQ(control<QLineEdit>(*form, "mailSoundFileEdit")->text(), QStringLiteral("chime.wav"));
    EXPECT_EQ(control<QSpinBox>(*form, "reminderSoundRepeatsSpin")->value(), 7);
    EXPECT_FALSE(control<QCheckBox>(*form, "removePastCheckBox")->isChecked());
    EXPECT_EQ(control<QSpinBox>(*form, "alertDisplaySpin")->value(), 45);
    // The unapplied 9 is gone; 5 is the value the apply saved.
    EXPECT_EQ(control<QSpinBox>(*form, "mailSoundRepeatsSpin")->value(), 5);
    // With autostart on the first check waits half a minute.
    EXPECT_EQ(control<QTimer>(form->checks(), "checkTimer")->interval(), 30000);
    // The stored value is compared through startupPasswordMatches, not as the plain text.
    EXPECT_TRUE(core::startupPasswordMatches(form->sharedState().options.storedStartupPassword,
                                             u"open sesame"));
    EXPECT_FALSE(control<QLineEdit>(*form, "startupPasswordEdit")->text().isEmpty());

    // Applying again with the stand-in untouched keeps the password; emptying the field removes it.
    const std::u16string stored = form->sharedState().options.storedStartupPassword;
    // Applying with the field as shown leaves the stored value unchanged.
    control<QPushButton>(*form, "applyMailButton")->click();
    EXPECT_EQ(form->sharedState().options.storedStartupPassword, stored);
    // Spaces alone count as empty, and the reminders page's apply also takes the password field.
    control<QLineEdit>(*form, "startupPasswordEdit")->setText(QStringLiteral("   "));
    control<QPushButton>(*form, "applyRemindersButton")->click();
    EXPECT_TRUE(form->sharedState().options.storedStartupPassword.empty());
}

TEST(MainWindow, AWrongStartupPasswordEndsTheProgramAndChangesNothing) {
    WindowFixture fixture;
    core::SharedState saved;
    saved.options.storedStartupPassword = u"letmein"; // as an older file holds it, in the clear
    saved.options.startupPasswordRequired = true;
    // One account, to see it dropped when the password is wrong.
    saved.accounts.push_back(std::make_unique<core::Account>());
    const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
    ASSERT_EQ(core::saveStateFile(saved, path.toStdString(), fixture.protection()).status,
              core::SaveResult::Status::Saved);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes before start, compared after the refused run.
    const QByteArray before = file.readAll();
    file.close();

    {
        ModalAnswerer answerer;
        answerer.password = QStringLiteral("guess");
        // After a wrong answer the window stays hidden, both apply buttons are disabled, accounts
        // are emptied and the check timer is stopped, and the file's bytes stay as they were.
        auto form = fixture.start();
        EXPECT_EQ(answerer.passwordQuestions, 1);
        EXPECT_TRUE(form->checks().stopped());
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(control<QPushButton>(*form, "applyMailButton")->isEnabled());
        EXPECT_FALSE(control<QPushButton>(*form, "applyRemindersButton")->isEnabled());
        EXPECT_TRUE(form->sharedState().accounts.empty());
        EXPECT_FALSE(control<QTimer>(form->checks(), "checkTimer")->isActive());
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    ModalAnswerer answerer;
    // Spaces around the right password are accepted.
    answerer.password = QStringLiteral("  letmein ");
    auto form = fixture.start();
    EXPECT_FALSE(form->checks().stopped());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->sharedState().accounts.size(), 1u);
    EXPECT_TRUE(form->mayCheckMail());
}

// No Secret Service answers, so the key file serves: the window says where it is, once for this
// user, not again at the next start.
TEST(MainWindow, TellsOnceWhereTheKeyFileIs) {
    WindowFixture fixture;
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    // The key folder sits inside a temporary directory removed after the test.
    const std::filesystem::path keyFolder = keys.path().toStdString() + "/keys";
    const QString keyFile =
        QString::fromStdString((keyFolder / platform::DataProtection::kKeyFileName).string());
    // The real bus address, restored once the key exchange is done.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        platform::DataProtection protection(keyFolder, true);
        // A bus nobody listens on, for the key's exchange alone.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + keys.path().toUtf8() + "/no-bus");
        // The key fetch fails on the dead bus, yet protect must still succeed, by the key file.
        protection.startFetchingKey();
        ASSERT_TRUE(protection.protect(std::vector<std::uint8_t>{1, 2, 3}));
        // Restored before start so the rest of the process sees the original bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);

        ModalAnswerer answerer;
        auto form = fixture.start(
            [&](ui::StartupEnvironment& environment) { environment.protection = &protection; });
        QCoreApplication::processEvents(); // the notice comes by the event queue
        const QStringList told = answerer.texts.filter(keyFile);
        // The first start names the key file's path once; the second names it no more.
        ASSERT_EQ(told.size(), start == 0 ? 1 : 0) << answerer.texts.join(u'|').toStdString();
        if (start == 0) {
            EXPECT_TRUE(told.front().contains(QStringLiteral("защищены ключом")));
        }
    }
}

TEST(MainWindow, AccountsRaiseTheCheckIntervalsLowerBound) {
    struct Row {
        const char* name;
        int accounts;
        int savedInterval;
        int expectedInterval;
        int expectedMinimum;
    } rows[] = {
        {"five accounts raise 40 to 50", 5, 40, 50, 50},
        {"two accounts keep 40", 2, 40, 40, 30},
        {"no accounts raise 20 to 30", 0, 20, 30, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowFixture fixture;
        core::SharedState saved;
        saved.options.checkIntervalSeconds = row.savedInterval;
        for (int i = 0; i < row.accounts; ++i) {
            auto account = std::make_unique<core::Account>();
            // Logins user0 to user4, distinct by one digit character.
            account->login = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            account->domain = u"example.org";
            account->imapHost = u"imap.example.org";
            saved.accounts.push_back(std::move(account));
        }
        const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
        ASSERT_EQ(core::saveStateFile(saved, path.toStdString(), fixture.protection()).status,
                  core::SaveResult::Status::Saved);

        auto form = fixture.start();
        EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->value(), row.expectedInterval);
        EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->minimum(), row.expectedMinimum);
        // Checking all at once is offered only with two or more accounts.
        EXPECT_EQ(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")->isEnabled(),
                  row.accounts >= 2);
    }
}

TEST(MainWindow, AFailedSaveIsReportedAndChecksGoOn) {
    WindowFixture fixture;
    auto form = fixture.start();
    // A folder where the state file should be: no one, root included, can replace it by a file.
    ASSERT_TRUE(QDir(fixture.programDir()).mkdir(QStringLiteral("Posl.kvd")));
    control<QSpinBox>(*form, "checkIntervalSpin")->setValue(90);

    ModalAnswerer answerer;
    // The save fails because the path is a folder; exactly one box reports it.
    control<QPushButton>(*form, "applyMailButton")->click();

    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_FALSE(answerer.texts.front().isEmpty());
    // The applied interval is kept in memory and the timer runs on at 90000 ms, failed save or
    // not.
    EXPECT_EQ(form->sharedState().options.checkIntervalSeconds, 90); // taken, in memory
    EXPECT_TRUE(control<QTimer>(form->checks(), "checkTimer")->isActive());
    EXPECT_EQ(control<QTimer>(form->checks(), "checkTimer")->interval(), 90000);
}

// The next start must be able to read what apply saves: a list beyond what the reader takes is
// refused with apply's failure message, and the file saved before stays as it was.
TEST(MainWindow, ApplyRefusesAStateTheNextStartCouldNotRead) {
    WindowFixture fixture;
    auto form = fixture.start();
    // A first apply writes a file to compare against after the refused one.
    control<QPushButton>(*form, "applyMailButton")->click();
    QFile file(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Pushes kMaxListEntries + 1 events, one more than the reader takes; the message names that
    // count.
    for (std::size_t i = 0; i <= core::kMaxListEntries; ++i)
        form->sharedState().events.push_back(std::make_unique<core::ReminderEvent>());
    ModalAnswerer answerer;
    control<QPushButton>(*form, "applyRemindersButton")->click();

    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts.front().contains(QStringLiteral("the event list holds 100001")))
        << answerer.texts.front().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refused save leaves the earlier file's bytes unchanged, and the check timer keeps
    // running.
    EXPECT_TRUE(file.readAll() == before) << "the file saved before is rewritten";
    EXPECT_TRUE(control<QTimer>(form->checks(), "checkTimer")->isActive());
}

TEST(MainWindow, ADamagedStateFileWarnsAndStartsWithDefaults) {
    WindowFixture fixture;
    QFile file(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Plain text, not a state file, so reading fails at start.
    file.write("this is not a state file at all, just some words");
    file.close();

    ModalAnswerer answerer;
    auto form = fixture.start();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.front().trimmed(), QStringLiteral("Не могу открыть фаил данных."));
    // The message is padded with fifteen leading spaces.
    EXPECT_TRUE(answerer.texts.front().startsWith(QString(15, QLatin1Char(' '))));
    // The window falls back to the default interval of 60.
    EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->value(), 60);
    // The damaged file is left for the user; only an applied save replaces it.
    EXPECT_TRUE(file.exists());
}

TEST(MainWindow, AStateFileOfAnotherVersionIsNamedOnceAndKept) {
    WindowFixture fixture;
    core::test_images::Image newer;
    newer.b.reserve(256); // keeps GCC's overflow warning from misreading the first push_back
    // A state image naming another version, with some filler bytes, compressed as the reader
    // expects.
    newer.version("2.20b").u8(3).i32(120).tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A);
    const auto stream = *core::lzssCompress(newer.b, 4);
    const QByteArray bytes(reinterpret_cast<const char*>(stream.data()),
                           static_cast<qsizetype>(stream.size()));
    QFile file(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ModalAnswerer answerer;
    auto form = fixture.start();
    ASSERT_EQ(answerer.texts.size(), 1);
    // The one message names the file's version.
    EXPECT_TRUE(answerer.texts.front().contains(QStringLiteral("другой версией программы (2.20b)")))
        << answerer.texts.front().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Starting reads the file without rewriting it.
    EXPECT_EQ(file.readAll(), bytes) << "kept as it was until a save sets it aside";
}

// The work area changes under a window the user moved half off it (a panel came, a screen went):
// it is nudged back inside, no further than it must.
TEST(MainWindow, AChangedWorkAreaNudgesTheWindowBackInside) {
    WindowFixture fixture;
    auto form = fixture.start();
    QScreen* screen = form->screen();
    const QRect area = screen->availableGeometry();
    // Half the window's width lies past the right edge of the work area.
    form->move(area.right() - form->width() / 2, area.top() + 40);
    // Emitted by hand with the same area, as a screen change would.
    Q_EMIT screen->availableGeometryChanged(area);
    EXPECT_TRUE(area.contains(form->frameGeometry())) << form->frameGeometry().x();
    // The right edge is moved flush with the area's right, no further, and the vertical position
    // is untouched.
    EXPECT_EQ(form->frameGeometry().right(), area.right());
    EXPECT_EQ(form->y(), area.top() + 40);
}

TEST(MainWindow, HeightAndWidthFollowTheListsAndTabs) {
    WindowFixture fixture;
    auto form = fixture.start();
    {
        // Letters are changed under lettersMutex, as the shared state guards them.
        std::lock_guard lock(form->sharedState().lettersMutex);
        form->sharedState().letters.push_back(std::make_unique<core::Letter>());
    }
    EXPECT_EQ(form->height(), 642); // nothing recomputes it until the next call
    form->updateWindowHeight();
    // A letter shows the letters group and raises the height from 642 to 812.
    EXPECT_EQ(form->height(), 812);
    EXPECT_TRUE(control<QGroupBox>(*form, "lettersGroup")->isVisibleTo(form.get()));

    control<QTabWidget>(*form, "tabs")->setCurrentIndex(2);
    // Tab 2 widens the window to 1100; tab 1 narrows it to 533, with the height kept at 812.
    EXPECT_EQ(form->size(), QSize(1100, 812));
    control<QTabWidget>(*form, "tabs")->setCurrentIndex(1);
    EXPECT_EQ(form->size(), QSize(533, 812));
    EXPECT_TRUE(control<QGroupBox>(*form, "firedGroup")->isVisibleTo(form.get()));

    {
        std::lock_guard lock(form->sharedState().lettersMutex);
        form->sharedState().letters.clear();
    }
    form->sharedState().firedReminders.push_back(std::make_unique<core::FiredReminder>());
    form->updateWindowHeight();
    EXPECT_EQ(form->height(), 812); // a fired reminder alone keeps the lists open
    form->sharedState().firedReminders.clear();
    form->updateWindowHeight();
    // With no letters and no fired reminders, the height returns to 642 and the fired group is
    // hidden.
    EXPECT_EQ(form->height(), 642);
    EXPECT_FALSE(control<QGroupBox>(*form, "firedGroup")->isVisibleTo(form.get()));
}

TEST(MainWindow, MinimisingWithoutATrayKeepsTheWindowReachable) {
    WindowFixture fixture;
    auto form = fixture.start();
    ASSERT_FALSE(form->tray().isAvailable()); // the offscreen platform has none, nor a bus
    // Without a tray the window is neither hidden nor marked as in the tray.
    form->hideToTray();
    EXPECT_FALSE(form->inTray());
    EXPECT_TRUE(form->isVisible());
}

} // namespace
} // namespace qm::test
