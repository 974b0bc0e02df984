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

constexpr int kOk = 0;
constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;

// A key whose value lives in Options; the others are handled by name.
using Member = std::variant<std::monostate, std::uint8_t Options::*, std::int32_t Options::*,
                            bool Options::*, std::u16string Options::*>;
struct Key {
    const char* name;
    int field;
    Member member;
};

// In file order.
const Key kKeys[] = {
    {"version", kFieldVersion, {}},
    {"SkinIndex", kFieldSkinIndex, &Options::SkinIndex},
    {"Spin_ProvEmSek", kFieldCheckInterval, &Options::Spin_ProvEmSek},
    {"Check_IspZvuk", kFieldStandardSound, &Options::Check_IspZvuk},
    {"Edit_FZvuk", kFieldMailSound, &Options::Edit_FZvuk},
    {"SoundDialogWidth", kFieldSoundDialogWidth, &Options::SoundDialogWidth},
    {"SoundDialogHeight", kFieldSoundDialogHeight, &Options::SoundDialogHeight},
    {"SoundDialogViewStyle", kFieldSoundDialogViewStyle, &Options::SoundDialogViewStyle},
    {"Spin_VremPokVspOkn", kFieldAlertTime, &Options::Spin_VremPokVspOkn},
    {"Check_VTray", kFieldStartInTray, &Options::Check_VTray},
    {"Check_OtobrTextEm", kFieldLetterText, &Options::Check_OtobrTextEm},
    {"Check_AutoZagr", kFieldAutostart, &Options::Check_AutoZagr},
    {"Check_PovtorZvuk", kFieldRepeatMailSound, &Options::Check_PovtorZvuk},
    {"Spin_PovtorZvukI", kFieldMailSoundRepeats, &Options::Spin_PovtorZvukI},
    {"ComputerId", kFieldComputerId, {}},
    {"Check_ProvVseSrazu", kFieldCheckAllAtOnce, &Options::Check_ProvVseSrazu},
    {"ListImap", kFieldImapDirectory, {}},
    {"ListEm", kFieldAccounts, {}},
    {"ListSob", kFieldEvents, {}},
    {"Spin_ZaSkolkPredupr", kFieldWarningLead, &Options::Spin_ZaSkolkPredupr},
    {"Check_PokSegodSob", kFieldShowTodaysPast, &Options::Check_PokSegodSob},
    {"Check_UdalProshSob", kFieldRemovePast, &Options::Check_UdalProshSob},
    {"Check_IspZvukN", kFieldStandardSoundN, &Options::Check_IspZvukN},
    {"Edit_FZvukN", kFieldReminderSound, &Options::Edit_FZvukN},
    {"Check_PovtorZvukN", kFieldRepeatReminderSound, &Options::Check_PovtorZvukN},
    {"Spin_PovtorZvukIN", kFieldReminderSoundRepeats, &Options::Spin_PovtorZvukIN},
    {"LanguageIndex", kFieldLanguageIndex, &Options::LanguageIndex},
    {"Edit_lang", kFieldLanguageFile, &Options::Edit_lang},
    {"Check_ZapuskPass", kFieldPasswordRequired, &Options::Check_ZapuskPass},
    {"Edit_PassZapusk", kFieldStartupPassword, {}},
    {"Check_OtklSystBezop", kFieldSecurityOff, &Options::Check_OtklSystBezop},
    {"Check_VklSystBezop", kFieldWeekRule, &Options::Check_VklSystBezop},
    {"PassDay", kFieldPassDay, {}},
};

struct BadInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Utf8(std::u16string_view text) {
    return ToUtf8(text);
}

// --- dump -----------------------------------------------------------------------------------

const char* PasswordKind(std::u16string_view stored) {
    if (stored.empty())
        return "";
    return stored.front() == kProtectedMark ? "protected" : "clear";
}

