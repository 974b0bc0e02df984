/*
 * Checks how the main window applies its language: the built-in tables, a language file from the
 * program folder, the toolkit's own translations, and the flag icons in the language list. Helpers
 * build a language file from the Belarusian built-in table with chosen lines replaced and write it
 * beside the program. Each test then sets the file field or the language combo and presses apply.
 * Results are read back through the window's language lines and texts, the controls' captions, the
 * messages caught by ModalAnswerer, and rendered images. The flag checks sample pixels by rough
 * shade, so they keep working across styles and display scaling.
 */
#include "gui_support.h"
#include "notifier/core/language.h"
#include "notifier/core/state_file.h"
#include "notifier/ui/toolkit_translation.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QTranslator>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace qm::test {
namespace {

using core::LanguageUse;

// The Belarusian table with some lines replaced, in the file form.
std::string belarusianFile(std::initializer_list<std::pair<int, std::u16string_view>> changes) {
    // Copies built-in table 1 into a vector so that single lines can be overwritten; each change's
    // line number is used directly as the vector index, so it must be below the table's length.
    std::vector<std::u16string_view> lines(core::builtInLines(1).begin(),
                                           core::builtInLines(1).end());
    for (const auto& [line, text] : changes)
        lines[static_cast<std::size_t>(line)] = text;
    return core::lngFileBytes(lines);
}

// A failed open records a fatal failure but returns only from this helper; the QFile closes and
// flushes when it goes out of scope.
void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Runs `act` on the next modal dialog, as a user at the screen would.
std::vector<QString> allLanguageTexts(const ui::MainWindow& form) {
    // Collects the window's text for each use in the order of core::applyOrder(), so two windows
    // can be compared entry by entry.
    std::vector<QString> texts;
    for (const core::ApplyStep& step : core::applyOrder())
        texts.push_back(form.languageText(step.use));
    return texts;
}

TEST(MainWindowLanguage, TheTabCaptionIsCentredAndTheRussianTableIsInForce) {
    WindowFixture fixture;
    auto form = fixture.start();
    // Tab captions are centred by padding them with eight spaces on each side.
    const QString eight(8, QLatin1Char(' '));
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(0),
              eight + QStringLiteral("Почта") + eight);
    EXPECT_EQ(form->languageLine(1), QStringLiteral("Внимание"));
    EXPECT_EQ(control<QPushButton>(*form, "checkNowButton")->toolTip(),
              QStringLiteral(" Проверить "));
    EXPECT_EQ(control<QAction>(*form, "checkNowAction")->text(), QStringLiteral("Проверить"));
    EXPECT_EQ(form->passwordDialogLabel, QStringLiteral("Пароль:"));
    EXPECT_EQ(control<QTreeView>(*form, "accountsView")
                  ->model()
                  ->headerData(0, Qt::Horizontal)
                  .toString(),
              QStringLiteral("Логин"));
    // Every use got its text, the links tab's last line too.
    for (const core::ApplyStep& step : core::applyOrder())
        EXPECT_FALSE(form->languageText(step.use).isEmpty()) << step.line;
}

TEST(MainWindowLanguage, AnUnknownLanguageIndexLeavesTheTableEmpty) {
    WindowFixture fixture;
    // Saves a state with language index 7, which matches no built-in table, where the window reads
    // it at start; the save must succeed or the start would never see it.
    core::SharedState saved;
    saved.options.languageIndex = 7;
    const auto path = QDir(fixture.programDir()).filePath(QStringLiteral("Posl.kvd"));
    ASSERT_EQ(core::saveStateFile(saved, path.toStdString(), fixture.protection()).status,
              core::SaveResult::Status::Saved);

    ModalAnswerer answerer;
    // The answerer is in place before the start, so any message shown while starting would be
    // caught; none must appear.
    auto form = fixture.start();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_TRUE(form->languageLine(1).isEmpty());
    EXPECT_TRUE(form->languageLine(14).isEmpty());
    // The controls keep what the first application gave them.
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(0).trimmed(), QStringLiteral("Почта"));
}

