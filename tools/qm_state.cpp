// qm-state: the notifier's state file as JSON, and back.
//   qm-state dump FILE       prints the state as one JSON object (passwords only by their kind)
//   qm-state build JSON OUT  writes a state file from such an object (passwords in the clear,
//                            protected and hashed as the notifier's own save does)
#include "notifier/core/computer_id.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "platform/machine_facts.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

using Json = nlohmann::ordered_json;
using namespace qm::core;

// Exit codes: kOk on success, kBadInput for wrong arguments and for input files that cannot be
// read, are damaged or hold bad JSON, and kWriteFailed only when saveStateFile does not write the
// state.
constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;

// A key whose value lives in Options; the others are handled by name.
using Member = std::variant<std::monostate, std::uint8_t Options::*, std::int32_t Options::*,
                            bool Options::*, std::u16string Options::*>;
// Ties a JSON key to its field number, which dump compares with reading.fieldsRead to decide
// whether the key was read, and to the Options member it maps to; a std::monostate member means
// dumpValue and buildValue handle the key by its name.
struct Key {
    const char* name;
    int field;
    Member member;
};

// In file order.
const Key kKeys[] = {
    {"version", FieldVersion, {}},
    {"SkinIndex", FieldSkinIndex, &Options::skinIndex},
    {"Spin_ProvEmSek", FieldCheckInterval, &Options::checkIntervalSeconds},
    {"Check_IspZvuk", FieldStandardSound, &Options::mailStandardSound},
    {"Edit_FZvuk", FieldMailSound, &Options::mailSoundFile},
    {"SoundDialogWidth", FieldSoundDialogWidth, &Options::soundDialogWidth},
    {"SoundDialogHeight", FieldSoundDialogHeight, &Options::soundDialogHeight},
    {"SoundDialogViewStyle", FieldSoundDialogViewStyle, &Options::soundDialogViewStyle},
    {"Spin_VremPokVspOkn", FieldAlertTime, &Options::alertDisplaySeconds},
    {"Check_VTray", FieldStartInTray, &Options::startInTray},
    {"Check_OtobrTextEm", FieldLetterText, &Options::showLetterText},
    {"Check_AutoZagr", FieldAutostart, &Options::autostart},
    {"Check_PovtorZvuk", FieldRepeatMailSound, &Options::repeatMailSound},
    {"Spin_PovtorZvukI", FieldMailSoundRepeats, &Options::mailSoundRepeats},
    {"ComputerId", FieldComputerId, {}},
    {"Check_ProvVseSrazu", FieldCheckAllAtOnce, &Options::checkAllAtOnce},
    {"ListImap", FieldImapDirectory, {}},
    {"ListEm", FieldAccounts, {}},
    {"ListSob", FieldEvents, {}},
    {"Spin_ZaSkolkPredupr", FieldWarningLead, &Options::warningLeadMinutes},
    {"Check_PokSegodSob", FieldShowTodaysPast, &Options::showTodaysPastEvents},
    {"Check_UdalProshSob", FieldRemovePast, &Options::removePastEvents},
    {"Check_IspZvukN", FieldStandardSoundN, &Options::reminderStandardSound},
    {"Edit_FZvukN", FieldReminderSound, &Options::reminderSoundFile},
    {"Check_PovtorZvukN", FieldRepeatReminderSound, &Options::repeatReminderSound},
    {"Spin_PovtorZvukIN", FieldReminderSoundRepeats, &Options::reminderSoundRepeats},
    {"LanguageIndex", FieldLanguageIndex, &Options::languageIndex},
    {"Edit_lang", FieldLanguageFile, &Options::languageFile},
    {"Check_ZapuskPass", FieldPasswordRequired, &Options::startupPasswordRequired},
    {"Edit_PassZapusk", FieldStartupPassword, {}},
    {"Check_OtklSystBezop", FieldSecurityOff, &Options::securityOff},
    {"Check_VklSystBezop", FieldWeekRule, &Options::foreignWeekRule},
    {"PassDay", FieldPassDay, {}},
};

// Thrown by the build-side checkers; build catches it and reports it the same way as a JSON syntax
// error, returning kBadInput, so nothing is saved once any value is refused.
struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string utf8(std::u16string_view text) {
    return toUtf8(text);
}

// --- dump -----------------------------------------------------------------------------------

const char* passwordKind(std::u16string_view stored) {
    // An empty stored password gives "", so a dump tells "none" apart from "protected" and
    // "clear"; a non-empty one counts as protected only when its first character is
    // kProtectedMark.
    if (stored.empty())
        return "";
    return stored.front() == kProtectedMark ? "protected" : "clear";
}

