/*
 * Drives the setup wizard page by page, as a user would, against an installer packed on the fly
 * inside a temporary home, and checks both what each page shows and what ends up on disk. The
 * fixture builds the installer, writes it to disk and gives the wizard an environment whose
 * page-opening, program-starting and quitting callbacks only record what they were asked. goTo
 * clicks Next until the wanted page, ticking the agreement and choosing the apps folder on the
 * way, so any test can start mid-wizard. snapshot compares the whole home tree before and after,
 * to show that a cancel or a failure left nothing behind.
 */
#include "gui_support.h"
#include "platform/disks.h"
#include "setup/core/payload.h"
#include "setup/ui/setup_wizard.h"
#include "tests/support/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so
// comparisons against expected content fail instead of throwing.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Maps each path, relative to root, to its bytes, or to "<dir>" for anything that is not a regular
// file. Two snapshots are therefore equal only if no entry was added, removed or changed. The root
// must exist, or the iterator throws.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
    return files;
}

// Copies the characters as bytes with no terminator, which is the form PackFile contents take.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The wizard over a small packed installer of its own, in a home of its own; the finish page,
// the program start and the end of the application are caught.
class SetupWizardTest : public ::testing::Test {
protected:
    // Builds a 700-byte filler image, inserts the blank block at offset 64 and packs four files
    // behind it. The wizard then reads its payload table from that same offset.
    void SetUp() override {
        std::vector<std::uint8_t> image(700, 0x90);
        const auto blank = setup::blankBlock();
        // The offset 64 here and the subspan(64) below must stay equal, or readPayloadTable looks
        // for the table in the wrong place.
        image.insert(image.begin() + 64, blank.begin(), blank.end());
        // Only the program and its uninstaller carry kEntryExecutable. The program's content of
        // 4096 'N' bytes is what the finish test reads back from the install folder.
        const std::vector<setup::PackFile> files = {
            {"/Quorva Mail", bytesOf(std::string(4096, 'N')), 128, setup::kEntryExecutable},
            {"/Uninstall_Quorva Mail", bytesOf(std::string(1024, 'U')), 128,
             setup::kEntryExecutable},
            {"/QuorvaMail_help.html", bytesOf("<html></html>"), 128, 0},
            {"/budilnik.wav", bytesOf("RIFF"), 2, 0},
        };
        const auto packed = setup::packInstaller(image, files);
        // The installer lives inside the home, so every snapshot includes it. An install that
        // changed it would show up as a difference.
        installer_ = home_.path() / "Setup";
        std::ofstream(installer_, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        // goTo opens this folder on page 2, so it must exist beforehand.
        fs::create_directories(home_.path() / "apps");

        ui::SetupEnvironment environment;
        environment.installerPath = QString::fromStdString(installer_.string());
        environment.table = setup::readPayloadTable(std::span(packed).subspan(64)).table;
        // form_ is declared after records_ and so is destroyed before it. That keeps this pointer
        // valid for the wizard's whole life.
        environment.records = &records_;
        environment.webHost = QStringLiteral("maker.example");
        environment.homeFolder = QString::fromStdString(home_.path().string());
        // These three callbacks only record their calls. The tests then compare pages_, started_
        // and ended_ rather than letting anything open, run or quit.
        environment.openPage = [this](const QUrl& page) { pages_ << page; };
        environment.startProgram = [this](const QString& program, const QString& folder) {
            started_ << program + QStringLiteral(" in ") + folder;
        };
        environment.endApplication = [this] { ended_ = true; };
        form_ = std::make_unique<ui::SetupWizard>(std::move(environment));
        form_->show();
    }

    // Next up to a page, accepting the agreement and picking the folder on the way.
    void goTo(int page) {
        // Page 1 keeps Next disabled until the agreement is ticked. Page 2 opens home/apps, which
        // is the folder installFolder assumes. A target at or below the current page skips the
        // loop and only checks the stack.
        while (form_->currentPageIndex < page) {
            if (form_->currentPageIndex == 1)
                form_->acceptLicenseCheckBox->click();
            if (form_->currentPageIndex == 2)
                form_->openFolder(QString::fromStdString((home_.path() / "apps").string()));
            form_->nextButton->click();
        }
        // A fatal assertion inside a helper returns only from goTo. The calling test carries on
        // unless it checks for the failure.
        ASSERT_EQ(form_->pages->currentIndex(), page);
    }

    // Must agree with the folder goTo opens on page 2, plus the program's own folder name.
    fs::path installFolder() const { return home_.path() / "apps/Quorva Mail"; }

    // Declared first, so the temporary home exists before everything below it and is removed after
    // them.
    TempHome home_;
    platform::InstallRecords records_; // after the home, so it keeps its store there
    fs::path installer_;
    std::unique_ptr<ui::SetupWizard> form_;
    QList<QUrl> pages_;
    QStringList started_;
    bool ended_ = false;
};

// Going back from the folder page clears the agreement, so Next is disabled again. Page 0 hides
// Back.
TEST_F(SetupWizardTest, BackFromTheFolderPageAsksForTheAgreementAgain) {
    EXPECT_TRUE(form_->backButton->isHidden());
    goTo(1);
    EXPECT_FALSE(form_->nextButton->isEnabled());
    form_->acceptLicenseCheckBox->click();
    EXPECT_TRUE(form_->nextButton->isEnabled());
    goTo(2);
    form_->backButton->click();
    EXPECT_EQ(form_->currentPageIndex, 1);
    EXPECT_EQ(form_->pages->currentIndex(), 1);
    EXPECT_FALSE(form_->acceptLicenseCheckBox->isChecked());
    EXPECT_FALSE(form_->nextButton->isEnabled());
    form_->backButton->click();
    EXPECT_EQ(form_->currentPageIndex, 0);
    EXPECT_TRUE(form_->nextButton->isEnabled());
    EXPECT_TRUE(form_->backButton->isHidden());
}

// A folder may be called anything; the install page names it as it is written.
TEST_F(SetupWizardTest, AFolderNameThatLooksLikeHtmlShowsAsWritten) {
    // The name contains quotes, a heading tag and an image tag. A label that treated it as rich
    // text would drop or alter these characters, and the expected substring would then be missing.
    const std::string name = "<h1 style=\"color:red\">X<img src=x.png>";
    fs::create_directories(home_.path() / name);
    goTo(2);
    form_->openFolder(QString::fromStdString((home_.path() / name).string()));
    // Two clicks move from the folder page through page 3 to the install page, index 4.
    form_->nextButton->click();
    form_->nextButton->click();
    ASSERT_EQ(form_->currentPageIndex, 4);
    const QString shown =
        rendered(form_->installTargetLabel->text(), form_->installTargetLabel->textFormat());
    EXPECT_TRUE(shown.contains(QString::fromStdString(name + "/Quorva Mail")))
        << shown.toStdString();
}

// The folder page names the disk by its mount point and device, what the install takes (this
// payload: under a megabyte) and the free space in the figure it always had.
TEST_F(SetupWizardTest, TheFolderPageNamesTheDiskOfTheFolderAndItsFreeSpace) {
    goTo(2);
    // Opening the folder here is what fills freeSpaceLabel for that folder's disk.
    form_->openFolder(QString::fromStdString((home_.path() / "apps").string()));
    const QString line = form_->freeSpaceLabel->text();
    const QString disk = QString::fromStdString(platform::diskDisplayNameOf(home_.path() / "apps"));
    ASSERT_FALSE(disk.isEmpty());
    // The disk name already carries its guillemets, so the check at the end can look for it
    // verbatim after "На диске ".
    EXPECT_TRUE(disk.startsWith(QStringLiteral("«/"))) << disk.toStdString();
    // The required figure is fixed at 1 Mb for this payload. The free figure may contain spaces,
    // dots, commas, no-break spaces or narrow no-break spaces, so any locale's digit grouping
    // matches.
    const QRegularExpression shape(
        QStringLiteral("^Программе необходимо 1 Mb\\. На диске «(/[^»]*)» \\(([^()]+)\\): "
                       "[0-9][0-9\\s.,\u00a0\u202f]* Mb свободно\\.$"));
    const QRegularExpressionMatch match = shape.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("На диске ") + disk + QStringLiteral(": ")))
        << line.toStdString();
}

