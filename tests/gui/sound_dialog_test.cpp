/*
 * Tests how a sound file is picked. chooseSoundFile turns the field's text and the program folder
 * into a SoundDialogRequest for an injected chooser. It then maps the chooser's answer back to
 * field text and stores the dialog's size and view style in the options. openSoundDialog is the
 * real QFileDialog behind such a chooser. FakeChooser stands in for the dialog in the first tests,
 * recording the request and returning a preset answer, while the last test drives the real dialog
 * through test::whenModal, whose callback inspects and closes it.
 */
#include "gui_support.h"
#include "notifier/ui/sound_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace qm::ui {
namespace {

// Writes four bytes so the path exists as a non-empty file; the ASSERT only leaves this helper, so
// a failed open is reported but the calling test carries on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("RIFF");
}

// A chooser that records what the dialog was asked to show and answers as given.
struct FakeChooser {
    // Left empty, the chooser answers as a cancelled dialog does.
    std::optional<SoundDialogAnswer> answer;
    // The last request the dialog was given, so a test can check what chooseSoundFile built.
    std::optional<SoundDialogRequest> asked;
    // The lambda holds this, so the FakeChooser must outlive every call made with it; keeping it
    // in the fixture does that.
    SoundChooser fn() {
        return [this](const SoundDialogRequest& request) {
            asked = request;
            return answer;
        };
    }
};

// Two separate temporary folders: one plays the program's folder, whose files the field keeps by
// bare name, the other any folder outside it.
class ChooseSoundFileTest : public ::testing::Test {
protected:
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    core::Options options;
    FakeChooser chooser;

    QString inProgram(const char* name) { return program.filePath(QString::fromUtf8(name)); }
    QString elsewherePath(const char* name) { return elsewhere.filePath(QString::fromUtf8(name)); }
};