TEST(MainWindowLanguage, ApplyingALanguageFile) {
    const QString eight(8, QLatin1Char(' '));
    struct Row {
        const char* name;
        std::string bytes;             // the file; empty: no file at all
        const char* expectedError;     // the number the line error names; none: no box
        const char* expectedSetting;   // the language file setting afterwards
        QString expectedTab;           // line 14, applied early
        QString expectedCheckInterval; // line 26, applied after line 25
    } rows[] = {
        {"line 25 one character too long", belarusianFile({{25, u"Фаіл123456x"}}), "26", "lang.lng",
         QString::fromStdU16String(core::centredTabCaption(u"Асноўныя")),
         QStringLiteral("Проверять каждые, сек")},
        {"blank last line", belarusianFile({}) + std::string("\r\0\n\0\r\0\n\0", 8), "91", "",
         eight + QStringLiteral("Почта") + eight, QStringLiteral("Проверять каждые, сек")},
        {"no such file", "", nullptr, "", eight + QStringLiteral("Почта") + eight,
         QStringLiteral("Проверять каждые, сек")},
        {"a good file", belarusianFile({}), nullptr, "lang.lng",
         QString::fromStdU16String(core::centredTabCaption(u"Асноўныя")),
         QStringLiteral("Правяраць кожныя, сек")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowFixture fixture;
        if (!row.bytes.empty())
            writeFile(QDir(fixture.programDir()).filePath(QStringLiteral("lang.lng")), row.bytes);
        auto form = fixture.start();

        ModalAnswerer answerer;
        control<QLineEdit>(*form, "languageFileEdit")->setText(QStringLiteral("lang.lng"));
        control<QPushButton>(*form, "applyMailButton")->click();

        // The message joins a Russian and an English sentence with a carriage return, and both
        // name the same line number.
        if (row.expectedError) {
            ASSERT_EQ(answerer.texts.size(), 1);
            const QString n = QLatin1String(row.expectedError);
            EXPECT_EQ(
                answerer.texts.front().trimmed(),
                QStringLiteral("Ошибка доступа к файлу. Строка ") + n +
                    QStringLiteral("\r               The error of the access to file. Line ") + n);
        } else {
            EXPECT_TRUE(answerer.texts.isEmpty());
        }
        // The stored option and the field must agree: both keep the file name only when the file
        // was found.
        EXPECT_EQ(form->sharedState().options.languageFile,
                  QString::fromUtf8(row.expectedSetting).toStdU16String());
        EXPECT_EQ(control<QLineEdit>(*form, "languageFileEdit")->text(),
                  QString::fromUtf8(row.expectedSetting));
        EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(0), row.expectedTab);
        EXPECT_EQ(control<QLabel>(*form, "checkIntervalLabel")->text(), row.expectedCheckInterval);
    }
}