// Each listing starts at its top, whatever the last one was scrolled to, and the root, however
// it is reached, offers nothing above it.
TEST_F(SetupWizardTest, AListingStartsAtItsTopAndTheRootHasNoParent) {
    // Two hundred subfolders make the list taller than its view, giving the scroll bar a non-zero
    // maximum.
    const fs::path many = home_.path() / "many";
    for (int i = 0; i < 200; ++i)
        fs::create_directories(many / ("folder" + std::to_string(1000 + i)));
    goTo(2);
    form_->openFolder(QString::fromStdString(many.string()));
    // Lets the layout run so that the scroll bar's range and position reflect the new listing
    // before they are read.
    QApplication::processEvents();
    QScrollBar* bar = form_->folderList->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The last folder current and in view, as after walking down to it; then a new listing.
    form_->folderList->setCurrentRow(form_->folderList->count() - 1);
    QApplication::processEvents();
    ASSERT_GT(bar->value(), 0);
    form_->openFolder(QString::fromStdString(many.string()));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // A listing below the root begins with the ".." entry.
    EXPECT_EQ(form_->folderList->item(0)->text(), QStringLiteral(".."));

    // The root is reached as written, through "..", and with a doubled slash. None of these may
    // offer ".." first.
    for (const char* root : {"/", "/tmp/..", "//"}) {
        form_->openFolder(QString::fromLatin1(root));
        ASSERT_GT(form_->folderList->count(), 0) << root;
        EXPECT_NE(form_->folderList->item(0)->text(), QStringLiteral("..")) << root;
    }
}

