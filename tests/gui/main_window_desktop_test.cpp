/*
 * Drives the main window through a test fixture to check skins, the autostart entry, the help and
 * link pages, and the program settings file. Each window test starts a window from a WindowFixture
 * and clicks named controls found through control<>(). It then reads the result back from the
 * window, the application palette and style sheet, or files on disk. Modal dialogs are answered by
 * callbacks registered with whenModal before the click that opens them, while ModalAnswerer and
 * UrlCatcher collect the message texts and opened URLs the tests check. Two fixtures redirect the
 * configuration home and the current folder for one test and put them back afterwards.
 */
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
void chooseInSkinDialog(int row, bool confirm, QColor* previewed = nullptr) {
    // The handler is only registered here and runs when the next modal dialog opens, so callers
    // must call this before the click that shows the dialog; the lambda copies the pointer, so
    // `previewed` must still exist at that click.
    whenModal([=](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выбор скина"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("SkinList"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), core::kSkinCount);
        // Changing the current row is what previews the skin, so the application palette is read
        // right after it, while the dialog is still open.
        list->setCurrentRow(row);
        if (previewed)
            *previewed = QApplication::palette().color(QPalette::Window);
        // Accepting keeps the highlighted skin; rejecting lets the window put back the skin it had
        // before the dialog.
        confirm ? dialog->accept() : dialog->reject();
    });
}

// The reference colour is computed from the skin's look rather than read from a running window;
// the index must be one that findSkin knows, because its result is dereferenced directly.
QColor skinWindowColour(int index) {
    return ui::skinPalette(core::findSkin(index)->look).color(QPalette::Window);
}

TEST(MainWindowSkins, TheDefaultSkinAndAlertStyleAtFirstStart) {
    WindowFixture fixture;
    auto form = fixture.start();
    // With nothing saved, the window starts on skin 81 with the terminal alert style, as the
    // assertions below require.
    EXPECT_EQ(form->currentSkin(), 81);
    EXPECT_EQ(form->palette().color(QPalette::Window), skinWindowColour(81));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(form->alerts().look().style, core::AlertStyle::Terminal);
    // The alert size depends on the screen the window is on, so the expected size is computed from
    // the same geometry instead of being fixed.
    const QSize screen = form->screen()->geometry().size();
    EXPECT_EQ(form->alerts().look().size,
              core::alertSizeForScreen(screen.width(), screen.height(), false));
}

TEST(MainWindowSkins, TheSkinDialogAppliesOnConfirmationAndRevertsOnCancel) {
    WindowFixture fixture;
    auto form = fixture.start();

    QColor previewed;
    // The first pass highlights 82 and cancels: the preview must show 82 while the dialog is open,
    // and afterwards the current skin, the saved option and the palette must all be back at 81.
    chooseInSkinDialog(82, false, &previewed);
    control<QPushButton>(*form, "skinButton")->click();
    EXPECT_EQ(previewed, skinWindowColour(82)); // shown while highlighted
    EXPECT_EQ(form->currentSkin(), 81);
    EXPECT_EQ(form->sharedState().options.skinIndex, 81);
    EXPECT_EQ(form->palette().color(QPalette::Window), skinWindowColour(81));

    chooseInSkinDialog(77, true); // "Windows 7 Pink"
    control<QPushButton>(*form, "skinButton")->click();
    EXPECT_EQ(form->currentSkin(), 77);
    EXPECT_EQ(form->sharedState().options.skinIndex, 77);
    EXPECT_EQ(form->palette().color(QPalette::Window), skinWindowColour(77));
    // The alert follows at the next apply.
    EXPECT_EQ(form->alerts().look().style, core::AlertStyle::Terminal);
    // The alert style only changes when the apply button is pressed, not when the skin is chosen.
    control<QPushButton>(*form, "applyMailButton")->click();
    EXPECT_EQ(form->alerts().look().style, core::AlertStyle::Windows7);

    // A restart keeps the saved skin.
    form.reset();
    // Starting again from the same fixture reads the state the first window stored, which must now
    // carry skin 77.
    form = fixture.start();
    EXPECT_EQ(form->currentSkin(), 77);
    EXPECT_EQ(form->palette().color(QPalette::Window), skinWindowColour(77));
}

