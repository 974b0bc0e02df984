/*
 * Tests the interface-language tables and how they reach the controls. Three built-in tables hold
 * kTableLines lines each, and languageLine and validLine read them, empty or absent when a line is
 * missing or too long. applyOrder fixes which line feeds which use and how long it may be.
 * applyLanguage runs that order over a built-in table or a UTF-16LE .lng file, shaping tab
 * captions and hints and stopping at the first line that does not fit. It reports either a
 * fileError (file refused, built-in used) or an applyError (file kept, applying cut short).
 * TempDir and fileOf write real files for those runs, and the remaining tests cover path settings,
 * the start-up language byte and texts kept beside the table.
 */
#include "notifier/core/language.h"
#include "notifier/core/resource_strings.h"
#include "notifier/core/text.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qm::core {
namespace {

namespace fs = std::filesystem;

// A private folder that goes away with the test.
class TempDir {
public:
    // mkdtemp rewrites the XXXXXX in place, so the pattern's own buffer is passed and then kept as
    // the path. Failure throws before path_ is set.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qm-lang-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // applyLanguage and the path helpers take UTF-16 folder names.
    std::u16string u16() const { return fromUtf8(path_.string()); }

    // Binary mode writes the bytes exactly as given, without line-end translation.
    void writeFile(const std::string& name, std::string_view bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    fs::path path_;
};

// Writes each UTF-16 unit low byte first, with no byte order mark.
std::string utf16Le(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// A 90-line table whose line i reads "L<i>": short enough for every use, unlike any built-in.
LanguageTable markedTable() {
    LanguageTable table;
    for (int i = 0; i < static_cast<int>(kTableLines); ++i) {
        const std::string text = "L" + std::to_string(i);
        table.push_back(std::u16string(text.begin(), text.end()));
    }
    return table;
}

// Breaks go only between lines. Anything after the last line comes from tail, and the FF FE mark
// is prepended unless bom is false.
std::string fileOf(const LanguageTable& table, std::u16string_view lineEnd, bool bom = true,
                   std::u16string_view tail = u"") {
    std::u16string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0)
            text += lineEnd;
        text += table[i];
    }
    text += tail;
    return (bom ? std::string("\xFF\xFE") : std::string()) + utf16Le(text);
}

// The gap placed after the CR in lineErrorMessage, between its Russian and English parts.
const std::u16string kFifteen(15, u' ');

// ---- The built-in tables ----

TEST(LanguageTables, LinesReadAsGiven) {
    // Sample lines per language. The expected column is picked by the table index: 0, 1 or 2.
    struct Row {
        int line;
        std::u16string_view ru, be, uk;
    } rows[] = {
        {0, u"Russian ( Русский )", u"Belarussian ( Беларускi )", u"Ukraine ( Український )"},
        {1, u"Внимание", u"Увага", u"Увага"},
        {14, u"Почта", u"Асноўныя", u"Основні"},
        {20, u"Пароль", u"Пароль", u"Пароль"},
        {25, u"Фаил", u"Фаіл", u"Фаил"},
        {31, u"Отображать часть текста письма в сплывающем окне",
         u"Адлюстроўваць частку тэксту ліста ў сплывают акне",
         u"Відображати частина тексту листа в спливающем вікні"},
        // On Linux the standard sound is the desktop's own event sound.
        {33, u"Использовать стандартный звук системы", u"Выкарыстоўваць стандартны гук сістэмы",
         u"Використовувати стандартний звук системи"},
        {47, u"Инструкция", u"Iнструкцыя", u"Інструкція"},
        {48, u"URL входящих", u"URL уваходных", u"URL вхідних"},
        {57, u"Чт", u"Чц", u"Чт"},
        {60, u"Вс", u"Нд", u"Нд"},
        {73, u"За сколько минут предупредить", u"За колькі хвілін папярэдзіць",
         u"За скільки хвилин попередити"},
        {84, u"пятница", u"пятніца", u"п'ятниця"},
        {89, u"Включить систему безопасности, если неделю запускается не на том ПК",
         u"Уключыць сістэму бяспекі, калі тыдзень запускаецца не на тым ПК",
         u"Включити систему безпеки, якщо тиждень запускається не на тому ПК"},
    };
    for (int language = 0; language < kLanguageCount; ++language) {
        const LanguageTable table = builtInTable(language);
        ASSERT_EQ(table.size(), kTableLines);
        // Built-in tables must hold no empty or overlong line, the same rule that refuses a file.
        EXPECT_FALSE(firstBadLine(table)) << language;
        for (const auto& r : rows) {
            const std::u16string_view expected[] = {r.ru, r.be, r.uk};
            EXPECT_EQ(languageLine(table, r.line), expected[language])
                << "language " << language << " line " << r.line;
        }
    }
    // Indexes outside 0 to 2 give no lines rather than failing.
    EXPECT_TRUE(builtInLines(3).empty());
    EXPECT_TRUE(builtInLines(-1).empty());

    // Each language's list item is its name preceded by two spaces. Index 3 gives an empty text.
    EXPECT_EQ(languageItemText(0), u"  Русский");
    EXPECT_EQ(languageItemText(1), u"  Беларускi");
    EXPECT_EQ(languageItemText(2), u"  Український");
    EXPECT_TRUE(languageItemText(3).empty());
}

// validLine gives nullopt both for a missing line and for one longer than the maximum. "Фаил" is 4
// characters, so it fails at 3 and passes at 4.
TEST(LanguageTables, MissingLinesReadEmpty) {
    const LanguageTable table = builtInTable(0);
    EXPECT_EQ(languageLine(table, 90), u"");
    EXPECT_EQ(languageLine(table, -1), u"");
    EXPECT_EQ(languageLine({}, 1), u"");
    EXPECT_EQ(validLine(table, 90, 180), std::nullopt); // missing
    EXPECT_EQ(validLine(table, 25, 3), std::nullopt);   // "Фаил" is one too long
    EXPECT_EQ(validLine(table, 25, 4).value_or(u"-"), u"Фаил");
}

// ---- Apply order and shapes ----

TEST(LanguageApply, OrderAndMaximaAreTheFixedOnes) {
    const std::vector<int> lines = {1,  27, 74, 75, 76, 78, 87, 20, 14, 15, 16, 48, 19, 20, 17,
                                    18, 21, 22, 23, 88, 89, 63, 24, 25, 26, 27, 47, 46, 28, 29,
                                    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 49, 50, 66,
                                    51, 67, 52, 53, 54, 55, 56, 57, 58, 59, 60, 73, 68, 65, 64,
                                    61, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13};
    const std::vector<std::size_t> maxima = {
        20, 40, 40, 40, 40, 40, 40, 20, 30, 40, 15, 15, 15, 15, 15, 15, 30, 30, 30, 50, 110,
        70, 30, 10, 30, 50, 50, 50, 70, 70, 70, 70, 70, 70, 50, 20, 70, 70, 40, 40, 40, 40,
        30, 20, 50, 20, 50, 20, 20, 4,  4,  4,  4,  4,  4,  4,  50, 70, 70, 5,  50};
    const auto order = applyOrder();
    ASSERT_EQ(order.size(), lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i].line, lines[i]) << "step " << i;
        if (i < maxima.size()) {
            EXPECT_EQ(order[i].max, maxima[i]) << "step " << i;
        } else {
            EXPECT_LE(order[i].max, kMaxFileLineLength) << "step " << i;
        }
    }
}