TEST_F(ChooseSoundFileTest, StartsWhereTheFieldPoints) {
    options.soundDialogWidth = 640;
    options.soundDialogHeight = 480;
    options.soundDialogViewStyle = 3;
    // A bare name in the field opens the dialog in the program folder with that name preselected,
    // and the size and view style come from the options.
    chooseSoundFile(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.fn());
    ASSERT_TRUE(chooser.asked);
    EXPECT_EQ(chooser.asked->title, QStringLiteral("Открыть фаил звука"));
    EXPECT_EQ(chooser.asked->filters,
              (QStringList{QStringLiteral("Звук (*.wav)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(chooser.asked->folder, program.path());
    EXPECT_EQ(chooser.asked->fileName, QStringLiteral("prishol_mail.wav"));
    EXPECT_EQ(chooser.asked->width, 640);
    EXPECT_EQ(chooser.asked->height, 480);
    EXPECT_EQ(chooser.asked->viewStyle, 3);

    // A full path padded with spaces is trimmed and split, so its own folder and its file name go
    // to the dialog.
    chooseSoundFile(QStringLiteral("  ") + elsewherePath("звонок.wav") + QStringLiteral(" "),
                    program.path(), options, chooser.fn());
    EXPECT_EQ(chooser.asked->folder, elsewhere.path());
    EXPECT_EQ(chooser.asked->fileName, QStringLiteral("звонок.wav"));
}

TEST_F(ChooseSoundFileTest, AFileInTheProgramFolderIsKeptByName) {
    touch(inProgram("budilnik.wav"));
    // The answer's size and style are what the dialog reports back; a confirmed, existing file
    // stores them in the options.
    chooser.answer = SoundDialogAnswer{inProgram("budilnik.wav"), 700, 500, 3};
    EXPECT_EQ(chooseSoundFile(QString(), program.path(), options, chooser.fn()),
              QStringLiteral("budilnik.wav"));
    EXPECT_EQ(options.soundDialogWidth, 700);
    EXPECT_EQ(options.soundDialogHeight, 500);
    EXPECT_EQ(options.soundDialogViewStyle, 3);

    touch(elsewherePath("мой звук.wav"));
    chooser.answer = SoundDialogAnswer{elsewherePath("мой звук.wav"), 710, 510, 2};
    // A file outside the program folder comes back as its full path, not its name.
    EXPECT_EQ(
        chooseSoundFile(QStringLiteral("budilnik.wav"), program.path(), options, chooser.fn()),
        elsewherePath("мой звук.wav"));
    EXPECT_EQ(options.soundDialogWidth, 710);
}

TEST_F(ChooseSoundFileTest, CancellingKeepsTheFieldAndTheDialogSettings) {
    touch(inProgram("prishol_mail.wav"));
    const core::Options before = options;
    // An empty answer is a cancel: the field's text comes back unchanged.
    chooser.answer.reset();
    EXPECT_EQ(
        chooseSoundFile(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.fn()),
        QStringLiteral("prishol_mail.wav"));
    // A confirmed name that is no file (gone meanwhile, or a folder) changes nothing either.
    chooser.answer = SoundDialogAnswer{inProgram("gone.wav"), 900, 900, 3};
    EXPECT_EQ(
        chooseSoundFile(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.fn()),
        QStringLiteral("prishol_mail.wav"));
    // A folder that exists is still no file, so it is refused like the missing file above.
    chooser.answer = SoundDialogAnswer{program.path(), 900, 900, 3};
    EXPECT_EQ(chooseSoundFile(QStringLiteral("x.wav"), program.path(), options, chooser.fn()),
              QStringLiteral("x.wav"));
    // None of the three refused answers stored its 900 by 900 size or its style in the options.
    EXPECT_EQ(options.soundDialogWidth, before.soundDialogWidth);
    EXPECT_EQ(options.soundDialogViewStyle, before.soundDialogViewStyle);
}

TEST(OpenSoundDialog, FiltersViewSizeAndThePlayButton) {
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("звонок.wav"));
    touch(wav);
    touch(folder.filePath(QStringLiteral("notes.txt")));

    SoundDialogRequest request;
    request.folder = folder.path();
    request.fileName = QStringLiteral("звонок.wav");
    request.width = 720;
    request.height = 530;
    request.viewStyle = 3;

    QStringList played;
    QString title;
    QStringList filters;
    QString chosenFilter;
    bool details = false;
    QSize size;
    // Runs once openSoundDialog shows its dialog: reads what it was set up with, clicks the play
    // button, then changes the view and size as a user would before accepting.
    test::whenModal([&](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        chosenFilter = dialog->selectedNameFilter();
        details = dialog->viewMode() == QFileDialog::Detail;
        size = dialog->size();
        auto* play = dialog->findChild<QToolButton*>(QStringLiteral("OpenSoundDialogPlayButton"));
        ASSERT_NE(play, nullptr);
        play->click();
        // Switching to the list view and resizing here must show up in the answer as style 2 and
        // 760 by 560.
        dialog->setViewMode(QFileDialog::List);
        dialog->resize(760, 560);
        d->accept(); // as the open button does
    });
    // The last argument receives each file the play button plays; only the preselected file is
    // expected.
    const auto answer = openSoundDialog(nullptr, request, DialogTexts(),
                                        [&](const QString& file) { played << file; });
    EXPECT_EQ(title, QStringLiteral("Открыть фаил звука"));
    EXPECT_EQ(filters, request.filters);
    EXPECT_EQ(chosenFilter, QStringLiteral("Звук (*.wav)"));
    EXPECT_TRUE(details);
    // The dialog opens at the request's remembered size and, with style 3, in the detail view.
    EXPECT_EQ(size, QSize(720, 530));
    EXPECT_EQ(played, QStringList{wav});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->file, wav);
    EXPECT_EQ(answer->width, 760);
    EXPECT_EQ(answer->height, 560);
    EXPECT_EQ(answer->viewStyle, 2);

    // A remembered style the dialog has no view of is kept while the user keeps the list.
    request.viewStyle = 0;
    // Rejected, the dialog gives no answer at all.
    test::whenModal([](QDialog* d) { d->reject(); });
    EXPECT_FALSE(openSoundDialog(nullptr, request, DialogTexts(), [](const QString&) {}));
    test::whenModal([](QDialog* d) { d->accept(); });
    const auto kept = openSoundDialog(nullptr, request, DialogTexts(), [](const QString&) {});
    ASSERT_TRUE(kept);
    // Accepting in the list view does not overwrite the remembered style 0 with 2.
    EXPECT_EQ(kept->viewStyle, 0);
}

} // namespace
} // namespace qm::ui