// The variant's pointer-to-member alternatives are tried first, with u16string members turned into
// UTF-8; the keys without a member are then matched by name, and of those, ListSob is the only one
// that reaches the final else.
Json dumpValue(const Key& key, const StateImage& image) {
    if (const auto* m = std::get_if<std::uint8_t Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<std::int32_t Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<bool Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<std::u16string Options::*>(&key.member))
        return utf8(image.options.*(*m));
    const std::string_view name = key.name;
    if (name == "version")
        return image.version;
    if (name == "ComputerId")
        return utf8(image.computerId);
    if (name == "Edit_PassZapusk")
        return passwordKind(image.options.storedStartupPassword);
    if (name == "PassDay")
        return image.passwordDay;
    // The three list keys share this array; passwords inside ListEm entries are shown only by
    // their kind, like the startup password.
    Json list = Json::array();
    if (name == "ListImap") {
        for (const auto& e : image.imapDirectory)
            list.push_back(
                {{"Url", utf8(e.domain)}, {"UrlImap", utf8(e.host)}, {"PortImap", e.port}});
    } else if (name == "ListEm") {
        for (const auto& e : image.accounts)
            list.push_back({{"Domain", utf8(e.domain)},
                            {"UrlVhod", utf8(e.webMailUrl)},
                            {"Login", utf8(e.login)},
                            {"Parol", passwordKind(e.password)},
                            {"HostIMAP", utf8(e.imapHost)},
                            {"PortIMAP", e.imapPort}});
    } else {
        for (const auto& e : image.events)
            list.push_back({{"Name", utf8(e.name)},
                            {"Time", e.timeOfDay},
                            {"Date", e.day},
                            {"WeekdayMask", e.weekdayMask}});
    }
    return list;
}

// Reads the file in two stages: readStateFileImage yields the unpacked image or NoFile/Damaged,
// then readStateImage parses fields into a StateImage and reports how many it got through and at
// which byte it stopped.
int dump(const std::filesystem::path& file) {
    const StateFileImage read = readStateFileImage(file);
    if (read.outcome == LoadOutcome::NoFile) {
        std::cerr << "qm-state: cannot read " << file << '\n';
        return kBadInput;
    }
    if (read.outcome == LoadOutcome::Damaged) {
        std::cerr << "qm-state: " << file
                  << " is damaged: not a state file (no LZSS stream, a damaged one, or one that "
                     "declares more than "
                  << kMaxStateImageBytes << " bytes)\n";
        return kBadInput;
    }
    StateImage image;
    const ImageReading reading = readStateImage(read.image, image);
    if (reading.status == ImageReading::Status::UnknownVersion) {
        std::cerr << "qm-state: " << file << " has an unknown version \"" << image.version
                  << "\"\n";
        return kBadInput;
    }
    if (reading.status == ImageReading::Status::Damaged) {
        std::cerr << "qm-state: " << file << " is damaged: ";
        // A failure at or before the version field means there is no usable version; otherwise the
        // failing field is reported one past the last field read, with the byte offset where
        // reading stopped.
        if (reading.fieldsRead <= FieldVersion)
            std::cerr << "it has no version that can be one\n";
        else
            std::cerr << "field " << reading.fieldsRead + 1 << " (byte " << reading.offset
                      << ") counts more entries than the image holds\n";
        return kBadInput;
    }
    // Only keys whose field number is at most fieldsRead are emitted, so a truncated image still
    // yields every field read before the break, in kKeys order.
    Json out = Json::object();
    for (const Key& key : kKeys)
        if (key.field <= reading.fieldsRead)
            out[key.name] = dumpValue(key, image);
    // Indent of 2, no ASCII escaping, and the replace handler so invalid UTF-8 in a string becomes
    // U+FFFD instead of making dump() throw.
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    // A truncated image is not a failure: the partial object is printed and the exit code stays
    // kOk, with the warning going to stderr only.
    if (reading.status == ImageReading::Status::Truncated)
        std::cerr << "qm-state: the image ends inside field " << reading.fieldsRead + 1 << " (byte "
                  << reading.offset << "); the fields before it are shown\n";
    return kOk;
}

// --- build ----------------------------------------------------------------------------------

