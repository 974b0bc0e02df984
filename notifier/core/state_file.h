#pragma once

#include "notifier/core/options.h"
#include "notifier/core/records.h"
#include "notifier/core/reminder_events.h"
#include "notifier/core/shared_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {
class DataProtection;
}

namespace qm::core {

// "Posl.kvd" in the program folder: one LZSS stream (level 4) of the state image, a packed
// sequence of unnamed fields. Version "2.19b" is written; "2.19a" (without the three security
// fields) and "2.19b" are read.

inline constexpr char kStateFileName[] = "Posl.kvd";
inline constexpr char kStateVersionA[] = "2.19a";
inline constexpr char kStateVersionB[] = "2.19b";
// Shown as a warning when the file is there but is no LZSS stream or a damaged one.
inline constexpr char16_t kStateFileDamagedText[] = u"Не могу открыть фаил данных.";

// The largest decompressed image a state file may declare; a larger one is damaged, refused
// before anything is allocated. The most a state comes to hold: the server directory at its cap
// of 10000 entries with both fields full (400 bytes each: 4.0 MB), a thousand accounts with every
// field full and the password protected (2818 bytes each: 2.8 MB), a thousand events with full
// names (411 bytes each: 0.4 MB) and the options (under 5 KB): 7.2 MB, where real states are tens
// of kilobytes. 16 MiB is more than twice that, and bounds what a forged image of empty list
// entries (some 20 bytes of memory per image byte) can cost to a few hundred megabytes.
inline constexpr std::uint32_t kMaxStateImageBytes = 16u << 20;
// The most entries one list of a state may hold: ten times the server directory's cap, far beyond
// any real account or event list. With it a forged image of empty entries costs tens of
// megabytes, not hundreds.
inline constexpr std::size_t kMaxListEntries = 100000;

// Text limits in UTF-16 code units; a save cuts the values in memory as well.
inline constexpr std::size_t kFileNameLimit = 299; // sound files, language file
inline constexpr std::size_t kComputerIdLimit = 29;
inline constexpr std::size_t kAccountFieldLimit = 99;   // account fields, event name
inline constexpr std::size_t kDirectoryFieldLimit = 49; // Url, UrlImap
inline constexpr std::size_t kMaxSlotUnits = 16383;     // what a 16-bit slot length can hold
inline constexpr std::size_t kReservedBytes = 45;

// An event as stored: the time of day as a fraction of a day, the date as a day number (below
// kStoredFirstEventDay for a weekly event), and the weekday mask with bit i set for
// weekdays[i], i = 1..7.
struct StoredEvent {
    std::u16string name;
    double timeOfDay = 0;
    std::int32_t day = 0;
    std::uint8_t weekdayMask = 0;
};

// The file counts days from kDayZero; an event's day number at or above this one is its date.
inline constexpr std::int32_t kStoredFirstEventDay = 10000;
static_assert(kDayZero + std::chrono::days{kStoredFirstEventDay} == kFirstEventDate);

// The stored forms of dates and times, read and written only here and by the tools.
// A day number with 0 for no day, as passwordDay is kept.
OptionalDay dayFromStored(std::int32_t day);
std::int32_t storedDay(const OptionalDay& day);
// An event's day number: its date, or none for a weekly event.
OptionalDay eventDateFromStored(std::int32_t day);
// A fraction of a day as a time of day, to the millisecond; a damaged value (not a number, or
// outside the day) reads as its part within a day, and one that is no number at all as midnight.
TimeOfDay timeOfDayFromStored(double fraction);
// A time of day as the fraction of a day the file keeps. Whole minutes are written as the editor
// has always written them (hours / 24 + minutes / 1440), so a file read and saved again keeps
// every bit.
double storedTimeOfDay(TimeOfDay time);
StoredEvent storedEvent(const ReminderEvent& event);
ReminderEvent eventFromStored(const StoredEvent& stored);

// The state image's content with every value as stored: options.storedStartupPassword and each
// account's password hold their stored forms (empty, U+0001 protected/hashed text, or clear text
// from older files). Run-time account fields stay at zero.
struct StateImage {
    std::string version = kStateVersionB;
    Options options;
    std::u16string computerId;
    std::vector<ImapDirectoryEntry> imapDirectory;
    std::vector<Account> accounts;
    std::vector<StoredEvent> events;
    std::int32_t passwordDay = 0; // a day number, 0 when none
};

// Field numbers in file order ("2.19a" has no 32 to 34).
enum StateField : int {
    FieldHeaderLength = 1,
    FieldVersion = 2,
    FieldSkinIndex = 3,
    FieldCheckInterval = 4,
    FieldStandardSound = 5,
    FieldMailSound = 6,
    FieldSoundDialogWidth = 7,
    FieldSoundDialogHeight = 8,
    FieldSoundDialogViewStyle = 9,
    FieldAlertTime = 10,
    FieldStartInTray = 11,
    FieldLetterText = 12,
    FieldAutostart = 13,
    FieldRepeatMailSound = 14,
    FieldMailSoundRepeats = 15,
    FieldComputerId = 16,
    FieldCheckAllAtOnce = 17,
    FieldImapDirectory = 18,
    FieldAccounts = 19,
    FieldEvents = 20,
    FieldWarningLead = 21,
    FieldShowTodaysPast = 22,
    FieldRemovePast = 23,
    FieldStandardSoundN = 24,
    FieldReminderSound = 25,
    FieldRepeatReminderSound = 26,
    FieldReminderSoundRepeats = 27,
    FieldLanguageIndex = 28,
    FieldLanguageFile = 29,
    FieldPasswordRequired = 30,
    FieldStartupPassword = 31,
    FieldSecurityOff = 32,
    FieldWeekRule = 33,
    FieldPassDay = 34,
};

struct ImageReading {
    enum class Status {
        Complete,       // every field of the version was read
        Truncated,      // the image ended inside field fieldsRead + 1
        UnknownVersion, // a version other than "2.19a" and "2.19b": written by another program
        Damaged,        // no version that can be one, or a list count more entries than the bytes
                        // left could hold (field fieldsRead + 1)
    };
    Status status = Status::Damaged;
    int fieldsRead = 0;     // number of the last complete field (StateField)
    std::size_t offset = 0; // where reading stopped
};

// Reads a decompressed state image into `image`, field by field, never past its end. A field
// that does not fit ends the reading; every field before it stays in `image`, the rest keep what
// `image` held before (so start from the defaults). Lists append only complete entries; a count
// below -1 reads as an empty list, one whose entries could not fit in the bytes left even at
// their smallest ends the reading as damaged before anything is reserved. A text slot gives its
// first L/2 code units up to the first U+0000 (the terminator comes before the filler); an odd L
// just leaves the last byte unused. The reserved block and what follows are not interpreted.
ImageReading readStateImage(std::span<const std::uint8_t> bytes, StateImage& image);

// The "2.19b" image of `image`, whatever image.Version says. Texts are written up to their
// first U+0000 and at most kMaxSlotUnits units; passwords are written exactly as they are given.
std::vector<std::uint8_t> writeStateImage(const StateImage& image);

// Cuts the texts of the state to their limits in memory, as a save does. Account passwords
// that are protected values (which this user could not open) are left as they are.
void cutStateTexts(SharedState& state);

// Whether an account password held in memory is a protected value kept as read (U+0001 and
// the Base64 text of a blob) rather than a password in the clear.
bool isProtectedPassword(std::u16string_view password);

// The image a save writes, after CutStateTexts: account passwords protected (U+0001 +
// Base64 of the blob), a start-up password in the clear hashed with a fresh salt (the value in
// memory becomes the hashed form). nullopt with `error` set when a password could not be
// protected: a password is never written in the clear.
std::optional<StateImage> prepareStateImage(SharedState& state, platform::DataProtection& dp,
                                            std::u16string& error);

// Moves what `image` holds into the state: options, StoredComputerId, passwordDay, and the list
// entries appended to imapDirectory, accounts and events. Account passwords stay in their protected
// form (account_password.h); a clear one from an older file is protected now when a key can be
// had.
void applyStateImage(StateImage&& image, SharedState& state, platform::DataProtection& dp);

// What a load found. A file that is Damaged or of an UnknownVersion is never saved over: the
// next save sets it aside first (SetAsideStateFile).
enum class LoadOutcome {
    NoFile,  // missing or unreadable: the first start, nothing to say
    Loaded,  // read; an image that ended early still counts, with what was read
    Damaged, // not an LZSS stream, a damaged one, one beyond kMaxStateImageBytes, or an image
             // that cannot be a state: show kStateFileDamagedText
    UnknownVersion, // written by another version of the program: nothing loaded, say so once
                    // (StateFileOtherVersionText)
};

// The file's decompressed image; `image` is empty unless the outcome is Loaded. The outcome
// says only whether the stream decoded (NoFile, Loaded or Damaged), not what the image holds.
struct StateFileImage {
    LoadOutcome outcome = LoadOutcome::NoFile;
    std::vector<std::uint8_t> image;
};
StateFileImage readStateFileImage(const std::filesystem::path& file);

// Reads `file` into `image` (start from the defaults) and says what it found; `version` gets
// the version a file of another program declares.
LoadOutcome readStateFile(const std::filesystem::path& file, StateImage& image,
                          std::string* version = nullptr);

// The warning shown once when the file was written by another version (`version`, shown only
// when it is plain printable ASCII).
std::u16string stateFileOtherVersionText(std::string_view version);

// The name a file set aside gets in its folder: the file's name, the version it declares (cut to
// letters, digits, '.', '-' and '_') or "damaged", a number from 2 on when that name is taken,
// and ".bak": "Posl.kvd.2.20b.bak", "Posl.kvd.damaged.2.bak".
std::string setAsideName(std::string_view fileName, std::string_view tag, int number);

// Keeps `file` under the first free SetAsideName beside it (a hard link, or a rename where links
// are not to be had), through the folder's descriptor, following no link and replacing nothing.
// The backup's name, or nullopt with `error` set.
std::optional<std::string> setAsideStateFile(const std::filesystem::path& file,
                                             std::string_view tag, std::u16string& error);

// Removes the temporaries that saves cut short (a crash, a kill, a power cut) left beside `file`:
// its name plus "." and six letters or digits, older than `minAge` so a save in progress is spared.
// Returns how many went.
int sweepUnfinishedSaves(
    const std::filesystem::path& file,
    std::filesystem::file_time_type::duration minAge = std::chrono::minutes(10));

// Reads `file` into the state, once at start-up while the lists are still empty. Nothing
// changes unless the outcome is Loaded; `version` as for ReadStateFile.
LoadOutcome loadStateFile(SharedState& state, const std::filesystem::path& file,
                          platform::DataProtection& dp, std::string* version = nullptr);

struct SaveResult {
    enum class Status {
        Saved,
        NotCompressible, // nothing written, the old file stays; not worth reporting
        Failed,          // the old file stays; `error` says why
    };
    Status status = Status::Failed;
    std::u16string error;
    std::string backup; // the name the file found there was set aside under, if it was
};

// Cuts the texts in memory, builds the image, compresses it and replaces `file` atomically. A
// file there that is damaged or of another version is set aside first (`backup` gets its name);
// when that cannot be done nothing is written. An image the reader would refuse (a list beyond
// kMaxListEntries, more than kMaxStateImageBytes) fails with `error` saying which, and the old
// file stays.
SaveResult saveStateFile(SharedState& state, const std::filesystem::path& file,
                         platform::DataProtection& dp);

} // namespace qm::core