// Volumes are mounted inside one tree: a folder walked into on another volume (a tmpfs here) is the
// folder installed into, and the drive box names its volume; choosing a drive in the box still
// moves the list to that volume's root.
TEST_F(SetupWizardTest, TheFolderWalkedIntoIsTheOneInstalledIntoOnAnyVolume) {
    // mkdtemp rewrites the XXXXXX in place, so pattern then names the created folder. The test is
    // skipped when /dev/shm is missing or the folder cannot be made.
    char pattern[] = "/dev/shm/qm-wizard-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern))
        GTEST_SKIP() << "no tmpfs at /dev/shm to walk into";
    const QString other = QString::fromLatin1(pattern);
    goTo(2);
    form_->openFolder(QString::fromStdString((home_.path() / "apps").string()));
    // Remembers the drive entry for the home volume, so it can be selected again at the end.
    const QString home = form_->driveCombo->currentText();
    form_->openFolder(other);
    EXPECT_EQ(form_->directory(), other);
    EXPECT_EQ(form_->driveCombo->currentText(), QStringLiteral("/dev/shm"));
    EXPECT_EQ(form_->installFolderEdit->text(), other + QStringLiteral("/Quorva Mail"));
    form_->openFolder(QStringLiteral("/"));
    EXPECT_EQ(form_->directory(), QStringLiteral("/"));

    // Choosing a drive in the box sets the listing to that volume's root, unlike walking into a
    // folder.
    form_->driveCombo->setCurrentIndex(form_->driveCombo->findText(QStringLiteral("/dev/shm")));
    EXPECT_EQ(form_->directory(), QStringLiteral("/dev/shm"));
    form_->driveCombo->setCurrentIndex(form_->driveCombo->findText(home));
    EXPECT_EQ(form_->directory(), home);
    // The folder is still empty at this point, so fs::remove can delete it.
    fs::remove(pattern);
}

