/*
 * Builds the interface's text table for one language, then checks and shapes each text a control
 * needs. applyLanguage resolves the file setting to a path and reads it through the given reader.
 * parseLngFile splits the bytes into UTF-16LE lines, and the whole file is rejected on its first
 * empty or over-long line; without a usable file the built-in table is taken instead.
 * applyLanguage then walks kApplyOrder, taking each step's line by index, checking its length and
 * shaping it. The path helpers keep the stored file setting and the open-file dialog in step,
 * storing a file that lies in the program folder by its bare name.
 */
#include "language.h"

#include "text.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qm::core {
namespace {

using enum LanguageUse;
using enum TextShape;

// Each step gives a table index, the longest text allowed, the control and the shape. Index 20
// feeds two controls with limits 20 and 15, and index 27 feeds two with 40 and 50.
constexpr auto kApplyOrder = std::to_array<ApplyStep>({
    {1, 20, MessageCaption, AsIs},
    {27, 40, TrayCheck, AsIs},
    {74, 40, TrayOpen, AsIs},
    {75, 40, TrayShow, AsIs},
    {76, 40, TrayClearMessages, AsIs},
    {78, 40, TrayExit, AsIs},
    {87, 40, PasswordDialogCaption, AsIs},
    {20, 20, PasswordDialogLabel, FieldLabel},
    {14, 30, TabMail, TabCaption},
    {15, 40, AccountGroup, AsIs},
    {16, 15, DomainLabel, AsIs},
    {48, 15, WebMailUrlLabel, AsIs},
    {19, 15, LoginLabel, AsIs},
    {20, 15, PasswordLabel, AsIs},
    {17, 15, ImapHostLabel, AsIs},
    {18, 15, ImapPortLabel, AsIs},
    {21, 30, HintAdd, Hint},
    {22, 30, HintEdit, Hint},
    {23, 30, HintDelete, Hint},
    {88, 50, SecurityOffCheckBox, AsIs},
    {89, 110, WeekRuleCheckBox, AsIs},
    {63, 70, StartupPasswordCheckBox, AsIs},
    {24, 30, LanguageLabel, AsIs},
    {25, 10, ButtonFile, AsIs},
    {26, 30, CheckIntervalLabel, AsIs},
    {27, 50, HintCheck, Hint},
    {47, 50, HintHelp, Hint},
    {46, 50, HintThank, Hint},
    {28, 70, CheckAllAtOnceCheckBox, AsIs},
    {29, 70, AutostartCheckBox, AsIs},
    {30, 70, StartInTrayCheckBox, AsIs},
    {31, 70, LetterTextCheckBox, AsIs},
    {32, 70, AlertDisplayLabel, AsIs},
    {33, 70, StandardSoundCheckBox, AsIs},
    {34, 50, RepeatSoundCheckBox, AsIs},
    {35, 20, ButtonSkin, AsIs},
    {36, 70, ApplyButton, AsIs},
    {37, 70, LettersGroup, AsIs},
    {38, 40, ColumnDateTime, AsIs},
    {39, 40, ColumnToEmail, AsIs},
    {40, 40, ColumnFrom, AsIs},
    {41, 40, ColumnSubject, AsIs},
    {49, 30, RemindersTab, TabCaption},
    {50, 20, EventGroup, AsIs},
    {66, 50, EventWhenColumn, AsIs},
    {51, 20, EventNameLabel, AsIs},
    {67, 50, RemainingColumn, AsIs},
    {52, 20, EventTimeLabel, AsIs},
    {53, 20, EventDateLabel, AsIs},
    {54, 4, MondayCheckBox, AsIs},
    {55, 4, TuesdayCheckBox, AsIs},
    {56, 4, WednesdayCheckBox, AsIs},
    {57, 4, ThursdayCheckBox, AsIs},
    {58, 4, FridayCheckBox, AsIs},
    {59, 4, SaturdayCheckBox, AsIs},
    {60, 4, SundayCheckBox, AsIs},
    {73, 50, WarningLeadLabel, AsIs},
    {68, 70, ShowTodaysPastCheckBox, AsIs},
    {65, 70, RemovePastCheckBox, AsIs},
    {64, 5, OrLabel, AsIs},
    {61, 50, FiredGroup, AsIs},
    // The links tab: wrapped labels, so its texts may be long.
    {2, 30, TabLinks, TabCaption},
    {3, 110, LinksHeading, AsIs},
    {4, 70, LinkHelpTitle, AsIs},
    {5, 180, LinkHelpDescription, AsIs},
    {6, 70, LinkHomeTitle, AsIs},
    {7, 180, LinkHomeDescription, AsIs},
    {8, 70, LinkProblemTitle, AsIs},
    {9, 180, LinkProblemDescription, AsIs},
    {10, 40, LinksColumnTitle, AsIs},
    {11, 40, LinksColumnDescription, AsIs},
    {12, 40, LinksColumnLink, AsIs},
    {13, 180, LinksFootnote, AsIs},
});

// Every use once, and in declaration order, so a use can index per-control tables.
constexpr bool usesInDeclarationOrder() {
    for (std::size_t i = 0; i < kApplyOrder.size(); ++i)
        if (static_cast<std::size_t>(kApplyOrder[i].use) != i)
            return false;
    return true;
}
static_assert(usesInDeclarationOrder());
// Pins the end of the table at LinksFootnote, so the table has exactly one step per use up to it.
static_assert(kApplyOrder.back().use == LinksFootnote);

std::u16string numberText(int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

bool isSeparator(char16_t c) {
    return c == u'/';
}

// Position just past the last separator; 0 when there is none.
std::size_t nameStart(std::u16string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1]))
            return i;
    return 0;
}