// The expected counts follow (20 − n) / 2 + 1 spaces on each side, with the division truncating
// toward zero. "Почта" gives 8, 20 characters give 1, 21 give 0 + 1 = 1, and 22 give −1 + 1 = 0,
// so that caption is left unchanged.
TEST(LanguageApply, TabCaptionsAreCentredToTwenty) {
    struct Row {
        std::u16string_view in;
        std::size_t spaces; // each side; 0 = unchanged
    } rows[] = {
        {u"Почта", 8},
        {u"Напоминания", 5},           // 11: (20 - 11) / 2 = 4
        {u"12345678901234567890", 1},  // 20
        {u"123456789012345678901", 1}, // 21: -1 / 2 truncates to 0
        {u"1234567890123456789012", 0},
        {u"", 11},
    };
    for (const auto& r : rows) {
        const std::u16string pad(r.spaces, u' ');
        EXPECT_EQ(centredTabCaption(r.in), pad + std::u16string(r.in) + pad) << toUtf8(r.in);
    }
    // Hints get one space on each side, with no centring.
    EXPECT_EQ(paddedHint(u"Добавить"), u" Добавить ");
}

TEST(LanguageApply, LineErrorTextIsExact) {
    EXPECT_EQ(lineErrorMessage(25), u"Ошибка доступа к файлу. Строка 26\r" + kFifteen +
                                        u"The error of the access to file. Line 26");
    EXPECT_EQ(lineErrorMessage(0), u"Ошибка доступа к файлу. Строка 1\r" + kFifteen +
                                       u"The error of the access to file. Line 1");
}