// A path longer than the page loses its middle on the install page, and its tooltip keeps it.
TEST_F(SetupWizardTest, ALongInstallPathStaysWithinItsLabel) {
    // 160 characters make the path wider than the label, which forces it to be elided.
    const std::string name(160, 'n');
    const fs::path parent = home_.path() / "apps" / name;
    fs::create_directories(parent);
    goTo(2);
    form_->openFolder(QString::fromStdString(parent.string()));
    form_->nextButton->click();
    form_->nextButton->click();
    ASSERT_EQ(form_->currentPageIndex, 4);
    QLabel* label = form_->installTargetLabel;
    const QString shown = label->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Устанавливается в "))) << shown.toStdString();
    // U+2026 is the ellipsis that stands in for the lost middle. The end, "Quorva Mail", must
    // stay, while the full path lives only in the tooltip.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Quorva Mail"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_TRUE(
        label->toolTip().contains(QString::fromStdString((parent / "Quorva Mail").string())))
        << label->toolTip().toStdString();
}

// Unticking the start-menu box disables its entries, and that choice survives Back. Going on to
// page 5 runs the install with no programs-menu folder but still with a desktop entry.
TEST_F(SetupWizardTest, TheStartMenuChoiceSurvivesLeavingAndReenteringItsPage) {
    goTo(3);
    EXPECT_EQ(form_->startMenuFolderEdit->text(), QStringLiteral("Quorva Mail"));
    form_->startMenuCheckBox->click();
    EXPECT_FALSE(form_->startMenuEntries->isEnabled());
    goTo(4);
    EXPECT_EQ(form_->nextButton->text(), QStringLiteral("Установить"));
    form_->backButton->click();
    EXPECT_EQ(form_->currentPageIndex, 3);
    EXPECT_FALSE(form_->startMenuCheckBox->isChecked());
    EXPECT_FALSE(form_->startMenuEntries->isEnabled());
    goTo(5);
    EXPECT_EQ(form_->nextButton->text(), QStringLiteral("Готово"));
    EXPECT_FALSE(fs::exists(home_.programs() / "Quorva Mail"));
    EXPECT_TRUE(fs::is_regular_file(home_.desktop() / "Quorva Mail.desktop"));
    EXPECT_EQ(readFile(home_.uninstallKey() / "Nazva_Papki"), "Quorva Mail");
}

TEST_F(SetupWizardTest, FinishingWithBelarusianWritesItsIndexAndStartsTheNotifier) {
    // goTo(5) clicks Установить on page 4, so the install has already happened when this returns.
    goTo(5);
    EXPECT_EQ(readFile(installFolder() / "Quorva Mail"), std::string(4096, 'N'));
    EXPECT_TRUE(form_->cancelButton->isHidden());
    form_->belarusianRadio->click();
    form_->nextButton->click();
    // Choosing Belarusian and pressing Готово writes these four bytes, with 1 in the first byte.
    EXPECT_EQ(readFile(installFolder() / "yazik.txt"), std::string("\1\0\0\0", 4));
    EXPECT_TRUE(ended_);
    const QString folder = QString::fromStdString(installFolder().string());
    // The program is started from the install folder, and that folder is passed with a trailing
    // slash.
    EXPECT_EQ(started_, QStringList{folder + QStringLiteral("/Quorva Mail in ") + folder +
                                    QStringLiteral("/")});
    EXPECT_EQ(pages_,
              QList<QUrl>{QUrl(QStringLiteral("https://maker.example/index.php?id=14&spm=10"))});
}