template <typename T>
T integer(const Json& value, const std::string& where) {
    // Rejects non-integers, including 1.0. Unsigned JSON values above INT64_MAX are refused before
    // the range check, because reading them as int64 would wrap them negative. Example:
    // integer<std::uint8_t> on 300 fails with "must lie between 0 and 255", and
    // integer<std::int32_t> on 3000000000 fails the same way.
    if (!value.is_number_integer())
        throw BadInput(where + " must be an integer");
    const auto v = value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw BadInput(where + " is out of range");
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        throw BadInput(where + " must lie between " +
                       std::to_string(std::numeric_limits<T>::min()) + " and " +
                       std::to_string(std::numeric_limits<T>::max()));
    return static_cast<T>(v);
}

// Takes only JSON strings and converts their UTF-8 into the UTF-16 that Options and the records
// hold.
std::u16string textValue(const Json& value, const std::string& where) {
    if (!value.is_string())
        throw BadInput(where + " must be a string");
    return fromUtf8(value.get<std::string>());
}

bool boolean(const Json& value, const std::string& where) {
    if (!value.is_boolean())
        throw BadInput(where + " must be true or false");
    return value.get<bool>();
}

// Checks the whole array before any entry is built, so a non-object anywhere refuses the list
// before a single record is added.
const Json& entries(const Json& value, const std::string& where) {
    if (!value.is_array())
        throw BadInput(where + " must be an array");
    for (const Json& e : value)
        if (!e.is_object())
            throw BadInput(where + " must hold objects");
    return value;
}

// Calls take(name, value) for each member of an entry object; unknown names are refused.
template <typename Take>
void members(const Json& entry, const std::string& where,
             std::initializer_list<std::string_view> known, Take take) {
    // Keys absent from an entry leave that member at its default; the path passed on reads like
    // "ListEm.PortIMAP", without the entry's index.
    for (const auto& [name, value] : entry.items()) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw BadInput(where + " has an unknown key \"" + name + "\"");
        take(name, value, where + "." + name);
    }
}

// Mirrors dumpValue: member-backed keys are written through the pointer-to-member with checks that
// match the member's type, and the rest are handled by name. Edit_PassZapusk and Parol arrive in
// the clear and are stored as given.
void buildValue(const Key& key, const Json& value, SharedState& state) {
    const std::string where = key.name;
    Options& o = state.options;
    if (const auto* byte = std::get_if<std::uint8_t Options::*>(&key.member))
        o.*(*byte) = integer<std::uint8_t>(value, where);
    else if (const auto* number = std::get_if<std::int32_t Options::*>(&key.member))
        o.*(*number) = integer<std::int32_t>(value, where);
    else if (const auto* flag = std::get_if<bool Options::*>(&key.member))
        o.*(*flag) = boolean(value, where);
    else if (const auto* text = std::get_if<std::u16string Options::*>(&key.member))
        o.*(*text) = textValue(value, where);
    else if (where == "version")
        textValue(value, where); // informative: a build always writes the current version
    else if (where == "ComputerId")
        state.computerId = textValue(value, where);
    else if (where == "Edit_PassZapusk")
        o.storedStartupPassword = textValue(value, where);
    else if (where == "PassDay")
        state.passwordDay = dayFromStored(integer<std::int32_t>(value, where));
    else if (where == "ListImap") {
        // Each object becomes a fresh heap record appended in array order, so the list keeps the
        // JSON's order.
        for (const Json& e : entries(value, where)) {
            auto r = std::make_unique<ImapDirectoryEntry>();
            members(e, where, {"Url", "UrlImap", "PortImap"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        if (n == "Url")
                            r->domain = textValue(v, at);
                        else if (n == "UrlImap")
                            r->host = textValue(v, at);
                        else
                            r->port = integer<std::int32_t>(v, at);
                    });
            state.imapDirectory.push_back(std::move(r));
        }
    } else if (where == "ListEm") {
        for (const Json& e : entries(value, where)) {
            auto r = std::make_unique<Account>();
            members(e, where, {"Domain", "UrlVhod", "Login", "Parol", "HostIMAP", "PortIMAP"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        // Every name other than PortIMAP picks which string member receives the
                        // text; since members() has already refused unknown names, only HostIMAP
                        // reaches the imapHost fallback.
                        if (n == "PortIMAP")
                            r->imapPort = integer<std::int32_t>(v, at);
                        else
                            (n == "Domain"    ? r->domain
                             : n == "UrlVhod" ? r->webMailUrl
                             : n == "Login"   ? r->login
                             : n == "Parol"   ? r->password
                                              : r->imapHost) = textValue(v, at);
                    });
            state.accounts.push_back(std::move(r));
        }
    } else if (where == "ListSob") {
        for (const Json& e : entries(value, where)) {
            auto r = std::make_unique<ReminderEvent>();
            members(e, where, {"Name", "Time", "Date", "WeekdayMask"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        if (n == "Name") {
                            r->name = textValue(v, at);
                        } else if (n == "Time") {
                            // Time accepts any JSON number, fractions included, and passes it as a
                            // double; Date must be an integer within int32.
                            if (!v.is_number())
                                throw BadInput(at + " must be a number");
                            r->timeOfDay = timeOfDayFromStored(v.get<double>());
                        } else if (n == "Date") {
                            r->date = eventDateFromStored(integer<std::int32_t>(v, at));
                        } else {
                            // Bits 1 to 7 of the byte set weekdays[1] to weekdays[7], and bit 0 is
                            // ignored. Example: mask 6 (binary 110) sets days 1 and 2 and clears
                            // the others.
                            const auto mask = integer<std::uint8_t>(v, at);
                            for (int day = 1; day <= 7; ++day)
                                r->weekdays[day] = (mask >> day) & 1;
                        }
                    });
            state.events.push_back(std::move(r));
        }
    }
}