// With no file, every built-in table applies through all steps, the uses appear in applyOrder's
// order, and the Russian resource strings stay in force.
TEST(LanguageApply, EveryBuiltInTableAppliesCompletely) {
    for (int language = 0; language < kLanguageCount; ++language) {
        const LanguageOutcome out = applyLanguage(language, u"", u"/opt/qm", nullptr);
        EXPECT_FALSE(out.fileError);
        EXPECT_FALSE(out.applyError) << "language " << language << " stops at line "
                                     << (out.applyError ? out.applyError->line : -1);
        EXPECT_TRUE(out.russianResourceStrings);
        EXPECT_EQ(out.table, builtInTable(language));
        ASSERT_EQ(out.applied.size(), applyOrder().size());
        for (std::size_t i = 0; i < out.applied.size(); ++i)
            EXPECT_EQ(out.applied[i].use, applyOrder()[i].use);
    }
}

TEST(LanguageApply, RussianTextsAsTheControlsShowThem) {
    const LanguageOutcome out = applyLanguage(0, u"", u"/opt/qm", nullptr);
    auto text = [&out](LanguageUse use) {
        for (const auto& a : out.applied)
            if (a.use == use)
                return a.text;
        return std::u16string(u"<none>");
    };
    const std::u16string eight(8, u' ');
    EXPECT_EQ(text(LanguageUse::MessageCaption), u"Внимание");
    EXPECT_EQ(text(LanguageUse::TabMail), eight + u"Почта" + eight);
    EXPECT_EQ(text(LanguageUse::PasswordDialogCaption), u"Введите пароль");
    EXPECT_EQ(text(LanguageUse::PasswordDialogLabel), u"Пароль:");
    EXPECT_EQ(text(LanguageUse::PasswordLabel), u"Пароль");
    EXPECT_EQ(text(LanguageUse::HintAdd), u" Добавить ");
    EXPECT_EQ(text(LanguageUse::HintCheck), u" Проверить ");
    EXPECT_EQ(text(LanguageUse::TrayCheck), u"Проверить");
    EXPECT_EQ(text(LanguageUse::HintThank), u" Поблагодарить разработчиков ");
    EXPECT_EQ(text(LanguageUse::ButtonFile), u"Фаил");
    EXPECT_EQ(text(LanguageUse::SundayCheckBox), u"Вс");
    EXPECT_EQ(text(LanguageUse::StandardSoundCheckBox), u"Использовать стандартный звук системы");
}

// An index outside the tables leaves the table empty and applies nothing, yet reports no error.
TEST(LanguageApply, IndexOutsideTheTablesAppliesNothing) {
    for (const int index : {3, 255, -1}) {
        const LanguageOutcome out = applyLanguage(index, u"", u"/opt/qm", nullptr);
        EXPECT_TRUE(out.table.empty()) << index;
        EXPECT_TRUE(out.applied.empty()) << index;
        EXPECT_FALSE(out.fileError || out.applyError) << index;
        EXPECT_EQ(languageLine(out.table, 1), u"");
    }
}

// ---- Language files ----

