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
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <unistd.h>

namespace qm::core {
namespace {

using platform::UniqueFd;

void Cut(std::u16string& text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
}

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

std::u16string ErrorText(const char* what, const std::filesystem::path& file, int err) {
    return FromUtf8(std::string(what) + " \"" + file.string() + "\": " + std::strerror(err));
}

// The whole file, or nullopt when it cannot be opened or read, is no regular file, or is larger
// than any state file can be (tooLarge set): a stream is always shorter than its image.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file,
                                                       bool& tooLarge) {
    tooLarge = false;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    constexpr std::size_t kLimit = kMaxStateImageBytes;
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (data.size() + static_cast<std::size_t>(n) > kLimit) {
            tooLarge = true;
            return std::nullopt;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

// Written aside, then renamed over: a crash or full disk mid-write must keep the old file.
std::optional<std::u16string> WriteFileAtomically(const std::filesystem::path& file,
                                                  std::span<const std::uint8_t> data) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string tmp = file.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(tmp.data()));
    if (fd.get() < 0)
        return ErrorText("Cannot create file", file, errno);
    auto fail = [&](const char* what) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return ErrorText(what, file, err);
    };
    if (!platform::WriteAll(fd.get(), data.data(), data.size()))
        return fail("Cannot write file");
    if (::fsync(fd.get()) != 0)
        return fail("Cannot write file");
    if (!fd.Close())
        return fail("Cannot write file");
    if (::rename(tmp.c_str(), file.c_str()) != 0)
        return fail("Cannot create file");
    // The new file is in place; syncing the folder only makes the rename itself durable.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return std::nullopt;
}

