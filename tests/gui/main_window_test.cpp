#include "gui_support.h"
#include "notifier/core/lzss.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/state_file.h"
#include "tests/unit/core/state_test_image.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(MainWindow, FirstStartShowsTheDefaults) {
    WindowFixture fixture;
    auto form = fixture.Start();

    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quorva Mail"));
    EXPECT_EQ(form->size(), QSize(535, 642));
    ASSERT_EQ(form->PageControl->count(), 3);
    EXPECT_EQ(form->PageControl->tabText(0).trimmed(), QStringLiteral("Почта"));
    EXPECT_EQ(form->PageControl->tabText(1).trimmed(), QStringLiteral("Напоминания"));
    EXPECT_EQ(form->PageControl->currentIndex(), 0);
    EXPECT_EQ(form->Spin_ProvEmSek->value(), 60);
    EXPECT_EQ(form->Spin_ProvEmSek->minimum(), 30);
    EXPECT_EQ(form->State().options.SkinIndex, 81);
    EXPECT_FALSE(form->Check_VTray->isChecked());
    EXPECT_TRUE(form->Check_PovtorZvuk->isChecked());
    EXPECT_EQ(form->Edit_FZvuk->text(), QStringLiteral("prishol_mail.wav"));
    EXPECT_EQ(form->Edit_FZvukN->text(), QStringLiteral("budilnik.wav"));
    EXPECT_FALSE(form->Check_ProvVseSrazu->isEnabled()); // fewer than two accounts
    EXPECT_FALSE(form->GroupBox_Pism->isVisible());
    // The first check comes a second after the first paint.
    EXPECT_TRUE(form->Timer_ProvEm->isActive());
    EXPECT_EQ(form->Timer_ProvEm->interval(), 1000);
    EXPECT_TRUE(form->TimerSobtiy->isActive());
    // No state file is written just by starting.
    EXPECT_FALSE(QFile::exists(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"))));
}

TEST(MainWindow, AppliedOptionsSurviveARestartAndUnappliedOnesDoNot) {
    WindowFixture fixture;
    {
        auto form = fixture.Start();
        form->Spin_ProvEmSek->setValue(120);
        form->Check_OtobrTextEm->setChecked(true);
        form->Check_AutoZagr->setChecked(true);
        form->Edit_FZvuk->setText(QStringLiteral("  chime.wav \t"));
        form->Spin_PovtorZvukIN->setValue(7);
        form->Check_UdalProshSob->setChecked(false);
        form->Spin_VremPokVspOkn->setValue(45);
        form->Edit_PassZapusk->setText(QStringLiteral("  open sesame  "));
        form->Button_Prim->click();

        EXPECT_EQ(form->Timer_ProvEm->interval(), 120000);
        EXPECT_TRUE(form->Timer_ProvEm->isActive());
        EXPECT_EQ(form->State().options.Edit_FZvuk, u"chime.wav");
        // The field keeps a stand-in, never the password or its hash.
        EXPECT_NE(form->Edit_PassZapusk->text(), QStringLiteral("open sesame"));
        EXPECT_FALSE(form->Edit_PassZapusk->text().contains(QLatin1Char('$')));

        // Changed but not applied: lost at exit.
        form->Spin_PovtorZvukI->setValue(9);
    }
    // The first start saved no machine identifier, so this start counts as foreign and, with a
    // password set, asks for it.
    ModalAnswerer answerer;
    answerer.password = QStringLiteral("open sesame");
    auto form = fixture.Start();
    EXPECT_EQ(answerer.passwordQuestions, 1);
    EXPECT_EQ(answerer.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));
    EXPECT_FALSE(form->Ending());
    EXPECT_TRUE(form->ParolPrinyat());
    EXPECT_EQ(form->Spin_ProvEmSek->value(), 120);
    EXPECT_TRUE(form->Check_OtobrTextEm->isChecked());
    EXPECT_TRUE(form->Check_AutoZagr->isChecked());
    EXPECT_EQ(form->Edit_FZvuk->text(), QStringLiteral("chime.wav"));
    EXPECT_EQ(form->Spin_PovtorZvukIN->value(), 7);
    EXPECT_FALSE(form->Check_UdalProshSob->isChecked());
    EXPECT_EQ(form->Spin_VremPokVspOkn->value(), 45);
    EXPECT_EQ(form->Spin_PovtorZvukI->value(), 5);
    // With autostart on the first check waits half a minute.
    EXPECT_EQ(form->Timer_ProvEm->interval(), 30000);
    EXPECT_TRUE(
        core::StartupPasswordMatches(form->State().options.Edit_PassZapusk, u"open sesame"));
    EXPECT_FALSE(form->Edit_PassZapusk->text().isEmpty());

    // Applying again with the stand-in untouched keeps the password; emptying the field removes it.
    const std::u16string stored = form->State().options.Edit_PassZapusk;
    form->Button_Prim->click();
    EXPECT_EQ(form->State().options.Edit_PassZapusk, stored);
    form->Edit_PassZapusk->setText(QStringLiteral("   "));
    form->Button_PrimN->click();
    EXPECT_TRUE(form->State().options.Edit_PassZapusk.empty());
}