TEST(LngFile, ParsesLineEndsAndMarks) {
    // A leading FF FE mark is dropped, and later ones stay as text. CR LF, a lone CR and a lone LF
    // each end a line, and one trailing break adds no empty line. CR CR LF is a CR then a CR LF,
    // giving one empty line between. A final odd byte is dropped. Any bytes are paired as
    // UTF-16LE, so "ab" in UTF-8 becomes the single unit 0x6261.
    struct Row {
        const char* name;
        std::string bytes;
        LanguageTable lines;
    } rows[] = {
        {"mark, CR LF", "\xFF\xFE" + utf16Le(u"Один\r\nДва"), {u"Один", u"Два"}},
        {"no mark", utf16Le(u"Один\r\nДва"), {u"Один", u"Два"}},
        {"lone LF", utf16Le(u"a\nb\nc"), {u"a", u"b", u"c"}},
        {"lone CR", utf16Le(u"a\rb\rc"), {u"a", u"b", u"c"}},
        {"mixed", utf16Le(u"a\r\nb\rc\nd"), {u"a", u"b", u"c", u"d"}},
        {"one trailing break", utf16Le(u"a\r\nb\r\n"), {u"a", u"b"}},
        {"two trailing breaks", utf16Le(u"a\r\nb\r\n\r\n"), {u"a", u"b", u""}},
        {"CR CR LF", utf16Le(u"a\r\r\nb"), {u"a", u"", u"b"}},
        {"LF CR is two breaks", utf16Le(u"a\n\rb"), {u"a", u"", u"b"}},
        {"break only", utf16Le(u"\r\n"), {u""}},
        {"empty", "", {}},
        {"mark only", "\xFF\xFE", {}},
        {"odd last byte dropped", utf16Le(u"ab") + "x", {u"ab"}},
        {"mark not at start is text", utf16Le(u"a\uFEFF"), {u"a\uFEFF"}},
        {"UTF-8 read as UTF-16LE", "abc\n", {u"\u6261\u0A63"}},
        {"a NUL is a character", utf16Le(std::u16string(u"a\0b", 3)), {std::u16string(u"a\0b", 3)}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(parseLngFile(r.bytes), r.lines) << r.name;
}

// Returns the index of the first empty line, or the first longer than kMaxFileLineLength. An empty
// table has none.
TEST(LngFile, FirstBadLine) {
    const std::u16string longest(kMaxFileLineLength, u'ж');
    struct Row {
        const char* name;
        LanguageTable lines;
        std::optional<std::size_t> bad;
    } rows[] = {
        {"all fit", {u"a", longest}, std::nullopt},
        {"none", {}, std::nullopt},
        {"empty first", {u"", u"a"}, 0},
        {"too long", {u"a", longest + u"ж", u""}, 1},
        {"empty last", {u"a", u"b", u""}, 2},
    };
    for (const auto& r : rows)
        EXPECT_EQ(firstBadLine(r.lines), r.bad) << r.name;
}

// The written form starts with the mark and has no break after the last line, and parsing it gives
// back the same table.
TEST(LngFile, WrittenFormRoundTrips) {
    const auto lines = builtInLines(2);
    const std::string bytes = lngFileBytes(lines);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(bytes.substr(bytes.size() - 4), utf16Le(u"\r\n"));
    EXPECT_EQ(parseLngFile(bytes), builtInTable(2));
}

// The shipped file's size is 2 bytes of mark, 2 per character and 4 per CR LF between lines, with
// no break after the last. Given as a bare name, the file overrides index 2 and yields the Russian
// texts. Because a file is in use, the Russian resource strings are switched off.
TEST(LngFile, ShippedRussianFileIsTheBuiltInTable) {
    const fs::path shipped = fs::path(QM_BIN_DIR) / "QuorvaMail_rus.lng";
    const auto bytes = readFileBytes(fromUtf8(shipped.string()));
    ASSERT_TRUE(bytes) << shipped;
    EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
    std::size_t characters = 0;
    for (const auto line : builtInLines(0))
        characters += line.size();
    EXPECT_EQ(bytes->size(), 2 + 2 * characters + 4 * (kTableLines - 1)); // no break after 89
    EXPECT_EQ(parseLngFile(*bytes), builtInTable(0));

    // Chosen as the language file by its bare name, it gives the built-in texts.
    const LanguageOutcome fromFile =
        applyLanguage(2, u"QuorvaMail_rus.lng", fromUtf8(QM_BIN_DIR), readFileBytes);
    const LanguageOutcome builtIn = applyLanguage(0, u"", u"", nullptr);
    EXPECT_EQ(fromFile.languageFile, u"QuorvaMail_rus.lng");
    EXPECT_FALSE(fromFile.russianResourceStrings);
    EXPECT_EQ(fromFile.table, builtIn.table);
    ASSERT_EQ(fromFile.applied.size(), builtIn.applied.size());
    for (std::size_t i = 0; i < builtIn.applied.size(); ++i)
        EXPECT_EQ(fromFile.applied[i].text, builtIn.applied[i].text);
}

// ---- applyLanguage over real files ----

TEST(LanguageFileApply, LineTooLongForItsUseStopsThere) {
    TempDir dir;
    LanguageTable table = markedTable();
    table[25] = u"ФаилФаилФа1"; // 11 characters; the file buttons take 10
    dir.writeFile("long25.lng", fileOf(table, u"\r\n"));

    const LanguageOutcome out = applyLanguage(0, u"long25.lng", dir.u16(), readFileBytes);
    EXPECT_EQ(out.table, table);
    EXPECT_EQ(out.languageFile, u"long25.lng"); // the file stays in use
    EXPECT_FALSE(out.russianResourceStrings);
    EXPECT_FALSE(out.fileError);
    ASSERT_TRUE(out.applyError);
    EXPECT_EQ(out.applyError->line, 25);
    EXPECT_EQ(out.applyError->text, lineErrorMessage(25));
    EXPECT_NE(out.applyError->text.find(u"Строка 26\r"), std::u16string::npos);

    // Everything before line 25 in the order, nothing from it on.
    const auto order = applyOrder();
    std::size_t stop = 0;
    while (order[stop].use != LanguageUse::ButtonFile)
        ++stop;
    ASSERT_EQ(out.applied.size(), stop);
    for (std::size_t i = 0; i < stop; ++i)
        EXPECT_EQ(out.applied[i].use, order[i].use);
    EXPECT_EQ(out.applied[0].text, u"L1");
    EXPECT_EQ(out.applied[7].text, u"L20:");
    const std::u16string nine(9, u' ');
    EXPECT_EQ(out.applied[8].text, nine + u"L14" + nine);
    EXPECT_EQ(out.applied[16].text, u" L21 ");
}

TEST(LanguageFileApply, RefusedFilesFallBackToTheBuiltInTable) {
    const LanguageTable marked = markedTable();
    LanguageTable emptyInside = marked;
    emptyInside[40].clear();
    LanguageTable tooLong = marked;
    tooLong[7] = std::u16string(kMaxFileLineLength + 1, u'x');
    struct Row {
        const char* name;
        std::string bytes;
        int badLine;
    } rows[] = {
        {"blank last line", fileOf(marked, u"\r\n", true, u"\r\n\r\n"), 90},
        {"empty line inside", fileOf(emptyInside, u"\r\n"), 40},
        {"line over 180", fileOf(tooLong, u"\n"), 7},
        {"break only", utf16Le(u"\r\n"), 0},
    };
    for (const auto& r : rows) {
        TempDir dir;
        dir.writeFile("bad.lng", r.bytes);
        const LanguageOutcome out = applyLanguage(1, u"bad.lng", dir.u16(), readFileBytes);
        ASSERT_TRUE(out.fileError) << r.name;
        EXPECT_EQ(out.fileError->line, r.badLine) << r.name;
        EXPECT_EQ(out.fileError->text, lineErrorMessage(r.badLine)) << r.name;
        EXPECT_EQ(out.languageFile, u"") << r.name;
        EXPECT_EQ(out.table, builtInTable(1)) << r.name;
        EXPECT_TRUE(out.russianResourceStrings) << r.name;
        EXPECT_FALSE(out.applyError) << r.name;
        EXPECT_EQ(out.applied.size(), applyOrder().size()) << r.name;
    }
    // The blank-last-line file names line 91 to the user.
    EXPECT_NE(lineErrorMessage(90).find(u"Строка 91\r"), std::u16string::npos);
}

// Any line end, a missing mark or a single trailing break all load the same 90-line table.
TEST(LanguageFileApply, AnyLineEndAndNoMarkLoad) {
    const LanguageTable marked = markedTable();
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"CR LF", fileOf(marked, u"\r\n")},
        {"LF", fileOf(marked, u"\n")},
        {"CR", fileOf(marked, u"\r")},
        {"no mark", fileOf(marked, u"\r\n", false)},
        {"trailing break", fileOf(marked, u"\r\n", true, u"\r\n")},
    };
    for (const auto& r : rows) {
        TempDir dir;
        dir.writeFile("my.lng", r.bytes);
        const LanguageOutcome out = applyLanguage(0, u"my.lng", dir.u16(), readFileBytes);
        EXPECT_EQ(out.table, marked) << r.name;
        EXPECT_EQ(out.languageFile, u"my.lng") << r.name;
        EXPECT_FALSE(out.fileError || out.applyError) << r.name;
        EXPECT_EQ(out.applied.size(), applyOrder().size()) << r.name;
    }
}