Json DumpValue(const Key& key, const StateImage& image) {
    if (const auto* m = std::get_if<std::uint8_t Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<std::int32_t Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<bool Options::*>(&key.member))
        return image.options.*(*m);
    if (const auto* m = std::get_if<std::u16string Options::*>(&key.member))
        return Utf8(image.options.*(*m));
    const std::string_view name = key.name;
    if (name == "version")
        return image.Version;
    if (name == "ComputerId")
        return Utf8(image.ComputerId);
    if (name == "Edit_PassZapusk")
        return PasswordKind(image.options.Edit_PassZapusk);
    if (name == "PassDay")
        return image.PassDay;
    Json list = Json::array();
    if (name == "ListImap") {
        for (const auto& e : image.ListImap)
            list.push_back(
                {{"Url", Utf8(e.Url)}, {"UrlImap", Utf8(e.UrlImap)}, {"PortImap", e.PortImap}});
    } else if (name == "ListEm") {
        for (const auto& e : image.ListEm)
            list.push_back({{"Domain", Utf8(e.Domain)},
                            {"UrlVhod", Utf8(e.UrlVhod)},
                            {"Login", Utf8(e.Login)},
                            {"Parol", PasswordKind(e.Parol)},
                            {"HostIMAP", Utf8(e.HostIMAP)},
                            {"PortIMAP", e.PortIMAP}});
    } else {
        for (const auto& e : image.ListSob)
            list.push_back({{"Name", Utf8(e.Name)},
                            {"Time", e.Time},
                            {"Date", e.Date},
                            {"WeekdayMask", e.WeekdayMask}});
    }
    return list;
}

int Dump(const std::filesystem::path& file) {
    const StateFileImage read = ReadStateFileImage(file);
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
    const ImageReading reading = ReadStateImage(read.image, image);
    if (reading.status == ImageReading::Status::UnknownVersion) {
        std::cerr << "qm-state: " << file << " has an unknown version \"" << image.Version
                  << "\"\n";
        return kBadInput;
    }
    if (reading.status == ImageReading::Status::Damaged) {
        std::cerr << "qm-state: " << file << " is damaged: ";
        if (reading.fieldsRead <= kFieldVersion)
            std::cerr << "it has no version that can be one\n";
        else
            std::cerr << "field " << reading.fieldsRead + 1 << " (byte " << reading.offset
                      << ") counts more entries than the image holds\n";
        return kBadInput;
    }
    Json out = Json::object();
    for (const Key& key : kKeys)
        if (key.field <= reading.fieldsRead)
            out[key.name] = DumpValue(key, image);
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    if (reading.status == ImageReading::Status::Truncated)
        std::cerr << "qm-state: the image ends inside field " << reading.fieldsRead + 1 << " (byte "
                  << reading.offset << "); the fields before it are shown\n";
    return kOk;
}

// --- build ----------------------------------------------------------------------------------

template <typename T>
T Integer(const Json& value, const std::string& where) {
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

std::u16string Text(const Json& value, const std::string& where) {
    if (!value.is_string())
        throw BadInput(where + " must be a string");
    return FromUtf8(value.get<std::string>());
}

bool Boolean(const Json& value, const std::string& where) {
    if (!value.is_boolean())
        throw BadInput(where + " must be true or false");
    return value.get<bool>();
}

const Json& Entries(const Json& value, const std::string& where) {
    if (!value.is_array())
        throw BadInput(where + " must be an array");
    for (const Json& e : value)
        if (!e.is_object())
            throw BadInput(where + " must hold objects");
    return value;
}

// Calls take(name, value) for each member of an entry object; unknown names are refused.
template <typename Take>
void Members(const Json& entry, const std::string& where,
             std::initializer_list<std::string_view> known, Take take) {
    for (const auto& [name, value] : entry.items()) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw BadInput(where + " has an unknown key \"" + name + "\"");
        take(name, value, where + "." + name);
    }
}

