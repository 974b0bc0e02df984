#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// The active language table (`Memo1`): line N is the text of line N, from 0.
using LanguageTable = std::vector<std::u16string>;

inline constexpr int kLanguageCount = 3; // built-in: 0 Russian, 1 Belarusian, 2 Ukrainian
inline constexpr std::size_t kTableLines = 90;
inline constexpr std::size_t kMaxFileLineLength = 180;

// The built-in table of a language index (`Memo_rus`, `Memo_bel`, `Memo_ukr`); empty for any
// other index.
std::span<const std::u16string_view> BuiltInLines(int languageIndex);
LanguageTable BuiltInTable(int languageIndex);

// The items of `OfficeComboBox_lang`; the item's picture number is the language index.
std::u16string_view LanguageItemText(int languageIndex);
inline constexpr std::u16string_view kLanguageLabel = u"Язык / Language";

// Line n of the table; empty when the table has no such line.
std::u16string StrokaYazika(const LanguageTable& table, int n);

// Line n when it holds 1 to max characters; none otherwise, and the caller shows
// LineErrorMessage(n).
std::optional<std::u16string> ProverkaStroki(const LanguageTable& table, int n, std::size_t max);

// The warning naming a bad table line; it counts lines from 1, as a text editor does.
std::u16string LineErrorMessage(int n);

// ---- Language files (.lng) ----

// UTF-16LE text, an optional FF FE mark; CR LF, lone CR and lone LF end lines; one break after
// the last line adds no line. An odd last byte is no whole character and is dropped.
LanguageTable ParseLngFile(std::string_view bytes);

// Index of the first line that is empty or longer than kMaxFileLineLength; none when all fit.
std::optional<std::size_t> FirstBadLine(const LanguageTable& lines);

// The file form of a table: FF FE, the lines joined by CR LF, no break after the last line.
std::string LngFileBytes(std::span<const std::u16string_view> lines);

// ---- Applying a table to the window ----

// Where each applied line goes, in apply order. The window maps each use to its controls.
enum class LanguageUse {
    MessageCaption,         // 1: caption of the program's message boxes
    TrayCheck,              // 27: tray item `ObnovProvEm`
    TrayOpen,               // 74: tray item `OtkrProg`
    TrayShow,               // 75: tray item `PokazSoob`
    TrayClearMessages,      // 76: tray item `Clear_Soob`
    TrayExit,               // 78: tray item `Vihod`
    PasswordDialogCaption,  // 87
    PasswordDialogField,    // 20 + ":"
    TabMail,                // 14: `TabSheet_NOsn`, centred
    GroupNastrEm,           // 15
    LabelPNDomain,          // 16: also column 1 of `ListView_Em`
    LabelUrlVhod,           // 48
    LabelPNLogin,           // 19: also column 0 of `ListView_Em`
    LabelPNParol,           // 20
    LabelPNHostIMAP,        // 17: also column 2 of `ListView_Em`
    LabelPNPortIMAP,        // 18: also column 3 of `ListView_Em`
    HintAdd,                // 21: `Button_Dobav`, `Button_DobavSob`, padded
    HintEdit,               // 22: `Button_Redakt`, `Button_RedaktSob`, padded
    HintDelete,             // 23: `Button_Udal`, `Button_UdalSob`, padded
    CheckOtklSystBezop,     // 88
    CheckVklSystBezop,      // 89
    CheckZapuskPass,        // 63
    LabelSLang,             // 24: `LabelS_lang`
    ButtonFile,             // 25: `Button_lang`, `Button_FZvuk`, `Button_FZvukN`
    LabelProvEmSek,         // 26
    HintCheck,              // 27: `Button_ProvEml`, padded
    HintHelp,               // 47: `Button_Help`, padded
    HintThank,              // 46: `Poblagodar`, padded
    CheckProvVseSrazu,      // 28
    CheckAutoZagr,          // 29
    CheckVTray,             // 30
    CheckOtobrTextEm,       // 31
    LabelVremPokVspOkn,     // 32
    CheckIspZvuk,           // 33: `Check_IspZvuk`, `Check_IspZvukN`
    CheckPovtorZvuk,        // 34: `Check_PovtorZvuk`, `Check_PovtorZvukN`
    ButtonSkin,             // 35
    ButtonPrim,             // 36: `Button_Prim`, `Button_PrimN`
    GroupPism,              // 37
    ColumnDateTime,         // 38: column 0 of `ListView_Pism` and of `ListView_Sobty`
    ColumnToEmail,          // 39: column 1 of `ListView_Pism`
    ColumnFrom,             // 40: column 2 of `ListView_Pism`
    ColumnSubject,          // 41: column 3 of `ListView_Pism`
    TabBudilnik,            // 49: `TabSheet_Budilnik`, centred
    GroupNastrSob,          // 50
    ColumnSobTimeDate,      // 66: column 0 of `ListView_Sob`
    LabelSob,               // 51: also column 1 of `ListView_Sob` and of `ListView_Sobty`
    ColumnOstal,            // 67: column 2 of `ListView_Sob`
    LabelTimeSob,           // 52
    LabelDateSob,           // 53
    CheckPn,                // 54
    CheckVt,                // 55
    CheckSr,                // 56
    CheckCht,               // 57
    CheckPt,                // 58
    CheckSb,                // 59
    CheckVs,                // 60
    LabelZaSkolkPredupr,    // 73
    CheckPokSegodSob,       // 68
    CheckUdalProshSob,      // 65
    LabelILI,               // 64
    GroupSobty,             // 61
    TabLinks,               // 2: the links tab, centred
    LinksHeading,           // 3
    LinkHelpTitle,          // 4
    LinkHelpDescription,    // 5
    LinkHomeTitle,          // 6
    LinkHomeDescription,    // 7
    LinkProblemTitle,       // 8
    LinkProblemDescription, // 9
    LinksColumnTitle,       // 10
    LinksColumnDescription, // 11
    LinksColumnLink,        // 12
    LinksFootnote,          // 13
};