// A language file is outside text: a line that looks like HTML shows as written on every label
// and in every tool tip, never as a heading or a picture.
TEST(MainWindowLanguage, LinesThatLookLikeHtmlShowAsWritten) {
    // Every applied line becomes the longest piece of markup that all its uses accept.
    const std::u16string_view pieces[] = {u"<h1 style=\"color:red\">X</h1>", u"<img src=\"x.png\">",
                                          u"<b>X</b>", u"<b>X"};
    // A line used in several places gets the smallest `max` of all its uses, since it must fit the
    // tightest one.
    std::map<int, std::size_t> longest;
    for (const core::ApplyStep& step : core::applyOrder()) {
        const auto [it, added] = longest.try_emplace(step.line, step.max);
        it->second = std::min(it->second, step.max);
    }
    std::vector<std::u16string_view> lines(core::builtInLines(1).begin(),
                                           core::builtInLines(1).end());
    // Pieces are listed from longest to shortest, so each line gets the longest one its limit
    // allows; a line whose limit is shorter than every piece keeps its built-in text.
    for (const auto& [line, max] : longest)
        for (const std::u16string_view piece : pieces)
            if (piece.size() <= max) {
                lines[static_cast<std::size_t>(line)] = piece;
                break;
            }
    WindowFixture fixture;
    writeFile(QDir(fixture.programDir()).filePath(QStringLiteral("lang.lng")),
              core::lngFileBytes(lines));
    auto form = fixture.start();
    ModalAnswerer answerer;
    control<QLineEdit>(*form, "languageFileEdit")->setText(QStringLiteral("lang.lng"));
    control<QPushButton>(*form, "applyMailButton")->click();
    // Any message means a replaced line was rejected, which would make the checks below
    // meaningless; the texts are joined into the failure output.
    ASSERT_TRUE(answerer.texts.isEmpty()) << answerer.texts.join(u'|').toStdString();
    EXPECT_EQ(control<QLabel>(*form, "checkIntervalLabel")->text(),
              QStringLiteral("<h1 style=\"color:red\">X</h1>"));
    EXPECT_EQ(control<QLabel>(*form, "eventNameLabel")->text(),
              QStringLiteral("<img src=\"x.png\">"));

    // Each label whose text contains a tag must display it unchanged: the text rendered under the
    // label's own format has to equal the raw text.
    int labels = 0;
    for (const QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->text().contains(u'<'))
            continue;
        ++labels;
        EXPECT_EQ(rendered(label->text(), label->textFormat()).toStdString(),
                  label->text().toStdString())
            << label->objectName().toStdString();
    }
    EXPECT_EQ(labels, 16); // every label the table feeds

    int tips = 0;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!widget->toolTip().contains(u'<'))
            continue;
        ++tips;
        // A tool-tip event at a point inside the widget makes it show its tip, so QToolTip::text()
        // holds what would be displayed. Both sides are trimmed, since tips such as the check
        // button's carry surrounding spaces.
        QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &hover);
        EXPECT_EQ(rendered(QToolTip::text(), Qt::AutoText).trimmed().toStdString(),
                  widget->toolTip().trimmed().toStdString())
            << widget->objectName().toStdString();
    }
    EXPECT_EQ(tips, 9); // the hints of the speed buttons on both tabs
    // Hides the last tip shown so it does not stay open after the test.
    QToolTip::hideText();
}

TEST(MainWindowLanguage, TheShippedRussianFileGivesTheBuiltInTexts) {
    WindowFixture fixture;
    // The first window, on the built-in Russian table, gives the reference texts. The second
    // selects Belarusian but also loads the shipped Russian file, which must win and reproduce
    // every text.
    auto builtIn = fixture.start();
    const std::vector<QString> expected = allLanguageTexts(*builtIn);

    auto form = fixture.start();
    control<QComboBox>(*form, "languageCombo")
        ->setCurrentIndex(1); // Belarusian, overridden by the file
    control<QLineEdit>(*form, "languageFileEdit")
        ->setText(QStringLiteral(QM_BIN_DIR "/QuorvaMail_rus.lng"));
    ModalAnswerer answerer;
    control<QPushButton>(*form, "applyMailButton")->click();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_EQ(allLanguageTexts(*form), expected);
    EXPECT_EQ(control<QCheckBox>(*form, "autostartCheckBox")->text(),
              control<QCheckBox>(*builtIn, "autostartCheckBox")->text());
    EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(1),
              control<QTabWidget>(*builtIn, "tabs")->tabText(1));
}