void BuildValue(const Key& key, const Json& value, SharedState& state) {
    const std::string where = key.name;
    Options& o = state.options;
    if (const auto* byte = std::get_if<std::uint8_t Options::*>(&key.member))
        o.*(*byte) = Integer<std::uint8_t>(value, where);
    else if (const auto* number = std::get_if<std::int32_t Options::*>(&key.member))
        o.*(*number) = Integer<std::int32_t>(value, where);
    else if (const auto* flag = std::get_if<bool Options::*>(&key.member))
        o.*(*flag) = Boolean(value, where);
    else if (const auto* text = std::get_if<std::u16string Options::*>(&key.member))
        o.*(*text) = Text(value, where);
    else if (where == "version")
        Text(value, where); // informative: a build always writes the current version
    else if (where == "ComputerId")
        state.ComputerId = Text(value, where);
    else if (where == "Edit_PassZapusk")
        o.Edit_PassZapusk = Text(value, where);
    else if (where == "PassDay")
        state.PassDay = Integer<std::int32_t>(value, where);
    else if (where == "ListImap") {
        for (const Json& e : Entries(value, where)) {
            auto r = std::make_unique<AListImap>();
            Members(e, where, {"Url", "UrlImap", "PortImap"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        if (n == "Url")
                            r->Url = Text(v, at);
                        else if (n == "UrlImap")
                            r->UrlImap = Text(v, at);
                        else
                            r->PortImap = Integer<std::int32_t>(v, at);
                    });
            state.ListImap.push_back(std::move(r));
        }
    } else if (where == "ListEm") {
        for (const Json& e : Entries(value, where)) {
            auto r = std::make_unique<AListEm>();
            Members(e, where, {"Domain", "UrlVhod", "Login", "Parol", "HostIMAP", "PortIMAP"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        if (n == "PortIMAP")
                            r->PortIMAP = Integer<std::int32_t>(v, at);
                        else
                            (n == "Domain"    ? r->Domain
                             : n == "UrlVhod" ? r->UrlVhod
                             : n == "Login"   ? r->Login
                             : n == "Parol"   ? r->Parol
                                              : r->HostIMAP) = Text(v, at);
                    });
            state.ListEm.push_back(std::move(r));
        }
    } else if (where == "ListSob") {
        for (const Json& e : Entries(value, where)) {
            auto r = std::make_unique<AListSob>();
            Members(e, where, {"Name", "Time", "Date", "WeekdayMask"},
                    [&](std::string_view n, const Json& v, const std::string& at) {
                        if (n == "Name") {
                            r->Name = Text(v, at);
                        } else if (n == "Time") {
                            if (!v.is_number())
                                throw BadInput(at + " must be a number");
                            r->Time = v.get<double>();
                        } else if (n == "Date") {
                            r->Date = Integer<std::int32_t>(v, at);
                        } else {
                            const auto mask = Integer<std::uint8_t>(v, at);
                            for (int day = 1; day <= 7; ++day)
                                r->DnNedel[day] = (mask >> day) & 1;
                        }
                    });
            state.ListSob.push_back(std::move(r));
        }
    }
}

int Build(const std::filesystem::path& jsonFile, const std::filesystem::path& out) {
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
            for (const Key& k : kKeys)
                if (name == k.name)
                    key = &k;
            if (!key)
                throw BadInput("unknown key \"" + name + "\"");
            BuildValue(*key, value, state);
        }
    } catch (const Json::parse_error& e) {
        std::cerr << "qm-state: bad JSON in " << jsonFile << ": " << e.what() << '\n';
        return kBadInput;
    } catch (const BadInput& e) {
        std::cerr << "qm-state: bad JSON in " << jsonFile << ": " << e.what() << '\n';
        return kBadInput;
    }
    auto dp = qm::platform::DataProtection::ForCurrentUser();
    const SaveResult result = SohranSost(state, out, dp);
    switch (result.status) {
    case SaveResult::Status::Saved:
        return kOk;
    case SaveResult::Status::NotCompressible:
        std::cerr << "qm-state: the image does not compress; nothing written\n";
        return kWriteFailed;
    case SaveResult::Status::Failed:
        break;
    }
    std::cerr << "qm-state: " << Utf8(result.error) << '\n';
    return kWriteFailed;
}

int Usage() {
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

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dump" && argc == 3)
        return Dump(argv[2]);
    if (command == "build" && argc == 4)
        return Build(argv[2], argv[3]);
    if (command == "computer-id" && argc == 2) {
        std::cout << Utf8(qm::core::IdKomp(*qm::platform::SystemMachineFacts())) << '\n';
        return 0;
    }
    return Usage();
}