// How a line is dressed before it reaches its control.
enum class TextShape {
    AsIs,
    TabCaption, // centred to 20
    Hint,       // one space either side
    FieldLabel, // ":" appended
};

struct ApplyStep {
    int line = 0;
    std::size_t max = 0; // longest line the use accepts
    LanguageUse use = LanguageUse::MessageCaption;
    TextShape shape = TextShape::AsIs;
};

// Every use once, in the order the lines are applied.
std::span<const ApplyStep> ApplyOrder();

std::u16string CentredTabCaption(std::u16string_view line);
std::u16string PaddedHint(std::u16string_view line);
std::u16string ShapedText(TextShape shape, std::u16string_view line);

struct AppliedText {
    LanguageUse use = LanguageUse::MessageCaption;
    std::u16string text; // as the control shows it
};

struct LineError {
    int line = 0;        // table line, from 0
    std::u16string text; // LineErrorMessage(line)
};

struct LanguageOutcome {
    LanguageTable table;                 // the active table from now on
    std::u16string languageFile;         // the language file setting afterwards
    bool russianResourceStrings = false; // true with a built-in table, false with a file
    std::vector<AppliedText> applied;    // in apply order, up to the first failure
    std::optional<LineError> fileError;  // file refused: shown before anything is applied
    std::optional<LineError> applyError; // application stopped: shown after `applied`
};

// The bytes of a file, or none when there is no such file or it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::u16string& path)>;

// The reader of real files: regular files only (as a file-exists test would accept).
std::optional<std::string> ReadFileBytes(const std::u16string& path);

// Path of the language file setting: empty when the setting is blank; the setting itself when
// it has a folder part ('/' is the only separator here: a backslash is an ordinary file-name
// character); else the program's folder, '/', and the setting.
std::u16string ResolveLanguagePath(std::u16string_view setting, std::u16string_view papkaProg);

// `PrimenitYazik`: builds the active table from the language index and file setting and lists
// the texts to put on the controls. A missing file clears the setting silently; a file with a
// bad line is refused, the setting cleared and the built-in table of the index used instead.
LanguageOutcome PrimenitYazik(int languageIndex, std::u16string_view languageFile,
                              std::u16string_view papkaProg, const FileReader& readFile);

// ---- Start-up language file and the language controls ----

inline constexpr char kYazikFileName[] = "yazik.txt";

// The first byte of the file, when it opens and has one.
std::optional<std::uint8_t> ReadYazikByte(const std::filesystem::path& path);

// The language index a first byte selects: 0, 1 or 2; none for any other byte or none.
std::optional<std::uint8_t> YazikLanguageIndex(std::optional<std::uint8_t> firstByte);

// After the state file is read: apply the language again when the saved index differs from the
// byte yazik.txt gave (0 when none) or a language file is set.
bool NeedsSecondPrimenitYazik(int savedIndex, std::optional<std::uint8_t> yazikByte,
                              std::u16string_view savedFile);

// The apply button's test: does the window's choice differ from the settings in force?
bool LanguageChoiceChanged(std::u16string_view editLang, int selectedIndex,
                           std::u16string_view languageFile, int languageIndex);

struct FileFilter {
    std::u16string_view name;
    std::u16string_view pattern;
};
inline constexpr FileFilter kLanguageFileFilters[] = {{u"Language", u"*.lng"},
                                                      {u"All files", u"*.*"}};
inline constexpr int kLanguageDialogTitleLine = 45;

struct DialogStart {
    std::u16string folder;   // the folder part of Edit_lang, else the program's folder
    std::u16string fileName; // the file-name part of Edit_lang
};
DialogStart LanguageDialogStart(std::u16string_view editLang, std::u16string_view papkaProg);

// `Button_langClick`'s rule: the bare file name when the chosen file lies in the program's
// folder, else the full path. Folders compare exactly: this file system tells case apart, and
// a bare name stored for a folder that differs only in case would name another file.
std::u16string LanguageFileSetting(std::u16string_view chosenPath, std::u16string_view papkaProg);

// ---- The links tab ----

enum class LinkTarget {
    HelpFile, // the help file the help button opens
    WebPage,  // a page on the maker's web host (a setting)
};

struct LinkRow {
    int titleLine = 0;
    int descriptionLine = 0;
    LinkTarget target = LinkTarget::WebPage;
    std::u16string_view path; // below the web host, for web pages
};

inline constexpr LinkRow kLinkRows[] = {
    {4, 5, LinkTarget::HelpFile, u""},
    {6, 7, LinkTarget::WebPage, u""},
    {8, 9, LinkTarget::WebPage, u"support"},
};

// The thank-you page behind `Poblagodar`.
inline constexpr std::u16string_view kThanksPagePath = u"index.php?id=14205&spm=6";

// The address of a page on the web host: "https://" unless the host names its scheme, one '/'
// between host and path; empty when the host is blank.
std::u16string WebPageAddress(std::u16string_view host, std::u16string_view path);

} // namespace qm::core