TEST(MainWindowSkins, SkinsOfOneFamilyLookDifferent) {
    // Pairs of skin indices whose looks must differ. applySkin sets the palette and style sheet
    // for the whole application, so each is read straight after its own apply.
    const std::pair<int, int> families[] = {{41, 43}, {76, 78}, {81, 82}, {59, 61}};
    for (const auto& [a, b] : families) {
        SCOPED_TRACE(a);
        ui::applySkin(*core::findSkin(a));
        const QPalette first = QApplication::palette();
        const QString firstSheet = qApp->styleSheet();
        ui::applySkin(*core::findSkin(b));
        EXPECT_NE(QApplication::palette().color(QPalette::Window), first.color(QPalette::Window));
        EXPECT_NE(QApplication::palette().color(QPalette::Button), first.color(QPalette::Button));
        EXPECT_NE(qApp->styleSheet(), firstSheet);
    }
}

// A home of its own for the autostart folder, set before the window looks for it.
class MainWindowAutostart : public ::testing::Test {
protected:
    // The earlier value is kept so TearDown can restore it or remove it; overwrite flag 1 points
    // the configuration home at the temporary folder before any window is started.
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        // Puts back the exact earlier state: a variable that was unset is unset again rather than
        // left empty.
        saved_ ? setenv("XDG_CONFIG_HOME", saved_->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    }
    QString entryPath() const {
        return config_.path() + QStringLiteral("/autostart/Quorva Mail.desktop");
    }
    // Reads the whole entry as UTF-8; a missing file gives an empty string, so every contains()
    // check on it fails.
    QString entry() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir config_;
    std::optional<std::string> saved_;
};

TEST_F(MainWindowAutostart, ApplyingBringsTheEntryInLine) {
    WindowFixture fixture;
    auto form = fixture.start();
    ModalAnswerer answerer;

    control<QPushButton>(*form, "applyMailButton")->click(); // off, and no entry: nothing to do
    EXPECT_FALSE(QFile::exists(entryPath()));

    control<QCheckBox>(*form, "autostartCheckBox")->setChecked(true);
    control<QPushButton>(*form, "applyMailButton")->click();
    // The executable path is written in quotes after Exec=, and the Path= line names the program
    // folder, each ending in a newline.
    const QString exec =
        QStringLiteral("Exec=\"") + fixture.executablePath() + QStringLiteral("\"\n");
    EXPECT_TRUE(entry().contains(exec)) << entry().toStdString();
    EXPECT_TRUE(
        entry().contains(QStringLiteral("Path=") + fixture.programDir() + QLatin1Char('\n')));

    // The program moved: the next apply points the entry at the new place.
    WindowFixture moved;
    auto movedForm = moved.start();
    control<QCheckBox>(*movedForm, "autostartCheckBox")->setChecked(true);
    control<QPushButton>(*movedForm, "applyMailButton")->click();
    EXPECT_TRUE(entry().contains(QStringLiteral("Exec=\"") + moved.executablePath()));
    EXPECT_FALSE(entry().contains(fixture.programDir()));

    // Turning autostart off deletes the entry, and a second apply with nothing left to delete must
    // also pass without a message.
    control<QCheckBox>(*movedForm, "autostartCheckBox")->setChecked(false);
    control<QPushButton>(*movedForm, "applyMailButton")->click();
    EXPECT_FALSE(QFile::exists(entryPath()));
    control<QPushButton>(*movedForm, "applyMailButton")->click();
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_TRUE(answerer.texts.isEmpty()); // nothing here is ever reported
}

// Runs the test in a current folder of its own: the help file is looked for there.
class MainWindowPages : public ::testing::Test {
protected:
    // QDir::setCurrent changes the current folder of the whole process, so the old one is saved
    // here and restored in TearDown.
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
    auto form = fixture.start();
    UrlCatcher catcher;
    const QUrl thanks(QStringLiteral("https://quorva-mail.github.io/index.php?id=14205&spm=6"));
    const QUrl home(QStringLiteral("https://quorva-mail.github.io/"));
    const QUrl support(QStringLiteral("https://quorva-mail.github.io/support"));