// Answering No keeps the wizard on page 4 and the application running. Answering Yes ends it.
// Neither answer changes the home, because nothing is installed before page 4's button is pressed.
TEST_F(SetupWizardTest, CancelAnsweredYesBeforeInstallingLeavesTheMachineUntouched) {
    goTo(4);
    const auto before = snapshot(home_.path());
    {
        // Answers the next modal dialog with No and keeps its text. The block ends the answerer
        // before the Yes round.
        ModalAnswerer no(false);
        form_->cancelButton->click();
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_TRUE(no.texts[0].contains(QStringLiteral("Вы желаете прервать процесс установки?")));
    }
    EXPECT_FALSE(ended_);
    EXPECT_EQ(form_->currentPageIndex, 4);
    {
        ModalAnswerer yes(true);
        form_->cancelButton->click();
    }
    EXPECT_TRUE(ended_);
    EXPECT_EQ(snapshot(home_.path()), before);
}

// Closing on the finish page ends the application but skips everything Готово does: no language
// file, no started program, no opened page.
TEST_F(SetupWizardTest, ClosingAfterTheInstallWritesNoLanguageAndStartsNothing) {
    goTo(5);
    {
        ModalAnswerer yes(true);
        form_->close();
    }
    EXPECT_TRUE(ended_);
    EXPECT_TRUE(fs::is_regular_file(installFolder() / "Quorva Mail"));
    EXPECT_FALSE(fs::exists(installFolder() / "yazik.txt"));
    EXPECT_TRUE(started_.isEmpty());
    EXPECT_TRUE(pages_.isEmpty());
}

TEST_F(SetupWizardTest, AFailedInstallSaysWhatFailedAndStaysOnTheInstallPage) {
    // A regular file takes the install folder's path, so creating the folder fails. The snapshot
    // is taken afterwards, so the file is part of the expected state.
    std::ofstream(installFolder()) << "a file where the folder belongs";
    goTo(4);
    const auto before = snapshot(home_.path());
    {
        ModalAnswerer ok(true);
        form_->nextButton->click();
        ASSERT_EQ(ok.texts.size(), 1);
        EXPECT_TRUE(ok.texts[0].startsWith(QStringLiteral("Не удалось установить Quorva Mail: ")))
            << ok.texts[0].toStdString();
        EXPECT_TRUE(ok.texts[0].contains(QString::fromStdString(installFolder().string())));
    }
    EXPECT_EQ(form_->currentPageIndex, 4);
    EXPECT_EQ(form_->nextButton->text(), QStringLiteral("Установить"));
    EXPECT_FALSE(form_->cancelButton->isHidden());
    EXPECT_FALSE(ended_);
    EXPECT_TRUE(started_.isEmpty());
    // No registration, menu folder or desktop entry.
    EXPECT_EQ(snapshot(home_.path()), before);
}

// A saved install record whose uninstall command points into srv/Quorva Mail makes the folder page
// propose srv.
TEST_F(SetupWizardTest, AnEarlierInstallIsProposedAgain) {
    fs::create_directories(home_.path() / "srv/Quorva Mail");
    platform::InstallRecord record;
    record.uninstallCommand =
        "\"" + (home_.path() / "srv/Quorva Mail/Uninstall_Quorva Mail").string() + "\"";
    ASSERT_TRUE(records_.save("Quorva Mail", record));
    goTo(1);
    form_->acceptLicenseCheckBox->click();
    form_->nextButton->click();
    EXPECT_EQ(form_->directory(), QString::fromStdString((home_.path() / "srv").string()));
    EXPECT_EQ(form_->installFolderEdit->text(),
              QString::fromStdString((home_.path() / "srv/Quorva Mail").string()));

    // A recorded folder that is gone gives way to the nearest one that is still there.
    fs::remove_all(home_.path() / "srv");
    // Back clears the agreement, so it is ticked again before Next. The folder page then falls
    // back to the home, the nearest ancestor of srv that still exists.
    form_->backButton->click();
    form_->acceptLicenseCheckBox->click();
    form_->nextButton->click();
    EXPECT_EQ(form_->directory(), QString::fromStdString(home_.path().string()));
}

} // namespace
} // namespace qm::test