TEST(MainWindowLanguage, OurButtonsSpeakRussianOnlyWithABuiltInTable) {
    WindowFixture fixture;
    auto form = fixture.start();
    {
        ModalAnswerer answerer;
        // With the built-in Russian table the window puts its own Russian captions on the
        // question's buttons.
        EXPECT_TRUE(form->askQuestion(QStringLiteral("?"), false));
        EXPECT_EQ(answerer.buttons, (QStringList{QStringLiteral("&Да"), QStringLiteral("&Нет")}));
    }
    QString cancelText;
    // Registered before the click so that it can read the skin dialog's cancel caption and then
    // close the dialog.
    whenModal([&](QDialog* dialog) {
        cancelText =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    control<QPushButton>(*form, "skinButton")->click();
    EXPECT_EQ(cancelText, QStringLiteral("Отмена"));

    // Ukrainian and Belarusian windows: the same question in the toolkit's translation.
    for (int language : {2, 1}) {
        control<QComboBox>(*form, "languageCombo")
            ->setCurrentIndex(control<QComboBox>(*form, "languageCombo")->findData(language));
        control<QPushButton>(*form, "applyMailButton")->click();
        const QStringList expected{QCoreApplication::translate("QPlatformTheme", "&Yes"),
                                   QCoreApplication::translate("QPlatformTheme", "&No")};
        EXPECT_NE(expected.first(), QStringLiteral("&Yes")) << language;
        ModalAnswerer answerer;
        EXPECT_TRUE(form->askQuestion(QStringLiteral("?"), false));
        EXPECT_EQ(answerer.buttons, expected) << language;
    }
    // Back to Russian first, then a language file on top: with a file over the table, both the
    // question's buttons and the dialog's cancel fall back to English.
    control<QComboBox>(*form, "languageCombo")
        ->setCurrentIndex(control<QComboBox>(*form, "languageCombo")->findData(0));
    control<QPushButton>(*form, "applyMailButton")->click();

    control<QLineEdit>(*form, "languageFileEdit")
        ->setText(QStringLiteral(QM_BIN_DIR "/QuorvaMail_rus.lng"));
    control<QPushButton>(*form, "applyMailButton")->click();
    {
        ModalAnswerer answerer;
        EXPECT_TRUE(form->askQuestion(QStringLiteral("?"), false));
        EXPECT_EQ(answerer.buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
    }
    whenModal([&](QDialog* dialog) {
        cancelText =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    control<QPushButton>(*form, "skinButton")->click();
    EXPECT_EQ(cancelText, QStringLiteral("Cancel"));
}

TEST(MainWindowLanguage, TheLanguageFileDialogFillsOnlyTheField) {
    WindowFixture fixture;
    QTemporaryDir elsewhere;
    const QString inProgram = QDir(fixture.programDir()).filePath(QStringLiteral("mine.lng"));
    const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("other.lng"));
    writeFile(inProgram, belarusianFile({}));
    writeFile(outside, belarusianFile({}));
    auto form = fixture.start();

    struct Row {
        const char* name;
        QString choose; // empty: cancel
        QString expected;
        QString startFolder; // where the dialog opens, from the field's text before
        QString startFile;
    } rows[] = {
        {"program folder keeps the bare name", inProgram, QStringLiteral("mine.lng"),
         fixture.programDir(), QString()},
        {"elsewhere keeps the path", outside, outside, fixture.programDir(),
         QStringLiteral("mine.lng")},
        {"cancel changes nothing", QString(), outside, elsewhere.path(),
         QStringLiteral("other.lng")},
    };
    // The rows run in order on one window, each starting from the field text the row before left.
    // A file in the program folder is stored as its bare name, a file elsewhere keeps its full
    // path, and cancel leaves the text as it was. The dialog opens in the folder and on the file
    // that text names.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui::FileChoice asked;
        // Replaces the file dialog with a stub that records the request and returns the row's
        // choice, where an empty string means cancel.
        form->choosers.file = [&](const ui::FileChoice& choice) {
            asked = choice;
            return row.choose;
        };
        control<QPushButton>(*form, "chooseLanguageFileButton")->click();
        EXPECT_EQ(asked.title, QStringLiteral("Открыть файл языка"));
        EXPECT_EQ(asked.filters, (QStringList{QStringLiteral("Language (*.lng)"),
                                              QStringLiteral("All files (*)")}));
        // cleanPath makes the comparison ignore differences such as a trailing separator.
        EXPECT_EQ(QDir::cleanPath(asked.folder), QDir::cleanPath(row.startFolder));
        EXPECT_EQ(asked.fileName, row.startFile);
        EXPECT_EQ(control<QLineEdit>(*form, "languageFileEdit")->text(), row.expected);
        // Nothing is applied until the apply button.
        EXPECT_TRUE(form->sharedState().options.languageFile.empty());
        EXPECT_EQ(control<QTabWidget>(*form, "tabs")->tabText(0).trimmed(),
                  QStringLiteral("Почта"));
    }
}

// The text of a standard context menu's action with its shortcut cut off.
QString menuText(QMenu& menu, int index) {
    // Action texts carry the shortcut after a tab character, and section keeps only the part
    // before it.
    return menu.actions().at(index)->text().section(QLatin1Char('\t'), 0, 0);
}

// Loads a Qt translation from the installed translations folder and returns null when it cannot be
// loaded.
std::unique_ptr<QTranslator> qtTranslator(const char* file) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QString::fromLatin1(file),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

TEST(MainWindowLanguage, TheToolkitsOwnTextsFollowTheLanguage) {
    struct Row {
        const char* name;
        int languageIndex;
        bool file; // a language file over the built-in table: the toolkit's own English
        std::unique_ptr<QTranslator> expected;
    };
    Row rows[] = {
        {"Belarusian", 1, false, std::make_unique<ui::BelarusianToolkitTranslator>()},
        {"Ukrainian", 2, false, qtTranslator("qtbase_uk")},
        {"Russian", 0, false, qtTranslator("qtbase_ru")},
        {"a language file", 1, true, nullptr},
        {"back to Ukrainian", 2, false, qtTranslator("qtbase_uk")},
    };
    WindowFixture fixture;
    auto form = fixture.start();
    // All rows share one window, so each apply must replace the toolkit translation the row before
    // installed, including the switch back to Ukrainian after the file.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool file = row.file;
        // A row without a file needs a translator, and a null one means Qt's translation files
        // were not found.
        ASSERT_TRUE(file || row.expected) << "Qt's translations are missing";
        control<QComboBox>(*form, "languageCombo")
            ->setCurrentIndex(
                control<QComboBox>(*form, "languageCombo")->findData(row.languageIndex));
        control<QLineEdit>(*form, "languageFileEdit")
            ->setText(file ? QStringLiteral(QM_BIN_DIR "/QuorvaMail_rus.lng") : QString());
        ModalAnswerer answerer;
        control<QPushButton>(*form, "applyMailButton")->click();
        EXPECT_TRUE(answerer.texts.isEmpty());

        // With a file the toolkit keeps its English source texts. Otherwise the expected text is
        // what the row's own translator gives for the same context and source, and it must not be
        // empty. The null translator of the file row is never called.
        const auto expect = [&](const char* context, const char* source) {
            const QString text =
                file ? QString::fromLatin1(source) : row.expected->translate(context, source);
            EXPECT_FALSE(text.isEmpty()) << context << " " << source;
            return text;
        };
        // The widgets are created after the apply so that their standard menus and buttons pick up
        // the translation in force.
        QLineEdit field;
        std::unique_ptr<QMenu> fieldMenu(field.createStandardContextMenu());
        EXPECT_EQ(menuText(*fieldMenu, 0), expect("QLineEdit", "&Undo"));
        EXPECT_EQ(menuText(*fieldMenu, 4), expect("QLineEdit", "&Copy"));
        EXPECT_EQ(fieldMenu->actions().last()->text().section(QLatin1Char('\t'), 0, 0),
                  expect("QLineEdit", "Select All"));
        QTextEdit edit;
        std::unique_ptr<QMenu> editMenu(edit.createStandardContextMenu());
        EXPECT_EQ(menuText(*editMenu, 4), expect("QWidgetTextControl", "&Copy"));
        QDialogButtonBox buttons(QDialogButtonBox::Help | QDialogButtonBox::Discard);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Help)->text(), expect("QPlatformTheme", "Help"));
        EXPECT_EQ(buttons.button(QDialogButtonBox::Discard)->text(),
                  expect("QPlatformTheme", "Discard"));
    }
}