TEST(LanguageFileApply, ShortFileStaysInUseAndStopsAtTheFirstMissingLine) {
    TempDir dir;
    LanguageTable ten = markedTable();
    ten.resize(10);
    dir.writeFile("ten.lng", fileOf(ten, u"\r\n"));
    const LanguageOutcome out = applyLanguage(0, u"ten.lng", dir.u16(), readFileBytes);
    EXPECT_EQ(out.table, ten);
    EXPECT_EQ(out.languageFile, u"ten.lng");
    ASSERT_EQ(out.applied.size(), 1u); // line 1, then line 27 is missing
    ASSERT_TRUE(out.applyError);
    EXPECT_EQ(out.applyError->line, 27);
    EXPECT_EQ(languageLine(out.table, 42), u"");
}

// Index 2 is used throughout. A bare name is looked up in the program folder, and a path with a
// slash is used as it is. A missing file or a folder falls back silently to the built-in table and
// clears the setting. A blank setting also falls back but stays unchanged.
TEST(LanguageFileApply, PathsAndMissingFiles) {
    TempDir prog;
    TempDir other;
    const std::string good = fileOf(markedTable(), u"\r\n");
    prog.writeFile("here.lng", good);
    other.writeFile("there.lng", good);
    fs::create_directory(prog.path() / "dir.lng");
    const std::u16string there = other.u16() + u"/there.lng";
    struct Row {
        const char* name;
        std::u16string setting;
        bool fromFile;
        std::u16string settingAfter;
    } rows[] = {
        {"bare name in the program's folder", u"here.lng", true, u"here.lng"},
        {"full path elsewhere", there, true, there},
        {"missing bare name", u"gone.lng", false, u""},
        {"missing full path", other.u16() + u"/gone.lng", false, u""},
        {"a folder is no file", u"dir.lng", false, u""},
        {"blank setting kept", u"   ", false, u"   "},
        {"empty", u"", false, u""},
    };
    for (const auto& r : rows) {
        const LanguageOutcome out = applyLanguage(2, r.setting, prog.u16(), readFileBytes);
        EXPECT_EQ(out.table == markedTable(), r.fromFile) << r.name;
        EXPECT_EQ(out.russianResourceStrings, !r.fromFile) << r.name;
        EXPECT_EQ(out.languageFile, r.settingAfter) << r.name;
        EXPECT_FALSE(out.fileError || out.applyError) << r.name; // missing files are silent
        if (!r.fromFile) {
            EXPECT_EQ(out.table, builtInTable(2)) << r.name;
        }
    }
}