    control<QPushButton>(*form, "helpButton")->click(); // no help file here: nothing opens
    EXPECT_TRUE(catcher.urls.isEmpty());

    // An empty file is enough, because the help button only needs the file to exist in the current
    // folder and then opens it as a local file URL.
    QFile help(QDir(folder_.path()).filePath(QStringLiteral("QuorvaMail_help.html")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    control<QPushButton>(*form, "helpButton")->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    // takeFirst also empties the list, so the next button's check starts from nothing.
    EXPECT_EQ(catcher.urls.takeFirst(), QUrl::fromLocalFile(help.fileName()));

    control<QPushButton>(*form, "thanksButton")->click();
    EXPECT_EQ(catcher.urls, QList<QUrl>{thanks});
    catcher.urls.clear();

    // The links tab: a title or an address opens its page, a description does not.
    control<QTabWidget>(*form, "tabs")->setCurrentWidget(control<QWidget>(*form, "linksTab"));
    QTableWidget* links = control<QTableWidget>(*form, "linksTable");
    // Clicks the centre of a cell on the viewport as a mouse would, so the table's own click
    // handling decides what opens.
    const auto click = [links](int row, int column) {
        const QRect cell = links->visualItemRect(links->item(row, column));
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, cell.center());
    };
    // Four clicks but only three pages: row 0 opens the help file, only one of the two clicks on
    // row 1 reaches the home page, and the row 2 cell holding the support address opens it.
    click(0, 0);
    click(1, 0);
    click(1, 1);
    click(2, 2);
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(help.fileName()), home, support}));
    EXPECT_EQ(links->item(2, 2)->text(), support.toString());
}

TEST(Settings, DefaultsAndTheFileBesideTheProgram) {
    QTemporaryDir folder;
    // The file does not exist yet, so the first load must give every default.
    const QString ini = QDir(folder.path()).filePath(QStringLiteral("QuorvaMail.ini"));
    ui::ProgramSettings s = ui::loadProgramSettings(ini);
    EXPECT_EQ(s.webHost, QStringLiteral("quorva-mail.github.io"));
    EXPECT_EQ(s.timeServer, QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(s.timeServerFallback, QStringLiteral("time.google.com"));
    EXPECT_EQ(s.directoryUrl,
              QStringLiteral("https://quorva-mail.github.io/download/quorvamailimap.txt"));

    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // WebHost and TimeServer are overridden, and TimeServerFallback holds only spaces.
    file.write("[General]\nWebHost=http://127.0.0.1:8080\nTimeServer=127.0.0.1:1123\n"
               "TimeServerFallback=  \n");
    file.close();
    s = ui::loadProgramSettings(ini);
    EXPECT_EQ(s.webHost, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.timeServer, QStringLiteral("127.0.0.1:1123"));
    EXPECT_EQ(s.timeServerFallback, QStringLiteral("time.google.com")); // blank: the default
    // The directory address is built from WebHost, so changing the host moves it too.
    EXPECT_EQ(s.directoryUrl, QStringLiteral("http://127.0.0.1:8080/download/quorvamailimap.txt"));
}

TEST(Settings, PushIsOnUnlessTheFileSaysOff) {
    QTemporaryDir folder;
    const QString ini = QDir(folder.path()).filePath(QStringLiteral("QuorvaMail.ini"));
    // A missing file leaves push on.
    EXPECT_TRUE(ui::loadProgramSettings(ini).push);
    const struct {
        const char* value;
        bool push;
    } rows[] = {{"false", false}, {"OFF", false}, {" no ", false}, {"0", false},
                {"true", true},   {"", true},     {"maybe", true}};
    // Each row rewrites the file from scratch. Only false, off, no and 0 turn push off, regardless
    // of letter case and surrounding spaces; an empty or unknown value keeps it on.
    for (const auto& row : rows) {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[General]\nPush=") + row.value + "\n");
        file.close();
        EXPECT_EQ(ui::loadProgramSettings(ini).push, row.push) << row.value;
    }
}

} // namespace
} // namespace qm::test