// Every Belarusian text stands for a string Qt's widgets really ask for: Qt's Russian file knows
// each one.
TEST(MainWindowLanguage, TheBelarusianToolkitTableKeysAreQts) {
    // Every entry of the Belarusian toolkit table must have a non-empty Russian translation under
    // the same context and source.
    const auto russian = qtTranslator("qtbase_ru");
    ASSERT_TRUE(russian) << "Qt's translations are missing";
    for (const auto* e = ui::BelarusianToolkitTranslator::begin();
         e != ui::BelarusianToolkitTranslator::end(); ++e)
        EXPECT_FALSE(russian->translate(e->context, e->source).isEmpty())
            << e->context << " " << e->source;
}

// The colour a flag band is painted in, told apart roughly so that shades do not matter.
std::string shadeOf(QColor c) {
    // The tests run in order and the first match wins; for example (220, 40, 40) is not white,
    // fails yellow on green, and is reported as red. A colour that matches nothing is reported
    // with its hex name.
    const int r = c.red(), g = c.green(), b = c.blue();
    if (c.alpha() < 200)
        return "see-through";
    if (r > 200 && g > 200 && b > 200)
        return "white";
    if (r > 180 && g > 160 && b < 90)
        return "yellow";
    if (r > 150 && g < 100 && b < 100)
        return "red";
    if (b > 120 && r < 80 && g < 130)
        return "blue";
    if (g > 110 && r < 110 && b < 120)
        return "green";
    return "other " + c.name().toStdString();
}

