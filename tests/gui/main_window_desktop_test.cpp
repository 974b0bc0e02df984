#include "gui_support.h"
#include "notifier/core/skins.h"
#include "notifier/ui/skin_look.h"
#include "platform/shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace qm::test {
namespace {

// Picks a skin in the skin dialog; `previewed` receives the window colour while it is shown.
void ChooseInSkinDialog(int row, bool confirm, QColor* previewed = nullptr) {
    WhenModal([=](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выбор скина"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("SkinList"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), core::kSkinCount);
        list->setCurrentRow(row);
        if (previewed)
            *previewed = QApplication::palette().color(QPalette::Window);
        confirm ? dialog->accept() : dialog->reject();
    });
}

QColor SkinWindowColour(int index) {
    return ui::SkinPalette(core::FindSkin(index)->look).color(QPalette::Window);
}

TEST(MainWindowSkins, TheDefaultSkinAndAlertStyleAtFirstStart) {
    WindowFixture fixture;
    auto form = fixture.Start();
    EXPECT_EQ(form->CurrentSkin(), 81);
    EXPECT_EQ(form->palette().color(QPalette::Window), SkinWindowColour(81));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(form->AlertLook.style, core::AlertStyle::asTerminal);
    const QSize screen = form->screen()->geometry().size();
    EXPECT_EQ(form->AlertLook.size,
              core::AlertSizeForScreen(screen.width(), screen.height(), false));
}

TEST(MainWindowSkins, TheSkinDialogAppliesOnConfirmationAndRevertsOnCancel) {
    WindowFixture fixture;
    auto form = fixture.Start();

    QColor previewed;
    ChooseInSkinDialog(82, false, &previewed);
    form->Button_Skin->click();
    EXPECT_EQ(previewed, SkinWindowColour(82)); // shown while highlighted
    EXPECT_EQ(form->CurrentSkin(), 81);
    EXPECT_EQ(form->State().options.SkinIndex, 81);
    EXPECT_EQ(form->palette().color(QPalette::Window), SkinWindowColour(81));

    ChooseInSkinDialog(77, true); // "Windows 7 Pink"
    form->Button_Skin->click();
    EXPECT_EQ(form->CurrentSkin(), 77);
    EXPECT_EQ(form->State().options.SkinIndex, 77);
    EXPECT_EQ(form->palette().color(QPalette::Window), SkinWindowColour(77));
    // The alert follows at the next apply.
    EXPECT_EQ(form->AlertLook.style, core::AlertStyle::asTerminal);
    form->Button_Prim->click();
    EXPECT_EQ(form->AlertLook.style, core::AlertStyle::asWindows7);

    // A restart keeps the saved skin.
    form.reset();
    form = fixture.Start();
    EXPECT_EQ(form->CurrentSkin(), 77);
    EXPECT_EQ(form->palette().color(QPalette::Window), SkinWindowColour(77));
}

TEST(MainWindowSkins, SkinsOfOneFamilyLookDifferent) {
    const std::pair<int, int> families[] = {{41, 43}, {76, 78}, {81, 82}, {59, 61}};
    for (const auto& [a, b] : families) {
        SCOPED_TRACE(a);
        ui::ApplySkin(*core::FindSkin(a));
        const QPalette first = QApplication::palette();
        const QString firstSheet = qApp->styleSheet();
        ui::ApplySkin(*core::FindSkin(b));
        EXPECT_NE(QApplication::palette().color(QPalette::Window), first.color(QPalette::Window));
        EXPECT_NE(QApplication::palette().color(QPalette::Button), first.color(QPalette::Button));
        EXPECT_NE(qApp->styleSheet(), firstSheet);
    }
}

// A home of its own for the autostart folder, set before the window looks for it.
class MainWindowAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        saved_ ? setenv("XDG_CONFIG_HOME", saved_->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    }
    QString EntryPath() const {
        return config_.path() + QStringLiteral("/autostart/Quorva Mail.desktop");
    }
    QString Entry() const {
        QFile file(EntryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir config_;
    std::optional<std::string> saved_;
};

TEST_F(MainWindowAutostart, ApplyingBringsTheEntryInLine) {
    WindowFixture fixture;
    auto form = fixture.Start();
    ModalAnswerer answerer;

    form->Button_Prim->click(); // off, and no entry: nothing to do
    EXPECT_FALSE(QFile::exists(EntryPath()));

    form->Check_AutoZagr->setChecked(true);
    form->Button_Prim->click();
    const QString exec =
        QStringLiteral("Exec=\"") + fixture.executablePath() + QStringLiteral("\"\n");
    EXPECT_TRUE(Entry().contains(exec)) << Entry().toStdString();
    EXPECT_TRUE(
        Entry().contains(QStringLiteral("Path=") + fixture.programDir() + QLatin1Char('\n')));

    // The program moved: the next apply points the entry at the new place.
    WindowFixture moved;
    auto movedForm = moved.Start();
    movedForm->Check_AutoZagr->setChecked(true);
    movedForm->Button_Prim->click();
    EXPECT_TRUE(Entry().contains(QStringLiteral("Exec=\"") + moved.executablePath()));
    EXPECT_FALSE(Entry().contains(fixture.programDir()));

    movedForm->Check_AutoZagr->setChecked(false);
    movedForm->Button_Prim->click();
    EXPECT_FALSE(QFile::exists(EntryPath()));
    movedForm->Button_Prim->click();
    EXPECT_FALSE(QFile::exists(EntryPath()));
    EXPECT_TRUE(answerer.texts.isEmpty()); // nothing here is ever reported
}

// Runs the test in a current folder of its own: the help file is looked for there.
class MainWindowPages : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = QDir::currentPath();
        QDir::setCurrent(folder_.path());
    }
    void TearDown() override { QDir::setCurrent(saved_); }