// The file is refused, and with no built-in table at index 7 nothing is applied at all.
TEST(LanguageFileApply, RefusedFileWithIndexOutsideTheTablesLeavesNothing) {
    TempDir dir;
    dir.writeFile("bad.lng", utf16Le(u"\r\n"));
    const LanguageOutcome out = applyLanguage(7, u"bad.lng", dir.u16(), readFileBytes);
    EXPECT_TRUE(out.fileError);
    EXPECT_TRUE(out.table.empty());
    EXPECT_TRUE(out.applied.empty());
    EXPECT_EQ(out.languageFile, u"");
}

// Going by these rows, only a name without any '/' is joined to the program folder, with one slash
// between. Names containing '/' are returned unchanged, even relative ones. Backslashes are
// ordinary characters, surrounding blanks are kept, and an all-blank setting gives an empty path.
TEST(LanguagePaths, Resolve) {
    struct Row {
        std::u16string_view setting, programFolder, path;
    } rows[] = {
        {u"ru.lng", u"/opt/QuorvaMail", u"/opt/QuorvaMail/ru.lng"},
        {u" ru.lng ", u"/opt/QuorvaMail", u"/opt/QuorvaMail/ ru.lng "}, // used untrimmed
        {u"ru.lng", u"/", u"/ru.lng"},
        {u"/home/u/ru.lng", u"/opt/QuorvaMail", u"/home/u/ru.lng"},
        {u"lang/ru.lng", u"/opt/QuorvaMail", u"lang/ru.lng"},
        {u"C:\\Lang\\ru.lng", u"/opt/QuorvaMail", u"/opt/QuorvaMail/C:\\Lang\\ru.lng"},
        {u"  ", u"/opt/QuorvaMail", u""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(resolveLanguagePath(r.setting, r.programFolder), r.path) << toUtf8(r.setting);
}

// A file directly in the program folder becomes its bare name, whether or not the folder ends in
// '/'. Subfolders, other folders and paths that differ only in letter case keep the full path.
TEST(LanguagePaths, ChosenFileBecomesTheSetting) {
    struct Row {
        std::u16string_view chosen, programFolder, setting;
    } rows[] = {
        {u"/opt/QuorvaMail/de.lng", u"/opt/QuorvaMail", u"de.lng"},
        {u"/opt/QuorvaMail/de.lng", u"/opt/QuorvaMail/", u"de.lng"},
        {u"/de.lng", u"/", u"de.lng"},
        {u"/opt/QuorvaMail/sub/de.lng", u"/opt/QuorvaMail", u"/opt/QuorvaMail/sub/de.lng"},
        {u"/opt/de.lng", u"/opt/QuorvaMail", u"/opt/de.lng"},
        {u"/opt/quorvamail/de.lng", u"/opt/QuorvaMail", u"/opt/quorvamail/de.lng"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(languageFileSetting(r.chosen, r.programFolder), r.setting) << toUtf8(r.chosen);
}

// A bare name or empty field opens the program folder. A full path is split at its last '/', and
// the root folder keeps its single '/'.
TEST(LanguagePaths, DialogStartsAtTheSettingsFolder) {
    struct Row {
        std::u16string_view languageFileField, folder, fileName;
    } rows[] = {
        {u"de.lng", u"/opt/QuorvaMail", u"de.lng"},
        {u"", u"/opt/QuorvaMail", u""},
        {u"/home/u/lang/de.lng", u"/home/u/lang", u"de.lng"},
        {u"/de.lng", u"/", u"de.lng"},
    };
    for (const auto& r : rows) {
        const DialogStart start = languageDialogStart(r.languageFileField, u"/opt/QuorvaMail");
        EXPECT_EQ(start.folder, r.folder) << toUtf8(r.languageFileField);
        EXPECT_EQ(start.fileName, r.fileName) << toUtf8(r.languageFileField);
    }
}

// ---- Start-up and the apply button ----

TEST(LanguageStartup, StartupLanguageFirstByte) {
    // The byte read is the file's first byte, and it is absent when there is no file or the file
    // is empty. Only bytes 0, 1 and 2 map to a language, so the text digit '1' maps to none.
    struct Row {
        const char* name;
        std::optional<std::string> bytes; // none: no file
        std::optional<std::uint8_t> byte, index;
    } rows[] = {
        {"Russian as the installer writes it", std::string("\0\0\0\0", 4), 0, 0},
        {"Belarusian", std::string("\1\0\0\0", 4), 1, 1},
        {"Ukrainian, one byte", std::string("\2", 1), 2, 2},
        {"3 is no language", std::string("\3\0\0\0", 4), 3, std::nullopt},
        {"text digit", std::string("1"), '1', std::nullopt},
        {"empty file", std::string(), std::nullopt, std::nullopt},
        {"no file", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        TempDir dir;
        if (r.bytes)
            dir.writeFile(kStartupLanguageFileName, *r.bytes);
        const auto byte = readStartupLanguageByte(dir.path() / kStartupLanguageFileName);
        EXPECT_EQ(byte, r.byte) << r.name;
        EXPECT_EQ(languageIndexFromByte(byte), r.index) << r.name;
    }
}

// Going by the rows, a second apply is skipped only when no file is saved and the saved index
// equals the start-up byte, with a missing byte counting as 0.
TEST(LanguageStartup, SecondApplyAfterTheStateFile) {
    struct Row {
        int savedIndex;
        std::optional<std::uint8_t> startupLanguageByte;
        std::u16string_view savedFile;
        bool again;
    } rows[] = {
        {0, std::nullopt, u"", false},
        {1, std::nullopt, u"", true},
        {1, 1, u"", false},
        {2, 1, u"", true},
        {1, 1, u"de.lng", true},
        {0, 9, u"", true}, // a byte above 2 still counts as read
    };
    for (const auto& r : rows)
        EXPECT_EQ(needsSecondLanguageApply(r.savedIndex, r.startupLanguageByte, r.savedFile),
                  r.again)
            << r.savedIndex << " " << toUtf8(r.savedFile);

    // The file names are compared exactly, so a trailing blank counts as a change, as does a
    // different index.
    EXPECT_FALSE(languageChoiceChanged(u"de.lng", 1, u"de.lng", 1));
    EXPECT_TRUE(languageChoiceChanged(u"de.lng ", 1, u"de.lng", 1));
    EXPECT_TRUE(languageChoiceChanged(u"de.lng", 2, u"de.lng", 1));
}

// ---- Texts beside the table ----

TEST(LanguageTexts, RussianResourceStringsAndLinks) {
    EXPECT_EQ(russianResourceString(ResourceString::ButtonYes), u"&Да");
    EXPECT_EQ(russianResourceString(ResourceString::ButtonNo), u"&Нет");
    EXPECT_EQ(russianResourceString(ResourceString::ButtonCancel), u"Отмена");
    EXPECT_EQ(russianResourceString(ResourceString::CaptionWarning), u"Внимание");
    EXPECT_EQ(russianResourceString(ResourceString::FrameMinimize), u"Свернуть");
    EXPECT_EQ(russianResourceString(ResourceString::FrameMinimizeToTray), u"Свернуть в трей");
    EXPECT_EQ(russianResourceString(ResourceString::EditCopy), u"Копировать");

    struct Row {
        std::u16string_view host, path, address;
    } rows[] = {
        {u"quorva.example", u"index.php?id=14205&spm=6",
         u"https://quorva.example/index.php?id=14205&spm=6"},
        {u" http://127.0.0.1:8080/ ", u"/support", u"http://127.0.0.1:8080/support"},
        {u"quorva.example", u"", u"https://quorva.example/"},
        {u"  ", u"support", u""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(webPageAddress(r.host, r.path), r.address) << toUtf8(r.host);
    for (const LinkRow& link : kLinkRows) {
        EXPECT_FALSE(languageLine(builtInTable(0), link.titleLine).empty());
        EXPECT_GE(link.titleLine, 2);
        EXPECT_LE(link.descriptionLine, 13);
    }
}

} // namespace
} // namespace qm::core
