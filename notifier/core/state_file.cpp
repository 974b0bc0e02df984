// "Posl.kvd": what the notifier keeps across restarts, and the password forms it is kept in.
#include "notifier/core/state_file.h"

#include "notifier/core/account_password.h"
#include "notifier/core/base64.h"
#include "notifier/core/lzss.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "platform/wipe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qm::core {
namespace {

using platform::UniqueFd;

void cut(std::u16string& text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
}

// Each code unit becomes two bytes, low byte first: u'Ж' (0x0416) gives 0x16, 0x04. Reserving the
// exact size means no push reallocates, so the caller's cleanse reaches the only buffer holding
// the password bytes.
std::vector<std::uint8_t> utf16LeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// Gives text such as: Cannot write file "/x/Posl.kvd": No space left on device. The path and the
// strerror text are taken as UTF-8.
std::u16string errorText(const char* what, const std::filesystem::path& file, int err) {
    return fromUtf8(std::string(what) + " \"" + file.string() + "\": " + std::strerror(err));
}

// The whole file, or nullopt when it cannot be opened or read, is no regular file, or is larger
// than any state file can be (tooLarge set): a stream is always shorter than its image.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file,
                                                       bool& tooLarge) {
    // Reset first, so a caller sees true only for the size-limit case and false on every other
    // nullopt.
    tooLarge = false;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // fstat runs on the opened descriptor, so the type check applies to the very file that is
    // read. S_ISREG turns away directories, FIFOs and devices, which would otherwise block or
    // never end.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    constexpr std::size_t kLimit = kMaxStateImageBytes;
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than taken as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // Checked before appending, so `data` never grows past the limit. With 16 MiB already
        // read, one more byte sets tooLarge.
        if (data.size() + static_cast<std::size_t>(n) > kLimit) {
            tooLarge = true;
            return std::nullopt;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

// Written aside, then renamed over: a crash or full disk mid-write must keep the old file.
std::optional<std::u16string> writeFileAtomically(const std::filesystem::path& file,
                                                  std::span<const std::uint8_t> data) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The temporary sits in the target's own folder, so the rename stays on one filesystem.
    // mkstemp turns the six X's into a unique name and creates the file exclusively.
    // sweepUnfinishedSaves recognises leftovers by exactly this form.
    std::string tmp = file.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(tmp.data()));
    if (fd.get() < 0)
        return errorText("Cannot create file", file, errno);
    auto fail = [&](const char* what) {
        // errno is captured before unlink, which may overwrite it, so the message gives the error
        // of the step that failed.
        const int err = errno;
        ::unlink(tmp.c_str());
        return errorText(what, file, err);
    };
    if (!platform::writeAll(fd.get(), data.data(), data.size()))
        return fail("Cannot write file");
    // The data must reach the disk before the name points to it, or a crash could leave the real
    // name on an empty file.
    if (::fsync(fd.get()) != 0)
        return fail("Cannot write file");
    // close can report write errors deferred from earlier, so its result is checked too.
    if (!fd.close())
        return fail("Cannot write file");
    // rename replaces the old file in one step: a reader sees either the old content or the new,
    // never a mix.
    if (::rename(tmp.c_str(), file.c_str()) != 0)
        return fail("Cannot create file");
    // The new file is in place; syncing the folder only makes the rename itself durable.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or synced is not an error: the new file is already in place.
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return std::nullopt;
}

// Why this version's reader would call the image damaged (a list beyond kMaxListEntries, or more
// bytes than kMaxStateImageBytes), or nullopt when it reads back. A save must never write a file
// the next start would refuse: that start would begin empty.
std::optional<std::u16string> beyondReaderLimits(const StateImage& image, std::size_t imageBytes,
                                                 const std::filesystem::path& file) {
    const std::u16string head = u"Cannot save \"" + fromUtf8(file.string()) + u"\": ";
    // The lists are checked in this order, and only the first one over the limit is reported.
    const std::pair<const char16_t*, std::size_t> lists[] = {
        {u"the server directory", image.imapDirectory.size()},
        {u"the account list", image.accounts.size()},
        {u"the event list", image.events.size()},
    };
    // With 100001 accounts the message ends: the account list holds 100001 entries, more than the
    // 100000 a state file can hold.
    for (const auto& [name, size] : lists)
        if (size > kMaxListEntries)
            return head + name + u" holds " + fromUtf8(std::to_string(size)) +
                   u" entries, more than the " + fromUtf8(std::to_string(kMaxListEntries)) +
                   u" a state file can hold";
    // imageBytes is the uncompressed image size, the one the reader compares with
    // kMaxStateImageBytes.
    if (imageBytes > kMaxStateImageBytes)
        return head + u"the state comes to " + fromUtf8(std::to_string(imageBytes)) +
               u" bytes, more than the " + fromUtf8(std::to_string(kMaxStateImageBytes)) +
               u" a state file can hold";
    return std::nullopt;
}