    QTemporaryDir folder_;
    QString saved_;
};

TEST_F(MainWindowPages, HelpThanksAndLinksOpenTheirPages) {
    WindowFixture fixture;
    auto form = fixture.Start();
    UrlCatcher catcher;
    const QUrl thanks(QStringLiteral("https://quorva-mail.github.io/index.php?id=14205&spm=6"));
    const QUrl home(QStringLiteral("https://quorva-mail.github.io/"));
    const QUrl support(QStringLiteral("https://quorva-mail.github.io/support"));

    form->Button_Help->click(); // no help file here: nothing opens
    EXPECT_TRUE(catcher.urls.isEmpty());

    QFile help(QDir(folder_.path()).filePath(QStringLiteral("QuorvaMail_help.html")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    form->Button_Help->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.takeFirst(), QUrl::fromLocalFile(help.fileName()));

    form->Poblagodar->click();
    EXPECT_EQ(catcher.urls, QList<QUrl>{thanks});
    catcher.urls.clear();

    // The links tab: a title or an address opens its page, a description does not.
    form->PageControl->setCurrentIndex(2);
    QTableWidget* links = form->ListView_Links;
    const auto click = [links](int row, int column) {
        const QRect cell = links->visualItemRect(links->item(row, column));
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, cell.center());
    };
    click(0, 0);
    click(1, 0);
    click(1, 1);
    click(2, 2);
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(help.fileName()), home, support}));
    EXPECT_EQ(links->item(2, 2)->text(), support.toString());
}

TEST(Settings, DefaultsAndTheFileBesideTheProgram) {
    QTemporaryDir folder;
    const QString ini = QDir(folder.path()).filePath(QStringLiteral("QuorvaMail.ini"));
    ui::ProgramSettings s = ui::LoadProgramSettings(ini);
    EXPECT_EQ(s.webHost, QStringLiteral("quorva-mail.github.io"));
    EXPECT_EQ(s.timeServer, QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(s.timeServerFallback, QStringLiteral("time.google.com"));
    EXPECT_EQ(s.directoryUrl,
              QStringLiteral("https://quorva-mail.github.io/download/quorvamailimap.txt"));

    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nWebHost=http://127.0.0.1:8080\nTimeServer=127.0.0.1:1123\n"
               "TimeServerFallback=  \n");
    file.close();
    s = ui::LoadProgramSettings(ini);
    EXPECT_EQ(s.webHost, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.timeServer, QStringLiteral("127.0.0.1:1123"));
    EXPECT_EQ(s.timeServerFallback, QStringLiteral("time.google.com")); // blank: the default
    EXPECT_EQ(s.directoryUrl, QStringLiteral("http://127.0.0.1:8080/download/quorvamailimap.txt"));
}

} // namespace
} // namespace qm::test