// The folder of a path without its trailing separator, except the root, which keeps it.
std::u16string_view folderOf(std::u16string_view path) {
    const std::size_t start = nameStart(path);
    if (start == 0)
        return {};
    // For "/a/b" the name starts at 3 and the folder is "/a"; for "/b" it is the root "/"; a bare
    // name has none.
    return path.substr(0, start == 1 ? 1 : start - 1);
}

std::u16string_view withoutTrailingSeparator(std::u16string_view folder) {
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.remove_suffix(1);
    return folder;
}

std::u16string joinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    // An empty folder gives "/name".
    if (path.empty() || !isSeparator(path.back()))
        path += u'/';
    path += name;
    return path;
}

} // namespace

LanguageTable builtInTable(int languageIndex) {
    const auto lines = builtInLines(languageIndex);
    return LanguageTable(lines.begin(), lines.end());
}

std::u16string languageLine(const LanguageTable& table, int n) {
    // Out-of-range indices give an empty line, which validLine refuses like an empty file line.
    if (n < 0 || static_cast<std::size_t>(n) >= table.size())
        return {};
    return table[static_cast<std::size_t>(n)];
}

std::optional<std::u16string> validLine(const LanguageTable& table, int n, std::size_t max) {
    std::u16string line = languageLine(table, n);
    if (line.empty() || line.size() > max)
        return std::nullopt;
    return line;
}

std::u16string lineErrorMessage(int n) {
    // The index is shown 1-based; the two messages are split by a lone CR, and the second is
    // indented by 15 spaces.
    const std::u16string number = numberText(n + 1);
    return u"Ошибка доступа к файлу. Строка " + number + u"\r" + std::u16string(15, u' ') +
           u"The error of the access to file. Line " + number;
}

LanguageTable parseLngFile(std::string_view bytes) {
    std::size_t pos = 0;
    // Only a leading FF FE mark is skipped; units are little-endian, and an odd last byte is
    // dropped by the loop bound.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        pos = 2;
    LanguageTable lines;
    std::u16string line;
    bool open = false; // characters since the last break, or none yet
    char16_t previous = 0;
    for (; pos + 1 < bytes.size(); pos += 2) {
        const auto c = static_cast<char16_t>(static_cast<unsigned char>(bytes[pos]) |
                                             static_cast<unsigned char>(bytes[pos + 1]) << 8);
        // CR LF is one break, but LF CR and CR CR are two, giving an empty line that firstBadLine
        // rejects.
        if (c == u'\n' && previous == u'\r') {
            previous = 0; // the LF of a CR LF pair ends nothing more
            continue;
        }
        previous = c;
        if (c == u'\r' || c == u'\n') {
            lines.push_back(std::move(line));
            line.clear();
            open = false;
        } else {
            line += c;
            open = true;
        }
    }
    // A break at the very end adds no empty last line.
    if (open)
        lines.push_back(std::move(line));
    return lines;
}

std::optional<std::size_t> firstBadLine(const LanguageTable& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty() || lines[i].size() > kMaxFileLineLength)
            return i;
    return std::nullopt;
}

// Writes the mark parseLngFile skips and CR LF only between lines, so parsing gives the lines back
// unless the last one is empty or a line holds CR or LF.
std::string lngFileBytes(std::span<const std::u16string_view> lines) {
    std::string out = "\xFF\xFE";
    auto put = [&out](char16_t c) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            put(u'\r');
            put(u'\n');
        }
        for (const char16_t c : lines[i])
            put(c);
    }
    return out;
}

std::span<const ApplyStep> applyOrder() {
    return kApplyOrder;
}

std::u16string centredTabCaption(std::u16string_view line) {
    const auto length = static_cast<std::ptrdiff_t>(line.size());
    // Truncated towards zero: a 21-character line still gets one space each side.
    const std::ptrdiff_t n = (20 - length) / 2;
    if (n < 0)
        return std::u16string(line);
    // n + 1 spaces go on each side: a 10-unit line gets 6 and ends 22 wide, and a 20-unit line
    // gets 1; from 22 units up n is negative and the line stays as is.
    const std::u16string pad(static_cast<std::size_t>(n + 1), u' ');
    return pad + std::u16string(line) + pad;
}

std::u16string paddedHint(std::u16string_view line) {
    return u" " + std::u16string(line) + u" ";
}