// For "Posl.kvd", the name "Posl.kvd.a1B2c3" (15 = 8 + 7 characters, a dot at index 8, six
// alphanumerics) matches. Set-aside names never match, because their ".bak" dot fails the
// alphanumeric test.
bool isTemporaryName(std::string_view name, std::string_view of) {
    constexpr std::size_t kSuffix = 7; // what mkstemp's "XXXXXX" and its dot become
    if (name.size() != of.size() + kSuffix || !name.starts_with(of) || name[of.size()] != '.')
        return false;
    for (char c : name.substr(of.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

int sweepUnfinishedSaves(const std::filesystem::path& file,
                         std::filesystem::file_time_type::duration minAge) {
    namespace fs = std::filesystem;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string own = file.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    int removed = 0;
    // An error opening or advancing the folder ends the sweep quietly; a per-entry error only
    // skips that entry.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        // The name test comes first, so unrelated entries are never stat'ed. is_regular_file
        // follows links, which is why links are refused separately.
        if (!isTemporaryName(it->path().filename().string(), own) ||
            !it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        const auto written = it->last_write_time(entryError);
        // With the default ten minutes, a temporary written three minutes ago is spared, since a
        // save may still be writing it. A timestamp in the future also gives a negative age and is
        // spared.
        if (entryError || now - written < minAge)
            continue;
        // remove reports false when the entry has already gone, so such an entry is not counted.
        if (fs::remove(it->path(), entryError))
            ++removed;
    }
    return removed;
}

bool isProtectedPassword(std::u16string_view password) {
    // Anything starting with the mark whose tail is not Base64 of a large enough blob counts as a
    // clear password. It is then cut and protected like any other.
    if (password.empty() || password.front() != kProtectedMark)
        return false;
    const auto blob = base64Decode(password.substr(1));
    // The blob needs at least one byte beyond the nonce and the tag.
    return blob && blob->size() >= 1 + platform::DataProtection::kNonceSize +
                                       platform::DataProtection::kTagSize;
}

void cutStateTexts(SharedState& state) {
    Options& o = state.options;
    cut(o.mailSoundFile, kFileNameLimit);
    cut(o.reminderSoundFile, kFileNameLimit);
    cut(o.languageFile, kFileNameLimit);
    cut(state.computerId, kComputerIdLimit);
    // A hashed start-up password or a protected account password is left whole: cutting would
    // break its encoded form.
    if (!isHashedStartupPassword(o.storedStartupPassword))
        cut(o.storedStartupPassword, kStartupPasswordLimit);
    // Server directory fields use the smaller limit of 49 units.
    for (auto& e : state.imapDirectory) {
        cut(e->domain, kDirectoryFieldLimit);
        cut(e->host, kDirectoryFieldLimit);
    }
    for (auto& e : state.accounts) {
        cut(e->domain, kAccountFieldLimit);
        cut(e->webMailUrl, kAccountFieldLimit);
        cut(e->login, kAccountFieldLimit);
        if (!isProtectedPassword(e->password))
            cut(e->password, kAccountFieldLimit);
        cut(e->imapHost, kAccountFieldLimit);
    }
    for (auto& e : state.events)
        cut(e->name, kAccountFieldLimit);
}

OptionalDay dayFromStored(std::int32_t day) {
    // 0 stands for no day; otherwise 5 gives kDayZero plus five days.
    if (day == 0)
        return std::nullopt;
    return kDayZero + std::chrono::days{day};
}

std::int32_t storedDay(const OptionalDay& day) {
    if (!day)
        return 0;
    return static_cast<std::int32_t>((*day - kDayZero).count());
}

OptionalDay eventDateFromStored(std::int32_t day) {
    // Below 10000 the event is weekly and has no date; for example, 0 reads as none.
    if (day < kStoredFirstEventDay)
        return std::nullopt;
    return dayFromStored(day);
}

TimeOfDay timeOfDayFromStored(double fraction) {
    if (!std::isfinite(fraction))
        return {};
    // The integer part is dropped, and floor also handles negatives: 1.75 and -0.25 both give
    // 0.75, which is 64,800,000 ms, 18:00.
    const double part = fraction - std::floor(fraction);
    constexpr auto kMsPerDay = std::chrono::milliseconds{std::chrono::days{1}}.count();
    // A part so close to 1 that it rounds to 86,400,000 ms wraps to midnight through the modulo.
    return TimeOfDay{std::llround(part * static_cast<double>(kMsPerDay)) % kMsPerDay};
}

double storedTimeOfDay(TimeOfDay time) {
    using namespace std::chrono;
    // 18:30 is stored as 18/24 + 30/1440, summed in that order. Any other time is stored as
    // milliseconds over 86,400,000; 12:00:00.500 gives 43,200,500 / 86,400,000.
    if (time % minutes{1} == milliseconds::zero()) {
        const auto h = floor<hours>(time);
        const auto m = floor<minutes>(time - h);
        return static_cast<double>(h.count()) / 24.0 + static_cast<double>(m.count()) / 1440.0;
    }
    return static_cast<double>(time.count()) / static_cast<double>(milliseconds{days{1}}.count());
}

StoredEvent storedEvent(const ReminderEvent& event) {
    StoredEvent stored{event.name, storedTimeOfDay(event.timeOfDay),
                       event.date ? storedDay(event.date) : 0, 0};
    // weekdays[1..7] map to bits 1..7, and bit 0 stays clear: days 1 and 7 give the mask 0x82.
    for (int day = 1; day <= 7; ++day)
        if (event.weekdays[day])
            stored.weekdayMask |= static_cast<std::uint8_t>(1u << day);
    return stored;
}

ReminderEvent eventFromStored(const StoredEvent& stored) {
    ReminderEvent event;
    event.name = stored.name;
    event.timeOfDay = timeOfDayFromStored(stored.timeOfDay);
    event.date = eventDateFromStored(stored.day);
    for (int day = 1; day <= 7; ++day)
        event.weekdays[day] = (stored.weekdayMask >> day) & 1;
    return event;
}

std::optional<StateImage> prepareStateImage(SharedState& state, platform::DataProtection& dp,
                                            std::u16string& error) {
    // The cut happens in the state itself, so memory and file keep the same texts.
    cutStateTexts(state);
    StateImage image;
    image.options = state.options;
    image.computerId = state.computerId;
    image.passwordDay = storedDay(state.passwordDay);
    for (const auto& e : state.imapDirectory)
        image.imapDirectory.push_back(*e);
    for (const auto& e : state.accounts) {
        // Field by field: a running check may be writing newestTakenAt and unseenCount, which stay
        // out.
        Account stored;
        // The accounts in the state keep their passwords as they are; only the copies in the image
        // are protected.
        stored.domain = e->domain;
        stored.webMailUrl = e->webMailUrl;
        stored.login = e->login;
        stored.password = e->password;
        stored.imapHost = e->imapHost;
        stored.imapPort = e->imapPort;
        // An empty password stays empty. One already protected is written as read, for example one
        // whose key this user lacks.
        if (!stored.password.empty() && !isProtectedPassword(stored.password)) {
            auto plain = utf16LeBytes(stored.password);
            const auto blob = dp.protect(plain);
            // The plain bytes are wiped whether or not protection succeeded.
            OPENSSL_cleanse(plain.data(), plain.size());
            if (!blob) {
                error = u"Cannot protect the password of the account \"" + e->login +
                        u"\": the user's key is not available";
                return std::nullopt;
            }
            // This is the form isProtectedPassword recognises: the mark and the Base64 text of the
            // blob.
            stored.password = kProtectedMark + base64Encode(*blob);
        }
        image.accounts.push_back(std::move(stored));
    }
    for (const auto& e : state.events)
        image.events.push_back(storedEvent(*e));
    std::u16string& startup = state.options.storedStartupPassword;
    // Accounts come first, so a protection failure leaves the start-up password unhashed. The
    // hashed form replaces the value in the state, so the next save sees it hashed and does not
    // hash it again with a new salt.
    if (!startup.empty() && !isHashedStartupPassword(startup)) {
        std::u16string hashed = hashStartupPassword(startup);
        if (hashed.empty()) {
            error = u"Cannot hash the start-up password: no random salt available";
            return std::nullopt;
        }
        startup = std::move(hashed);
    }
    image.options.storedStartupPassword = startup;
    return image;
}

// The lists are appended to and never cleared.
void applyStateImage(StateImage&& image, SharedState& state, platform::DataProtection& dp) {
    state.options = std::move(image.options);
    state.storedComputerId = std::move(image.computerId);
    state.passwordDay = dayFromStored(image.passwordDay);
    for (auto& e : image.imapDirectory)
        state.imapDirectory.push_back(std::make_unique<ImapDirectoryEntry>(std::move(e)));
    for (auto& e : image.accounts) {
        auto account = std::make_unique<Account>(std::move(e));
        // These run-time fields start afresh whatever the image held.
        account->newestTakenAt.reset();
        account->unseenCount = 0;
        platform::wipeText(e.password);             // what a move may leave of a short one
        if (!isSealedPassword(account->password)) { // an older file's, in the clear
            std::u16string sealed = passwordForRecord(account->password, &dp);
            platform::wipeText(account->password);
            account->password = std::move(sealed);
        }
        state.accounts.push_back(std::move(account));
    }
    for (auto& e : image.events) {
        auto event = std::make_unique<ReminderEvent>(eventFromStored(e));
        state.events.push_back(std::move(event));
    }
}

// A missing or unreadable file gives NoFile. An oversized file, or a stream that fails to
// decompress within kMaxStateImageBytes, gives Damaged.
StateFileImage readStateFileImage(const std::filesystem::path& file) {
    StateFileImage result;
    bool tooLarge = false;
    const auto data = readWholeFile(file, tooLarge);
    if (!data) {
        // An oversized file counts as Damaged rather than NoFile, so a save sets it aside instead
        // of writing over it.
        result.outcome = tooLarge ? LoadOutcome::Damaged : LoadOutcome::NoFile;
        return result;
    }
    auto image = lzssUncompress(*data, kMaxStateImageBytes);
    if (!image) {
        result.outcome = LoadOutcome::Damaged;
        return result;
    }
    result.outcome = LoadOutcome::Loaded;
    result.image = std::move(*image);
    return result;
}

LoadOutcome readStateFile(const std::filesystem::path& file, StateImage& image,
                          std::string* version) {
    const StateFileImage read = readStateFileImage(file);
    if (read.outcome != LoadOutcome::Loaded)
        return read.outcome;
    // A Truncated image still counts as Loaded, keeping the fields read. `version` is filled only
    // for UnknownVersion.
    switch (readStateImage(read.image, image).status) {
    case ImageReading::Status::Complete:
    case ImageReading::Status::Truncated:
        return LoadOutcome::Loaded;
    case ImageReading::Status::UnknownVersion:
        if (version)
            *version = image.version;
        return LoadOutcome::UnknownVersion;
    case ImageReading::Status::Damaged:
        // Damaged falls through to the final return, as does any status outside the four.
        break;
    }
    return LoadOutcome::Damaged;
}

LoadOutcome loadStateFile(SharedState& state, const std::filesystem::path& file,
                          platform::DataProtection& dp, std::string* version) {
    StateImage image;
    // The image starts from the current values, so fields the file lacks (a "2.19a" file has no 32
    // to 34) keep what the state held. The lists start empty, so only the file's entries are
    // appended.
    image.options = state.options;
    image.computerId = state.storedComputerId;
    image.passwordDay = storedDay(state.passwordDay);
    const LoadOutcome outcome = readStateFile(file, image, version);
    if (outcome == LoadOutcome::Loaded)
        applyStateImage(std::move(image), state, dp);
    return outcome;
}

std::u16string stateFileOtherVersionText(std::string_view version) {
    std::u16string text = u"Файл данных записан другой версией программы";
    // "2.20b" is shown as " (2.20b)". A version longer than 32 characters, or holding a space, a
    // control character, non-ASCII or '<', is left out. Because the version is plain ASCII, each
    // char converts directly to a char16_t.
    const bool plain = !version.empty() && version.size() <= 32 &&
                       std::all_of(version.begin(), version.end(),
                                   [](char c) { return c > ' ' && c < 0x7F && c != '<'; });
    if (plain)
        text += u" (" + std::u16string(version.begin(), version.end()) + u")";
    text += u", и эта версия не может его прочитать. Он не будет перезаписан: перед первым "
            u"сохранением программа отложит его рядом, в файл с окончанием .bak.";
    return text;
}

// For "Posl.kvd" and tag "2.20b": number 1 gives "Posl.kvd.2.20b.bak" and number 2 gives
// "Posl.kvd.2.20b.2.bak". Only the first 32 characters of the tag are used, and a '/' becomes '_',
// so the name stays in the folder.
std::string setAsideName(std::string_view fileName, std::string_view tag, int number) {
    std::string name(fileName);
    name += '.';
    for (char c : tag.substr(0, 32))
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    if (number > 1)
        name += "." + std::to_string(number);
    return name + ".bak";
}

std::optional<std::string> setAsideStateFile(const std::filesystem::path& file,
                                             std::string_view tag, std::u16string& error) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string name = file.filename().string();
    // Both names are resolved through this descriptor, so they refer to the same folder.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        error = errorText("Cannot keep a copy of", file, errno);
        return std::nullopt;
    }
    // Both calls work on names in the folder, follow no link and fail rather than replace.
    constexpr int kMaxNumber = 999;
    // A taken name (EEXIST) moves on to the next number; any other error stops at once.
    for (int number = 1; number <= kMaxNumber; ++number) {
        const std::string backup = setAsideName(name, tag, number);
        // A hard link leaves the file in place; the later atomic rename then replaces the name,
        // and the backup keeps the old content. EPERM, EOPNOTSUPP and EMLINK mean the filesystem
        // will not link, so the file is renamed instead. An EEXIST from linkat skips the rename
        // and leaves errno at EEXIST.
        if (::linkat(dir.get(), name.c_str(), dir.get(), backup.c_str(), 0) == 0 ||
            ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) &&
             ::renameat2(dir.get(), name.c_str(), dir.get(), backup.c_str(), RENAME_NOREPLACE) ==
                 0)) {
            ::fsync(dir.get());
            return backup;
        }
        if (errno != EEXIST) {
            error = errorText("Cannot keep a copy of", file, errno);
            return std::nullopt;
        }
    }
    // All 999 names are taken.
    error = errorText("Cannot keep a copy of", file, EEXIST);
    return std::nullopt;
}