// Samples down the middle of a flag, away from an ornament at the hoist: the height fraction
// and the band expected there.
struct FlagRow {
    const char* name;
    int languageIndex;
    std::vector<std::pair<double, std::string>> samples;
};

// Shared by both flag tests: the language index and the band expected at each height fraction.
const std::vector<FlagRow>& flagRows() {
    static const std::vector<FlagRow> rows = {
        {"Russia", 0, {{0.15, "white"}, {0.5, "blue"}, {0.85, "red"}}},
        // 1:2 in a 3:2 box: red over the upper two thirds of the flag, green below.
        {"Belarus", 1, {{0.3, "red"}, {0.55, "red"}, {0.78, "green"}}},
        {"Ukraine", 2, {{0.2, "blue"}, {0.4, "blue"}, {0.65, "yellow"}, {0.85, "yellow"}}},
    };
    return rows;
}

// The samples of a flag row taken in the picture's rectangle `area` of `image`.
void expectFlagIn(const QImage& image, const QRect& area, const FlagRow& row) {
    for (const auto& [fraction, shade] : row.samples) {
        // Samples two thirds of the way across at each height fraction; for a 24 by 16 area,
        // fraction 0.5 gives the point (16, 8).
        const QPoint at(area.left() + area.width() * 2 / 3,
                        area.top() + static_cast<int>(area.height() * fraction));
        EXPECT_EQ(shadeOf(image.pixelColor(at)), shade) << row.name << " at " << fraction;
    }
}