bool IsTemporaryName(std::string_view name, std::string_view of) {
    constexpr std::size_t kSuffix = 7; // what mkstemp's "XXXXXX" and its dot become
    if (name.size() != of.size() + kSuffix || !name.starts_with(of) || name[of.size()] != '.')
        return false;
    for (char c : name.substr(of.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

int SweepUnfinishedSaves(const std::filesystem::path& file,
                         std::filesystem::file_time_type::duration minAge) {
    namespace fs = std::filesystem;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string own = file.filename().string();
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!IsTemporaryName(it->path().filename().string(), own) ||
            !it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        const auto written = it->last_write_time(entryError);
        if (entryError || now - written < minAge)
            continue;
        if (fs::remove(it->path(), entryError))
            ++removed;
    }
    return removed;
}

bool IsProtectedPassword(std::u16string_view parol) {
    if (parol.empty() || parol.front() != kProtectedMark)
        return false;
    const auto blob = Base64Decode(parol.substr(1));
    return blob && blob->size() >= 1 + platform::DataProtection::kNonceSize +
                                       platform::DataProtection::kTagSize;
}

void CutStateTexts(SharedState& state) {
    Options& o = state.options;
    Cut(o.Edit_FZvuk, kFileNameLimit);
    Cut(o.Edit_FZvukN, kFileNameLimit);
    Cut(o.Edit_lang, kFileNameLimit);
    Cut(state.ComputerId, kComputerIdLimit);
    if (!IsHashedStartupPassword(o.Edit_PassZapusk))
        Cut(o.Edit_PassZapusk, kStartupPasswordLimit);
    for (auto& e : state.ListImap) {
        Cut(e->Url, kDirectoryFieldLimit);
        Cut(e->UrlImap, kDirectoryFieldLimit);
    }
    for (auto& e : state.ListEm) {
        Cut(e->Domain, kAccountFieldLimit);
        Cut(e->UrlVhod, kAccountFieldLimit);
        Cut(e->Login, kAccountFieldLimit);
        if (!IsProtectedPassword(e->Parol))
            Cut(e->Parol, kAccountFieldLimit);
        Cut(e->HostIMAP, kAccountFieldLimit);
    }
    for (auto& e : state.ListSob)
        Cut(e->Name, kAccountFieldLimit);
}

std::optional<StateImage> PrepareStateImage(SharedState& state, platform::DataProtection& dp,
                                            std::u16string& error) {
    CutStateTexts(state);
    StateImage image;
    image.options = state.options;
    image.ComputerId = state.ComputerId;
    image.PassDay = state.PassDay;
    for (const auto& e : state.ListImap)
        image.ListImap.push_back(*e);
    for (const auto& e : state.ListEm) {
        // Field by field: a running check may be writing ProvEm and KolEm, which stay out.
        AListEm stored;
        stored.Domain = e->Domain;
        stored.UrlVhod = e->UrlVhod;
        stored.Login = e->Login;
        stored.Parol = e->Parol;
        stored.HostIMAP = e->HostIMAP;
        stored.PortIMAP = e->PortIMAP;
        if (!stored.Parol.empty() && !IsProtectedPassword(stored.Parol)) {
            auto plain = Utf16LeBytes(stored.Parol);
            const auto blob = dp.Protect(plain);
            OPENSSL_cleanse(plain.data(), plain.size());
            if (!blob) {
                error = u"Cannot protect the password of the account \"" + e->Login +
                        u"\": the user's key is not available";
                return std::nullopt;
            }
            stored.Parol = kProtectedMark + Base64Encode(*blob);
        }
        image.ListEm.push_back(std::move(stored));
    }
    for (const auto& e : state.ListSob) {
        StoredEvent stored{e->Name, e->Time, e->Date, 0};
        for (int day = 1; day <= 7; ++day)
            if (e->DnNedel[day])
                stored.WeekdayMask |= static_cast<std::uint8_t>(1u << day);
        image.ListSob.push_back(std::move(stored));
    }
    std::u16string& startup = state.options.Edit_PassZapusk;
    if (!startup.empty() && !IsHashedStartupPassword(startup)) {
        std::u16string hashed = HashStartupPassword(startup);
        if (hashed.empty()) {
            error = u"Cannot hash the start-up password: no random salt available";
            return std::nullopt;
        }
        startup = std::move(hashed);
    }
    image.options.Edit_PassZapusk = startup;
    return image;
}

void ApplyStateImage(StateImage&& image, SharedState& state, platform::DataProtection& dp) {
    state.options = std::move(image.options);
    state.StoredComputerId = std::move(image.ComputerId);
    state.PassDay = image.PassDay;
    for (auto& e : image.ListImap)
        state.ListImap.push_back(std::make_unique<AListImap>(std::move(e)));
    for (auto& e : image.ListEm) {
        auto account = std::make_unique<AListEm>(std::move(e));
        account->ProvEm = 0;
        account->KolEm = 0;
        platform::WipeText(e.Parol);             // what a move may leave of a short one
        if (!IsSealedPassword(account->Parol)) { // an older file's, in the clear
            std::u16string sealed = PasswordForRecord(account->Parol, &dp);
            platform::WipeText(account->Parol);
            account->Parol = std::move(sealed);
        }
        state.ListEm.push_back(std::move(account));
    }
    for (auto& e : image.ListSob) {
        auto event = std::make_unique<AListSob>();
        event->Name = std::move(e.Name);
        event->Time = e.Time;
        event->Date = e.Date;
        for (int day = 1; day <= 7; ++day)
            event->DnNedel[day] = (e.WeekdayMask >> day) & 1;
        state.ListSob.push_back(std::move(event));
    }
}

StateFileImage ReadStateFileImage(const std::filesystem::path& file) {
    StateFileImage result;
    bool tooLarge = false;
    const auto data = ReadWholeFile(file, tooLarge);
    if (!data) {
        result.outcome = tooLarge ? LoadOutcome::Damaged : LoadOutcome::NoFile;
        return result;
    }
    auto image = LzssUncompress(*data, kMaxStateImageBytes);
    if (!image) {
        result.outcome = LoadOutcome::Damaged;
        return result;
    }
    result.outcome = LoadOutcome::Loaded;
    result.image = std::move(*image);
    return result;
}

LoadOutcome ReadStateFile(const std::filesystem::path& file, StateImage& image,
                          std::string* version) {
    const StateFileImage read = ReadStateFileImage(file);
    if (read.outcome != LoadOutcome::Loaded)
        return read.outcome;
    switch (ReadStateImage(read.image, image).status) {
    case ImageReading::Status::Complete:
    case ImageReading::Status::Truncated:
        return LoadOutcome::Loaded;
    case ImageReading::Status::UnknownVersion:
        if (version)
            *version = image.Version;
        return LoadOutcome::UnknownVersion;
    case ImageReading::Status::Damaged:
        break;
    }
    return LoadOutcome::Damaged;
}

LoadOutcome ZagruzSost(SharedState& state, const std::filesystem::path& file,
                       platform::DataProtection& dp, std::string* version) {
    StateImage image;
    image.options = state.options;
    image.ComputerId = state.StoredComputerId;
    image.PassDay = state.PassDay;
    const LoadOutcome outcome = ReadStateFile(file, image, version);
    if (outcome == LoadOutcome::Loaded)
        ApplyStateImage(std::move(image), state, dp);
    return outcome;
}

std::u16string StateFileOtherVersionText(std::string_view version) {
    std::u16string text = u"Файл данных записан другой версией программы";
    const bool plain = !version.empty() && version.size() <= 32 &&
                       std::all_of(version.begin(), version.end(),
                                   [](char c) { return c > ' ' && c < 0x7F && c != '<'; });
    if (plain)
        text += u" (" + std::u16string(version.begin(), version.end()) + u")";
    text += u", и эта версия не может его прочитать. Он не будет перезаписан: перед первым "
            u"сохранением программа отложит его рядом, в файл с окончанием .bak.";
    return text;
}

std::string SetAsideName(std::string_view fileName, std::string_view tag, int number) {
    std::string name(fileName);
    name += '.';
    for (char c : tag.substr(0, 32))
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    if (number > 1)
        name += "." + std::to_string(number);
    return name + ".bak";
}

std::optional<std::string> SetAsideStateFile(const std::filesystem::path& file,
                                             std::string_view tag, std::u16string& error) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string name = file.filename().string();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        error = ErrorText("Cannot keep a copy of", file, errno);
        return std::nullopt;
    }
    // Both calls work on names in the folder, follow no link and fail rather than replace.
    constexpr int kMaxNumber = 999;
    for (int number = 1; number <= kMaxNumber; ++number) {
        const std::string backup = SetAsideName(name, tag, number);
        if (::linkat(dir.get(), name.c_str(), dir.get(), backup.c_str(), 0) == 0 ||
            ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) &&
             ::renameat2(dir.get(), name.c_str(), dir.get(), backup.c_str(), RENAME_NOREPLACE) ==
                 0)) {
            ::fsync(dir.get());
            return backup;
        }
        if (errno != EEXIST) {
            error = ErrorText("Cannot keep a copy of", file, errno);
            return std::nullopt;
        }
    }
    error = ErrorText("Cannot keep a copy of", file, EEXIST);
    return std::nullopt;
}

SaveResult SohranSost(SharedState& state, const std::filesystem::path& file,
                      platform::DataProtection& dp) {
    SaveResult result;
    const auto image = PrepareStateImage(state, dp, result.error);
    if (!image)
        return result;
    const std::vector<std::uint8_t> bytes = WriteStateImage(*image);
    const auto compressed = LzssCompress(bytes, 4);
    if (!compressed) {
        result.status = SaveResult::Status::NotCompressible;
        return result;
    }
    // What this version cannot read may hold another version's accounts: it is kept.
    StateImage present;
    std::string version;
    const LoadOutcome there = ReadStateFile(file, present, &version);
    if (there == LoadOutcome::Damaged || there == LoadOutcome::UnknownVersion) {
        auto backup = SetAsideStateFile(file, there == LoadOutcome::Damaged ? "damaged" : version,
                                        result.error);
        if (!backup)
            return result;
        result.backup = std::move(*backup);
    }
    if (auto error = WriteFileAtomically(file, *compressed)) {
        result.error = std::move(*error);
        return result;
    }
    result.status = SaveResult::Status::Saved;
    return result;
}

} // namespace qm::core
