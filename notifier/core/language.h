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

// The active language table (`languageTable_`): line N is the text of line N, from 0.
using LanguageTable = std::vector<std::u16string>;

inline constexpr int kLanguageCount = 3; // built-in: 0 Russian, 1 Belarusian, 2 Ukrainian
inline constexpr std::size_t kTableLines = 90;
inline constexpr std::size_t kMaxFileLineLength = 180;

// The built-in table of a language index (`Memo_rus`, `Memo_bel`, `Memo_ukr`); empty for any
// other index.
std::span<const std::u16string_view> builtInLines(int languageIndex);
LanguageTable builtInTable(int languageIndex);

// The items of `languageCombo`; the item's picture number is the language index.
std::u16string_view languageItemText(int languageIndex);
inline constexpr std::u16string_view kLanguageLabel = u"Язык / Language";

// Line n of the table; empty when the table has no such line.
std::u16string languageLine(const LanguageTable& table, int n);

// Line n when it holds 1 to max characters; none otherwise, and the caller shows
// LineErrorMessage(n).
std::optional<std::u16string> validLine(const LanguageTable& table, int n, std::size_t max);

// The warning naming a bad table line; it counts lines from 1, as a text editor does.
std::u16string lineErrorMessage(int n);

// ---- Language files (.lng) ----

// UTF-16LE text, an optional FF FE mark; CR LF, lone CR and lone LF end lines; one break after
// the last line adds no line. An odd last byte is no whole character and is dropped.
LanguageTable parseLngFile(std::string_view bytes);

// Index of the first line that is empty or longer than kMaxFileLineLength; none when all fit.
std::optional<std::size_t> firstBadLine(const LanguageTable& lines);

// The file form of a table: FF FE, the lines joined by CR LF, no break after the last line.
std::string lngFileBytes(std::span<const std::u16string_view> lines);

// ---- Applying a table to the window ----