// Where the opaque pixels of `picture` show unchanged inside `area` of `image`.
std::optional<QPoint> findPicture(const QImage& image, const QRect& area, const QImage& picture) {
    // Slides the picture over every position where it fits wholly inside `area`, adding 1 because
    // bottom() and right() are inclusive, and returns the first match. Picture pixels that are not
    // fully opaque are skipped, so soft edges and transparent corners do not spoil the match.
    for (int y = area.top(); y + picture.height() <= area.bottom() + 1; ++y) {
        for (int x = area.left(); x + picture.width() <= area.right() + 1; ++x) {
            bool same = true;
            for (int py = 0; same && py < picture.height(); ++py) {
                for (int px = 0; same && px < picture.width(); ++px) {
                    const QRgb want = picture.pixel(px, py);
                    same = qAlpha(want) < 255 || image.pixel(x + px, y + py) == want;
                }
            }
            if (same)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

TEST(MainWindowLanguage, EachBuiltInLanguageShowsItsFlag) {
    WindowFixture fixture;
    auto form = fixture.start();
    QComboBox* combo = control<QComboBox>(*form, "languageCombo");
    // The built-in languages and no other entry: a language file has its own field.
    ASSERT_EQ(combo->count(), core::kLanguageCount);
    for (const FlagRow& row : flagRows()) {
        SCOPED_TRACE(row.name);
        const int item = combo->findData(row.languageIndex);
        ASSERT_GE(item, 0);
        const QIcon icon = combo->itemIcon(item);
        ASSERT_FALSE(icon.isNull());
        // The icon is rendered at 24 by 16 with ratio 1 so the samples land on known pixels; any
        // other height would shift them.
        const QImage picture = icon.pixmap(QSize(24, 16), 1.0).toImage();
        ASSERT_EQ(picture.height(), 16);
        expectFlagIn(picture, picture.rect(), row);
    }
    // The icon fits the row beside the text rather than being shrunk to a square.
    EXPECT_EQ(combo->iconSize().height(), 16);
    EXPECT_GT(combo->iconSize().width(), combo->iconSize().height());
}

// The open list shows each flag beside a whole name. With QM_LANGUAGE_DROPDOWN_PICTURE set, the
// list's picture is saved there (the one in docs/ comes from it).
TEST(MainWindowLanguage, TheOpenDropDownShowsTheFlagsBesideTheNames) {
    WindowFixture fixture;
    auto form = fixture.start();
    QComboBox* combo = control<QComboBox>(*form, "languageCombo");
    for (int i = 0; i < control<QTabWidget>(*form, "tabs")->count(); ++i) {
        // Switches to the tab that holds the combo so it is visible, which the next assertion
        // requires before the list is opened.
        if (control<QTabWidget>(*form, "tabs")->widget(i)->isAncestorOf(combo))
            control<QTabWidget>(*form, "tabs")->setCurrentIndex(i);
    }
    ASSERT_TRUE(combo->isVisible());
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    // The grab is in device pixels, so item rectangles are scaled by its ratio, and the flag is
    // rendered at the same ratio so it can be found pixel for pixel.
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal scale = shot.devicePixelRatio();
    for (const FlagRow& row : flagRows()) {
        SCOPED_TRACE(row.name);
        const QModelIndex index = combo->model()->index(combo->findData(row.languageIndex), 0);
        // The item's own picture is in its row, at full size, whatever the style's layout.
        const QImage flag = combo->itemIcon(index.row())
                                .pixmap(combo->iconSize(), scale)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(flag.isNull());
        const QRect cell(view->visualRect(index).topLeft() * scale,
                         view->visualRect(index).size() * scale);
        // The search covers only the item's cell, clipped to the image, and the bands are then
        // sampled where the flag was found.
        const std::optional<QPoint> at = findPicture(shot, cell & shot.rect(), flag);
        ASSERT_TRUE(at.has_value());
        expectFlagIn(shot, QRect(*at, flag.size()), row);
    }
    // No name is cut short beside its flag.
    EXPECT_LE(view->sizeHintForColumn(0), view->viewport()->width());
    // The picture is saved only when the variable holds a path.
    if (const QString path = qEnvironmentVariable("QM_LANGUAGE_DROPDOWN_PICTURE");
        !path.isEmpty()) {
        EXPECT_TRUE(view->grab().save(path));
    }
    combo->hidePopup();
}

} // namespace
} // namespace qm::test