std::u16string shapedText(TextShape shape, std::u16string_view line) {
    switch (shape) {
    case TabCaption:
        return centredTabCaption(line);
    case Hint:
        return paddedHint(line);
    case FieldLabel:
        return std::u16string(line) + u":";
    case AsIs:
        break;
    }
    return std::u16string(line);
}

std::optional<std::string> readFileBytes(const std::u16string& path) {
    const std::filesystem::path file(toUtf8(path));
    std::error_code error;
    // A missing path, a folder or a failed status check all read as no file.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() catches a read that failed part way; reaching the end alone is not an error.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::u16string resolveLanguagePath(std::u16string_view setting, std::u16string_view programFolder) {
    if (trimmed(setting).empty())
        return {};
    // Any separator makes the setting a path used as given; a bare name is looked up in the
    // program folder.
    if (nameStart(setting) > 0)
        return std::u16string(setting);
    return joinPath(programFolder, setting);
}

LanguageOutcome applyLanguage(int languageIndex, std::u16string_view languageFile,
                              std::u16string_view programFolder, const FileReader& readFile) {
    LanguageOutcome out;
    out.languageFile = std::u16string(languageFile);

    bool fromFile = false;
    if (const std::u16string path = resolveLanguagePath(languageFile, programFolder);
        !path.empty()) {
        // A file that cannot be read counts as missing: the built-in table is used, not none.
        if (const auto bytes = readFile ? readFile(path) : std::nullopt) {
            out.table = parseLngFile(*bytes);
            if (const auto bad = firstBadLine(out.table)) {
                const int line = static_cast<int>(*bad);
                out.fileError = LineError{line, lineErrorMessage(line)};
                out.table.clear();
            } else {
                fromFile = true;
            }
        }
        // The caller sees an empty file setting whenever the built-in table stood in.
        if (!fromFile)
            out.languageFile.clear();
    }

    if (!fromFile) {
        out.table = builtInTable(languageIndex);
        out.russianResourceStrings = true;
        // An empty built-in table applies nothing and sets no applyError.
        if (out.table.empty())
            return out;
    }

    // Steps before a failing one stay in applied; the failing step and all after it are skipped.
    for (const ApplyStep& step : kApplyOrder) {
        const auto line = validLine(out.table, step.line, step.max);
        if (!line) {
            out.applyError = LineError{step.line, lineErrorMessage(step.line)};
            break;
        }
        out.applied.push_back({step.use, shapedText(step.shape, *line)});
    }
    return out;
}

std::optional<std::uint8_t> readStartupLanguageByte(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char byte = 0;
    if (!in || !in.get(byte))
        return std::nullopt;
    return static_cast<std::uint8_t>(byte);
}

std::optional<std::uint8_t> languageIndexFromByte(std::optional<std::uint8_t> firstByte) {
    if (firstByte && *firstByte < kLanguageCount)
        return firstByte;
    return std::nullopt;
}

bool needsSecondLanguageApply(int savedIndex, std::optional<std::uint8_t> startupLanguageByte,
                              std::u16string_view savedFile) {
    // A missing startup byte counts as language 0; a saved language file always needs the second
    // apply.
    return savedIndex != startupLanguageByte.value_or(0) || !savedFile.empty();
}

bool languageChoiceChanged(std::u16string_view languageFileField, int selectedIndex,
                           std::u16string_view languageFile, int languageIndex) {
    return languageFileField != languageFile || selectedIndex != languageIndex;
}

DialogStart languageDialogStart(std::u16string_view languageFileField,
                                std::u16string_view programFolder) {
    // Opens in the field's folder, or in the program folder for a bare name or an empty field,
    // with the name part preselected.
    const std::u16string_view folder = folderOf(languageFileField);
    return {std::u16string(folder.empty() ? programFolder : folder),
            std::u16string(languageFileField.substr(nameStart(languageFileField)))};
}

std::u16string languageFileSetting(std::u16string_view chosenPath,
                                   std::u16string_view programFolder) {
    const std::u16string_view folder = folderOf(chosenPath);
    // Compared without trailing separators: with program folder "/opt/qm/", "/opt/qm/en.lng" is
    // stored as "en.lng", which resolveLanguagePath joins back to the same path.
    if (!folder.empty() && folder == withoutTrailingSeparator(programFolder))
        return std::u16string(chosenPath.substr(nameStart(chosenPath)));
    return std::u16string(chosenPath);
}

std::u16string webPageAddress(std::u16string_view host, std::u16string_view path) {
    std::u16string address = trimmed(host);
    if (address.empty())
        return {};
    // A scheme already given is kept; otherwise https is assumed.
    if (address.find(u"://") == std::u16string::npos)
        address.insert(0, u"https://");
    while (!address.empty() && address.back() == u'/')
        address.pop_back();
    address += u'/';
    while (!path.empty() && path.front() == u'/')
        path.remove_prefix(1);
    return address + std::u16string(path);
}

} // namespace qm::core