// Where each applied line goes, in apply order. The window maps each use to its controls.
enum class LanguageUse {
    MessageCaption,          // 1: caption of the program's message boxes
    TrayCheck,               // 27: tray item `checkNowAction`
    TrayOpen,                // 74: tray item `openAction`
    TrayShow,                // 75: tray item `showAlertAction`
    TrayClearMessages,       // 76: tray item `clearAlertAction`
    TrayExit,                // 78: tray item `exitAction`
    PasswordDialogCaption,   // 87
    PasswordDialogLabel,     // 20 + ":"
    TabMail,                 // 14: `mailTab`, centred
    AccountGroup,            // 15
    DomainLabel,             // 16: also column 1 of `accountsView`
    WebMailUrlLabel,         // 48
    LoginLabel,              // 19: also column 0 of `accountsView`
    PasswordLabel,           // 20
    ImapHostLabel,           // 17: also column 2 of `accountsView`
    ImapPortLabel,           // 18: also column 3 of `accountsView`
    HintAdd,                 // 21: `addAccountButton`, `addEventButton`, padded
    HintEdit,                // 22: `updateAccountButton`, `updateEventButton`, padded
    HintDelete,              // 23: `deleteAccountButton`, `deleteEventButton`, padded
    SecurityOffCheckBox,     // 88
    WeekRuleCheckBox,        // 89
    StartupPasswordCheckBox, // 63
    LanguageLabel,           // 24: `languageLabel`
    ButtonFile,              // 25: `chooseLanguageFileButton`, `chooseMailSoundButton`,
                             // `chooseReminderSoundButton`
    CheckIntervalLabel,      // 26
    HintCheck,               // 27: `checkNowButton`, padded
    HintHelp,                // 47: `helpButton`, padded
    HintThank,               // 46: `thanksButton`, padded
    CheckAllAtOnceCheckBox,  // 28
    AutostartCheckBox,       // 29
    StartInTrayCheckBox,     // 30
    LetterTextCheckBox,      // 31
    AlertDisplayLabel,       // 32
    StandardSoundCheckBox,   // 33: `mailStandardSound`, `reminderStandardSound`
    RepeatSoundCheckBox,     // 34: `repeatMailSound`, `repeatReminderSound`
    ButtonSkin,              // 35
    ApplyButton,             // 36: `applyMailButton`, `applyRemindersButton`
    LettersGroup,            // 37
    ColumnDateTime,          // 38: column 0 of `lettersView` and of `firedView`
    ColumnToEmail,           // 39: column 1 of `lettersView`
    ColumnFrom,              // 40: column 2 of `lettersView`
    ColumnSubject,           // 41: column 3 of `lettersView`
    RemindersTab,            // 49: `remindersTab`, centred
    EventGroup,              // 50
    EventWhenColumn,         // 66: column 0 of `eventsView`
    EventNameLabel,          // 51: also column 1 of `eventsView` and of `firedView`
    RemainingColumn,         // 67: column 2 of `eventsView`
    EventTimeLabel,          // 52
    EventDateLabel,          // 53
    MondayCheckBox,          // 54
    TuesdayCheckBox,         // 55
    WednesdayCheckBox,       // 56
    ThursdayCheckBox,        // 57
    FridayCheckBox,          // 58
    SaturdayCheckBox,        // 59
    SundayCheckBox,          // 60
    WarningLeadLabel,        // 73
    ShowTodaysPastCheckBox,  // 68
    RemovePastCheckBox,      // 65
    OrLabel,                 // 64
    FiredGroup,              // 61
    TabLinks,                // 2: the links tab, centred
    LinksHeading,            // 3
    LinkHelpTitle,           // 4
    LinkHelpDescription,     // 5
    LinkHomeTitle,           // 6
    LinkHomeDescription,     // 7
    LinkProblemTitle,        // 8
    LinkProblemDescription,  // 9
    LinksColumnTitle,        // 10
    LinksColumnDescription,  // 11
    LinksColumnLink,         // 12
    LinksFootnote,           // 13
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
std::span<const ApplyStep> applyOrder();

std::u16string centredTabCaption(std::u16string_view line);
std::u16string paddedHint(std::u16string_view line);
std::u16string shapedText(TextShape shape, std::u16string_view line);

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
std::optional<std::string> readFileBytes(const std::u16string& path);

// Path of the language file setting: empty when the setting is blank; the setting itself when
// it has a folder part ('/' is the only separator here: a backslash is an ordinary file-name
// character); else the program's folder, '/', and the setting.
std::u16string resolveLanguagePath(std::u16string_view setting, std::u16string_view programFolder);

// Builds the active table from the language index and file setting and lists
// the texts to put on the controls. A missing file clears the setting silently; a file with a
// bad line is refused, the setting cleared and the built-in table of the index used instead.
LanguageOutcome applyLanguage(int languageIndex, std::u16string_view languageFile,
                              std::u16string_view programFolder, const FileReader& readFile);

// ---- Start-up language file and the language controls ----

inline constexpr char kStartupLanguageFileName[] = "yazik.txt";

// The first byte of the file, when it opens and has one.
std::optional<std::uint8_t> readStartupLanguageByte(const std::filesystem::path& path);

// The language index a first byte selects: 0, 1 or 2; none for any other byte or none.
std::optional<std::uint8_t> languageIndexFromByte(std::optional<std::uint8_t> firstByte);

// After the state file is read: apply the language again when the saved index differs from the
// byte yazik.txt gave (0 when none) or a language file is set.
bool needsSecondLanguageApply(int savedIndex, std::optional<std::uint8_t> startupLanguageByte,
                              std::u16string_view savedFile);

// The apply button's test: does the window's choice differ from the settings in force?
bool languageChoiceChanged(std::u16string_view languageFileField, int selectedIndex,
                           std::u16string_view languageFile, int languageIndex);

struct FileFilter {
    std::u16string_view name;
    std::u16string_view pattern;
};
inline constexpr FileFilter kLanguageFileFilters[] = {{u"Language", u"*.lng"},
                                                      {u"All files", u"*.*"}};
inline constexpr int kLanguageDialogTitleLine = 45;

struct DialogStart {
    std::u16string folder;   // the folder part of languageFile, else the program's folder
    std::u16string fileName; // the file-name part of languageFile
};
DialogStart languageDialogStart(std::u16string_view languageFileField,
                                std::u16string_view programFolder);

// `chooseLanguageFile`'s rule: the bare file name when the chosen file lies in the program's
// folder, else the full path. Folders compare exactly: this file system tells case apart, and
// a bare name stored for a folder that differs only in case would name another file.
std::u16string languageFileSetting(std::u16string_view chosenPath,
                                   std::u16string_view programFolder);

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

// The thank-you page behind `thanksButton`.
inline constexpr std::u16string_view kThanksPagePath = u"index.php?id=14205&spm=6";

// The address of a page on the web host: "https://" unless the host names its scheme, one '/'
// between host and path; empty when the host is blank.
std::u16string webPageAddress(std::u16string_view host, std::u16string_view path);

} // namespace qm::core
