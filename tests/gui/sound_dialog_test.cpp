#include "gui_support.h"
#include "notifier/ui/sound_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace qm::ui {
namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("RIFF");
}

// A chooser that records what the dialog was asked to show and answers as given.
struct FakeChooser {
    std::optional<SoundDialogAnswer> answer;
    std::optional<SoundDialogRequest> asked;
    SoundChooser Fn() {
        return [this](const SoundDialogRequest& request) {
            asked = request;
            return answer;
        };
    }
};

class VyborZvukaTest : public ::testing::Test {
protected:
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    core::Options options;
    FakeChooser chooser;

    QString InProgram(const char* name) { return program.filePath(QString::fromUtf8(name)); }
    QString Elsewhere(const char* name) { return elsewhere.filePath(QString::fromUtf8(name)); }
};

TEST_F(VyborZvukaTest, StartsWhereTheFieldPoints) {
    options.SoundDialogWidth = 640;
    options.SoundDialogHeight = 480;
    options.SoundDialogViewStyle = 3;
    VyborZvuka(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.Fn());
    ASSERT_TRUE(chooser.asked);
    EXPECT_EQ(chooser.asked->title, QStringLiteral("Открыть фаил звука"));
    EXPECT_EQ(chooser.asked->filters,
              (QStringList{QStringLiteral("Звук (*.wav)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(chooser.asked->folder, program.path());
    EXPECT_EQ(chooser.asked->fileName, QStringLiteral("prishol_mail.wav"));
    EXPECT_EQ(chooser.asked->width, 640);
    EXPECT_EQ(chooser.asked->height, 480);
    EXPECT_EQ(chooser.asked->viewStyle, 3);

    VyborZvuka(QStringLiteral("  ") + Elsewhere("звонок.wav") + QStringLiteral(" "), program.path(),
               options, chooser.Fn());
    EXPECT_EQ(chooser.asked->folder, elsewhere.path());
    EXPECT_EQ(chooser.asked->fileName, QStringLiteral("звонок.wav"));
}

TEST_F(VyborZvukaTest, AFileInTheProgramFolderIsKeptByName) {
    Touch(InProgram("budilnik.wav"));
    chooser.answer = SoundDialogAnswer{InProgram("budilnik.wav"), 700, 500, 3};
    EXPECT_EQ(VyborZvuka(QString(), program.path(), options, chooser.Fn()),
              QStringLiteral("budilnik.wav"));
    EXPECT_EQ(options.SoundDialogWidth, 700);
    EXPECT_EQ(options.SoundDialogHeight, 500);
    EXPECT_EQ(options.SoundDialogViewStyle, 3);

    Touch(Elsewhere("мой звук.wav"));
    chooser.answer = SoundDialogAnswer{Elsewhere("мой звук.wav"), 710, 510, 2};
    EXPECT_EQ(VyborZvuka(QStringLiteral("budilnik.wav"), program.path(), options, chooser.Fn()),
              Elsewhere("мой звук.wav"));
    EXPECT_EQ(options.SoundDialogWidth, 710);
}

TEST_F(VyborZvukaTest, CancellingKeepsTheFieldAndTheDialogSettings) {
    Touch(InProgram("prishol_mail.wav"));
    const core::Options before = options;
    chooser.answer.reset();
    EXPECT_EQ(VyborZvuka(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.Fn()),
              QStringLiteral("prishol_mail.wav"));
    // A confirmed name that is no file (gone meanwhile, or a folder) changes nothing either.
    chooser.answer = SoundDialogAnswer{InProgram("gone.wav"), 900, 900, 3};
    EXPECT_EQ(VyborZvuka(QStringLiteral("prishol_mail.wav"), program.path(), options, chooser.Fn()),
              QStringLiteral("prishol_mail.wav"));
    chooser.answer = SoundDialogAnswer{program.path(), 900, 900, 3};
    EXPECT_EQ(VyborZvuka(QStringLiteral("x.wav"), program.path(), options, chooser.Fn()),
              QStringLiteral("x.wav"));
    EXPECT_EQ(options.SoundDialogWidth, before.SoundDialogWidth);
    EXPECT_EQ(options.SoundDialogViewStyle, before.SoundDialogViewStyle);
}

TEST(OpenSoundDialog, FiltersViewSizeAndThePlayButton) {
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("звонок.wav"));
    Touch(wav);
    Touch(folder.filePath(QStringLiteral("notes.txt")));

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
    test::WhenModal([&](QDialog* d) {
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
        dialog->setViewMode(QFileDialog::List);
        dialog->resize(760, 560);
        d->accept(); // as the open button does
    });
    const auto answer = OpenSoundDialog(nullptr, request, DialogTexts(),
                                        [&](const QString& file) { played << file; });
    EXPECT_EQ(title, QStringLiteral("Открыть фаил звука"));
    EXPECT_EQ(filters, request.filters);
    EXPECT_EQ(chosenFilter, QStringLiteral("Звук (*.wav)"));
    EXPECT_TRUE(details);
    EXPECT_EQ(size, QSize(720, 530));
    EXPECT_EQ(played, QStringList{wav});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->file, wav);
    EXPECT_EQ(answer->width, 760);
    EXPECT_EQ(answer->height, 560);
    EXPECT_EQ(answer->viewStyle, 2);

    // A remembered style the dialog has no view of is kept while the user keeps the list.
    request.viewStyle = 0;
    test::WhenModal([](QDialog* d) { d->reject(); });
    EXPECT_FALSE(OpenSoundDialog(nullptr, request, DialogTexts(), [](const QString&) {}));
    test::WhenModal([](QDialog* d) { d->accept(); });
    const auto kept = OpenSoundDialog(nullptr, request, DialogTexts(), [](const QString&) {});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->viewStyle, 0);
}

} // namespace
} // namespace qm::ui