// Parses the whole JSON, then applies each top-level key in document order to a default
// SharedState, so keys left out keep their defaults. Any unknown key or bad value stops the run
// before a file is written.
int build(const std::filesystem::path& jsonFile, const std::filesystem::path& out) {
    std::ifstream in(jsonFile);
    if (!in) {
        std::cerr << "qm-state: cannot read " << jsonFile << '\n';
        return kBadInput;
    }
    SharedState state;
    try {
        const Json json = Json::parse(in);
        if (!json.is_object())
            throw BadInput("the top level must be an object");
        for (const auto& [name, value] : json.items()) {
            const Key* key = nullptr;
            // A linear scan over kKeys; the names are distinct, so at most one matches.
            for (const Key& k : kKeys)
                if (name == k.name)
                    key = &k;
            if (!key)
                throw BadInput("unknown key \"" + name + "\"");
            buildValue(*key, value, state);
        }
    } catch (const Json::parse_error& e) {
        std::cerr << "qm-state: bad JSON in " << jsonFile << ": " << e.what() << '\n';
        return kBadInput;
    } catch (const BadInput& e) {
        std::cerr << "qm-state: bad JSON in " << jsonFile << ": " << e.what() << '\n';
        return kBadInput;
    }
    // A person at the terminal may answer a keyring prompt: wait for it as long as it may stay
    // up, and for the key file that serves once it is given up.
    qm::platform::SecretServiceBounds bounds;
    // The caller waits 10 seconds longer than the keyring service is given to answer.
    bounds.callerWait = bounds.serviceAnswer + std::chrono::seconds(10);
    auto dp = qm::platform::DataProtection::forCurrentUser(bounds);
    // The finished state goes to saveStateFile together with the current user's data protection;
    // the status decides the exit code.
    const SaveResult result = saveStateFile(state, out, dp);
    switch (result.status) {
    case SaveResult::Status::Saved:
        return kOk;
    // A state image that does not compress leaves the output untouched and is reported without
    // result.error.
    case SaveResult::Status::NotCompressible:
        std::cerr << "qm-state: the image does not compress; nothing written\n";
        return kWriteFailed;
    // Failed breaks out so that its error text is printed after the switch, and the same happens
    // for any status the switch does not return on.
    case SaveResult::Status::Failed:
        break;
    }
    std::cerr << "qm-state: " << utf8(result.error) << '\n';
    return kWriteFailed;
}

// Returns kBadInput, so any unrecognised command or wrong number of arguments exits with 2.
int usage() {
    std::cerr << "usage: qm-state dump FILE\n"
                 "       qm-state build JSON OUT\n"
                 "       qm-state computer-id\n"
                 "A dump shows passwords only as \"protected\", \"clear\" or \"\"; a build takes\n"
                 "them in the clear and stores them protected. computer-id prints this machine's\n"
                 "identifier as the notifier makes it for the user who runs it: a state that\n"
                 "carries it is at home here, and its checks need no startup password.\n";
    return kBadInput;
}

} // namespace

// Dispatches on the command word together with the exact argument count; with no arguments the
// command is empty and the usage text is shown.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dump" && argc == 3)
        return dump(argv[2]);
    if (command == "build" && argc == 4)
        return build(argv[2], argv[3]);
    if (command == "computer-id" && argc == 2) {
        // The identifier comes from this machine's facts, the same value a state's ComputerId is
        // compared with; the 0 returned is kOk.
        std::cout << utf8(qm::core::computerId(*qm::platform::systemMachineFacts())) << '\n';
        return 0;
    }
    return usage();
}