SaveResult saveStateFile(SharedState& state, const std::filesystem::path& file,
                         platform::DataProtection& dp) {
    SaveResult result;
    // The state itself changes here (texts cut, start-up password hashed), even if the save stops
    // later.
    const auto image = prepareStateImage(state, dp, result.error);
    if (!image)
        return result;
    const std::vector<std::uint8_t> bytes = writeStateImage(*image);
    // This check comes before anything touches the disk, so a refused image leaves the old file as
    // it was.
    if (auto refusal = beyondReaderLimits(*image, bytes.size(), file)) {
        result.error = std::move(*refusal);
        return result;
    }
    // The stream is compressed at level 4; a nullopt leaves the status NotCompressible with no
    // error text.
    const auto compressed = lzssCompress(bytes, 4);
    if (!compressed) {
        result.status = SaveResult::Status::NotCompressible;
        return result;
    }
    // What this version cannot read may hold another version's accounts: it is kept.
    StateImage present;
    std::string version;
    // Only the outcome is used: NoFile and Loaded are written over directly.
    const LoadOutcome there = readStateFile(file, present, &version);
    if (there == LoadOutcome::Damaged || there == LoadOutcome::UnknownVersion) {
        auto backup = setAsideStateFile(file, there == LoadOutcome::Damaged ? "damaged" : version,
                                        result.error);
        // When the file cannot be set aside, the status stays Failed with `error` set, and nothing
        // is written.
        if (!backup)
            return result;
        result.backup = std::move(*backup);
    }
    if (auto error = writeFileAtomically(file, *compressed)) {
        result.error = std::move(*error);
        return result;
    }
    result.status = SaveResult::Status::Saved;
    return result;
}

} // namespace qm::core