TEST(MainWindow, AWrongStartupPasswordEndsTheProgramAndChangesNothing) {
    WindowFixture fixture;
    core::SharedState saved;
    saved.options.Edit_PassZapusk = u"letmein"; // as an older file holds it, in the clear
    saved.options.Check_ZapuskPass = true;
    saved.ListEm.push_back(std::make_unique<core::AListEm>());
    const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
    ASSERT_EQ(core::SohranSost(saved, path.toStdString(), fixture.protection()).status,
              core::SaveResult::Status::Saved);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    {
        ModalAnswerer answerer;
        answerer.password = QStringLiteral("guess");
        auto form = fixture.Start();
        EXPECT_EQ(answerer.passwordQuestions, 1);
        EXPECT_TRUE(form->Ending());
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->Button_Prim->isEnabled());
        EXPECT_FALSE(form->Button_PrimN->isEnabled());
        EXPECT_TRUE(form->State().ListEm.empty());
        EXPECT_FALSE(form->Timer_ProvEm->isActive());
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    ModalAnswerer answerer;
    answerer.password = QStringLiteral("  letmein ");
    auto form = fixture.Start();
    EXPECT_FALSE(form->Ending());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->State().ListEm.size(), 1u);
    EXPECT_TRUE(form->ParolPrinyat());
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
        saved.options.Spin_ProvEmSek = row.savedInterval;
        for (int i = 0; i < row.accounts; ++i) {
            auto account = std::make_unique<core::AListEm>();
            account->Login = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            account->Domain = u"example.org";
            account->HostIMAP = u"imap.example.org";
            saved.ListEm.push_back(std::move(account));
        }
        const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
        ASSERT_EQ(core::SohranSost(saved, path.toStdString(), fixture.protection()).status,
                  core::SaveResult::Status::Saved);

        auto form = fixture.Start();
        EXPECT_EQ(form->Spin_ProvEmSek->value(), row.expectedInterval);
        EXPECT_EQ(form->Spin_ProvEmSek->minimum(), row.expectedMinimum);
        EXPECT_EQ(form->Check_ProvVseSrazu->isEnabled(), row.accounts >= 2);
    }
}

TEST(MainWindow, AFailedSaveIsReportedAndChecksGoOn) {
    WindowFixture fixture;
    auto form = fixture.Start();
    // A folder where the state file should be: no one, root included, can replace it by a file.
    ASSERT_TRUE(QDir(fixture.programDir()).mkdir(QStringLiteral("Posl.kvd")));
    form->Spin_ProvEmSek->setValue(90);

    ModalAnswerer answerer;
    form->Button_Prim->click();

    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_FALSE(answerer.texts.front().isEmpty());
    EXPECT_EQ(form->State().options.Spin_ProvEmSek, 90); // taken, in memory
    EXPECT_TRUE(form->Timer_ProvEm->isActive());
    EXPECT_EQ(form->Timer_ProvEm->interval(), 90000);
}

TEST(MainWindow, ADamagedStateFileWarnsAndStartsWithDefaults) {
    WindowFixture fixture;
    QFile file(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a state file at all, just some words");
    file.close();

    ModalAnswerer answerer;
    auto form = fixture.Start();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.front().trimmed(), QStringLiteral("Не могу открыть фаил данных."));
    EXPECT_TRUE(answerer.texts.front().startsWith(QString(15, QLatin1Char(' '))));
    EXPECT_EQ(form->Spin_ProvEmSek->value(), 60);
    // The damaged file is left for the user; only an applied save replaces it.
    EXPECT_TRUE(file.exists());
}

TEST(MainWindow, AStateFileOfAnotherVersionIsNamedOnceAndKept) {
    WindowFixture fixture;
    core::test_images::Image newer;
    newer.b.reserve(256); // keeps GCC's overflow warning from misreading the first push_back
    newer.Version("2.20b").U8(3).I32(120).Tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A);
    const auto stream = *core::LzssCompress(newer.b, 4);
    const QByteArray bytes(reinterpret_cast<const char*>(stream.data()),
                           static_cast<qsizetype>(stream.size()));
    QFile file(QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ModalAnswerer answerer;
    auto form = fixture.Start();
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts.front().contains(QStringLiteral("другой версией программы (2.20b)")))
        << answerer.texts.front().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes) << "kept as it was until a save sets it aside";
}

TEST(MainWindow, HeightAndWidthFollowTheListsAndTabs) {
    WindowFixture fixture;
    auto form = fixture.Start();
    {
        std::lock_guard lock(form->State().LettersLock);
        form->State().ListPism.push_back(std::make_unique<core::AListPism>());
    }
    EXPECT_EQ(form->height(), 642); // nothing recomputes it until the next call
    form->VisotaOkna();
    EXPECT_EQ(form->height(), 812);
    EXPECT_TRUE(form->GroupBox_Pism->isVisibleTo(form.get()));

    form->PageControl->setCurrentIndex(2);
    EXPECT_EQ(form->size(), QSize(1100, 812));
    form->PageControl->setCurrentIndex(1);
    EXPECT_EQ(form->size(), QSize(533, 812));
    EXPECT_TRUE(form->GroupBox_Sobty->isVisibleTo(form.get()));

    {
        std::lock_guard lock(form->State().LettersLock);
        form->State().ListPism.clear();
    }
    form->State().ListSobty.push_back(std::make_unique<core::AListSobty>());
    form->VisotaOkna();
    EXPECT_EQ(form->height(), 812); // a fired reminder alone keeps the lists open
    form->State().ListSobty.clear();
    form->VisotaOkna();
    EXPECT_EQ(form->height(), 642);
    EXPECT_FALSE(form->GroupBox_Sobty->isVisibleTo(form.get()));
}

TEST(MainWindow, MinimisingWithoutATrayKeepsTheWindowReachable) {
    WindowFixture fixture;
    auto form = fixture.Start();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    form->BusinessSkinForm1Minimize();
    EXPECT_FALSE(form->InTray());
    EXPECT_TRUE(form->isVisible());
}

} // namespace
} // namespace qm::test
