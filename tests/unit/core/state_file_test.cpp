#include "notifier/core/account_password.h"
#include "notifier/core/base64.h"
#include "notifier/core/lzss.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "tests/unit/core/state_test_image.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using platform::DataProtection;
using Bytes = std::vector<std::uint8_t>;
using test_images::DirectoryBomb;
using test_images::Image;
using test_images::OlderImage;

bool Contains(const Bytes& haystack, std::u16string_view text) {
    Bytes needle;
    for (char16_t c : text) {
        needle.push_back(static_cast<std::uint8_t>(c));
        needle.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// What a record's password opens to: records hold only the protected form (an empty one stays
// empty).
std::u16string Opened(const std::u16string& parol, DataProtection& dp) {
    if (!parol.empty() && !IsProtectedPassword(parol))
        return u"<held in the clear: " + parol + u">";
    return OpenPassword(parol, &dp).value_or(u"<does not open>");
}

// Everything in a fresh temporary folder, the user's key included.
fs::path MakeTempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "qm-state-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("no temporary folder");
    return tmpl;
}

class StateFileTest : public ::testing::Test {
protected:
    ~StateFileTest() override { fs::remove_all(root_); }

    void WriteCompressed(const Bytes& image) {
        const auto stream = LzssCompress(image, 4);
        ASSERT_TRUE(stream);
        WriteRaw(*stream);
    }
    void WriteRaw(const Bytes& data) {
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }
    Bytes FileBytes() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    Bytes StoredImage() const { return ReadStateFileImage(file_).image; }

    const fs::path root_ = MakeTempFolder();
    const fs::path file_ = root_ / kStateFileName;
    DataProtection dp_{root_ / "key", false};
};

TEST_F(StateFileTest, WriterLayout) {
    SharedState state;
    state.options.Edit_FZvuk = u"a";
    for (int i = 0; i < 3; ++i)
        state.ListImap.push_back(std::make_unique<AListImap>());
    std::u16string error;
    const auto prepared = PrepareStateImage(state, dp_, error);
    ASSERT_TRUE(prepared);
    const Bytes image = WriteStateImage(*prepared);

    const Bytes head = {6, 5, '2', '.', '1', '9', 'b', 81, 60, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), image.begin()));
    const Bytes slotA = {0x04, 0x00, 0x61, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(slotA.begin(), slotA.end(), image.begin() + 13));
    // dialog width and height, view style, alert time, four booleans, repeats
    const std::size_t idAt = 13 + 6 + 4 + 4 + 1 + 4 + 4 + 4;
    EXPECT_EQ(Bytes(image.begin() + idAt, image.begin() + idAt + 3), (Bytes{0, 0, 0}))
        << "empty computer identifier, then check-all-at-once off";
    const std::size_t listsAt = idAt + 3;
    EXPECT_EQ(Bytes(image.begin() + listsAt, image.begin() + listsAt + 4), (Bytes{2, 0, 0, 0}))
        << "three directory entries";
    const std::size_t accountsAt = listsAt + 4 + 3 * (2 + 2 + 4);
    EXPECT_EQ(Bytes(image.begin() + accountsAt, image.begin() + accountsAt + 8),
              (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))
        << "no accounts, no events";
    EXPECT_EQ(image.back(), 6);
    const Bytes versionSlot = Image().Slot(u"2.19b").b;
    for (int copy = 0; copy < 4; ++copy)
        EXPECT_TRUE(std::equal(versionSlot.begin(), versionSlot.end(),
                               image.end() - 1 - (4 - copy) * versionSlot.size()));
    const auto reservedEnd = image.end() - 1 - 4 * versionSlot.size();
    EXPECT_TRUE(std::all_of(reservedEnd - kReservedBytes, reservedEnd, [](auto b) { return !b; }));
    const Bytes securityTail = {0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(securityTail.begin(), securityTail.end(),
                           reservedEnd - kReservedBytes - securityTail.size()))
        << "security off, week rule on, PassDay 0";
}

TEST_F(StateFileTest, TextSlots) {
    struct Row {
        const char* name;
        std::u16string text;
        Bytes slot;
    };
    const Row rows[] = {
        {"empty", u"", {0, 0}},
        {"one character", u"a", {4, 0, 0x61, 0, 0, 0}},
        {"two characters", u"ab", {8, 0, 0x61, 0, 0x62, 0, 0, 0, 0, 0}},
        {"Cyrillic", u"Я", {4, 0, 0x2F, 0x04, 0, 0}},
        {"stops at U+0000", std::u16string(u"a\0b", 3), {4, 0, 0x61, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        StateImage image;
        image.options.Edit_FZvuk = r.text;
        const Bytes bytes = WriteStateImage(image);
        EXPECT_TRUE(std::equal(r.slot.begin(), r.slot.end(), bytes.begin() + 13)) << r.name;
        StateImage back;
        ReadStateImage(bytes, back);
        EXPECT_EQ(back.options.Edit_FZvuk, r.text.substr(0, r.text.find(u'\0'))) << r.name;
    }
}

TEST_F(StateFileTest, ReaderToleratesOddSlots) {
    // L not a multiple of four, filler that is not zero, no terminator at all.
    struct Row {
        const char* name;
        Bytes slot;
        std::u16string text;
    };
    const Row rows[] = {
        {"odd length", {3, 0, 0x61, 0, 0x62}, u"a"},
        {"short length, no terminator", {2, 0, 0x61, 0}, u"a"},
        {"filler not zero", {8, 0, 0x61, 0, 0x62, 0, 0, 0, 0x55, 0x66}, u"ab"},
    };
    for (const auto& r : rows) {
        Image i;
        i.Version("2.19b").U8(1).I32(2).U8(0);
        i.b.insert(i.b.end(), r.slot.begin(), r.slot.end());
        i.I32(77);
        StateImage image;
        const auto reading = ReadStateImage(i.b, image);
        EXPECT_EQ(image.options.Edit_FZvuk, r.text) << r.name;
        EXPECT_EQ(image.options.SoundDialogWidth, 77) << r.name;
        EXPECT_EQ(reading.fieldsRead, kFieldSoundDialogWidth) << r.name;
    }
}

void FillFullState(SharedState& s) {
    Options& o = s.options;
    o.SkinIndex = 7;
    o.Spin_ProvEmSek = 300;
    o.Check_IspZvuk = true;
    o.Edit_FZvuk = u"/home/u/звук.wav";
    o.SoundDialogWidth = 800;
    o.SoundDialogHeight = -1;
    o.SoundDialogViewStyle = 4;
    o.Spin_VremPokVspOkn = 45;
    o.Check_VTray = true;
    o.Check_OtobrTextEm = true;
    o.Check_AutoZagr = true;
    o.Check_PovtorZvuk = false;
    o.Spin_PovtorZvukI = 999;
    o.Check_ProvVseSrazu = true;
    o.Spin_ZaSkolkPredupr = 60;
    o.Check_PokSegodSob = true;
    o.Check_UdalProshSob = false;
    o.Check_IspZvukN = true;
    o.Edit_FZvukN = u"alarm.wav";
    o.Check_PovtorZvukN = false;
    o.Spin_PovtorZvukIN = 1;
    o.LanguageIndex = 3;
    o.Edit_lang = u"English.lng";
    o.Check_ZapuskPass = true;
    o.Edit_PassZapusk = u"twenty-characters!!!"; // 20: the first 16 are kept
    o.Check_OtklSystBezop = true;
    o.Check_VklSystBezop = false;
    s.ComputerId = u"HABCDEFGH";
    s.StoredComputerId = u"not written";
    s.PassDay = 45678;
    s.ListImap.push_back(std::make_unique<AListImap>(AListImap{u"mail.ru", u"imap.mail.ru", 993}));
    s.ListImap.push_back(std::make_unique<AListImap>(AListImap{u"x.org", u"mx.x.org", 143}));
    s.ListEm.push_back(
        std::make_unique<AListEm>(AListEm{u"mail.ru", u"https://e.mail.ru", u"иван", u"пароль 1",
                                          u"imap.mail.ru", 993, 44000.5, 12}));
    s.ListEm.push_back(
        std::make_unique<AListEm>(AListEm{u"x.org", u"", u"bob", u"", u"mx.x.org", 10993, 0, 0}));
    AListSob weekly{u"Планёрка", 0.375, 0, {}, 3, true};
    weekly.DnNedel[1] = weekly.DnNedel[3] = weekly.DnNedel[7] = true;
    s.ListSob.push_back(std::make_unique<AListSob>(weekly));
    s.ListSob.push_back(std::make_unique<AListSob>(AListSob{u"Once", 0.999, 45700, {}, 0, false}));
}

TEST_F(StateFileTest, RoundTripOfEveryField) {
    SharedState saved;
    FillFullState(saved);
    const auto result = SohranSost(saved, file_, dp_);
    ASSERT_EQ(result.status, SaveResult::Status::Saved) << ToUtf8(result.error);
    ASSERT_TRUE(IsHashedStartupPassword(saved.options.Edit_PassZapusk)) << "hashed in memory";

    const Bytes image = StoredImage();
    EXPECT_FALSE(Contains(image, u"пароль 1"));
    EXPECT_FALSE(Contains(image, u"twenty"));
    StateImage raw;
    ASSERT_EQ(ReadStateImage(image, raw).status, ImageReading::Status::Complete);
    EXPECT_EQ(raw.ListSob[0].WeekdayMask, 0x8A);
    EXPECT_TRUE(IsProtectedPassword(raw.ListEm[0].Parol));
    EXPECT_EQ(raw.ListEm[1].Parol, u"") << "an empty password stays empty";

    SharedState loaded;
    ASSERT_EQ(ZagruzSost(loaded, file_, dp_), LoadOutcome::Loaded);
    const Options& a = saved.options;
    const Options& b = loaded.options;
    EXPECT_EQ(b.SkinIndex, a.SkinIndex);
    EXPECT_EQ(b.Spin_ProvEmSek, a.Spin_ProvEmSek);
    EXPECT_EQ(b.Check_IspZvuk, a.Check_IspZvuk);
    EXPECT_EQ(b.Edit_FZvuk, a.Edit_FZvuk);
    EXPECT_EQ(b.SoundDialogWidth, a.SoundDialogWidth);
    EXPECT_EQ(b.SoundDialogHeight, a.SoundDialogHeight);
    EXPECT_EQ(b.SoundDialogViewStyle, a.SoundDialogViewStyle);
    EXPECT_EQ(b.Spin_VremPokVspOkn, a.Spin_VremPokVspOkn);
    EXPECT_EQ(b.Check_VTray, a.Check_VTray);
    EXPECT_EQ(b.Check_OtobrTextEm, a.Check_OtobrTextEm);
    EXPECT_EQ(b.Check_AutoZagr, a.Check_AutoZagr);
    EXPECT_EQ(b.Check_PovtorZvuk, a.Check_PovtorZvuk);
    EXPECT_EQ(b.Spin_PovtorZvukI, a.Spin_PovtorZvukI);
    EXPECT_EQ(b.Check_ProvVseSrazu, a.Check_ProvVseSrazu);
    EXPECT_EQ(b.Spin_ZaSkolkPredupr, a.Spin_ZaSkolkPredupr);
    EXPECT_EQ(b.Check_PokSegodSob, a.Check_PokSegodSob);
    EXPECT_EQ(b.Check_UdalProshSob, a.Check_UdalProshSob);
    EXPECT_EQ(b.Check_IspZvukN, a.Check_IspZvukN);
    EXPECT_EQ(b.Edit_FZvukN, a.Edit_FZvukN);
    EXPECT_EQ(b.Check_PovtorZvukN, a.Check_PovtorZvukN);
    EXPECT_EQ(b.Spin_PovtorZvukIN, a.Spin_PovtorZvukIN);
    EXPECT_EQ(b.LanguageIndex, a.LanguageIndex);
    EXPECT_EQ(b.Edit_lang, a.Edit_lang);
    EXPECT_EQ(b.Check_ZapuskPass, a.Check_ZapuskPass);
    EXPECT_EQ(b.Edit_PassZapusk, a.Edit_PassZapusk);
    EXPECT_EQ(b.Check_OtklSystBezop, a.Check_OtklSystBezop);
    EXPECT_EQ(b.Check_VklSystBezop, a.Check_VklSystBezop);
    EXPECT_TRUE(StartupPasswordMatches(b.Edit_PassZapusk, u"twenty-character"));
    EXPECT_EQ(loaded.StoredComputerId, u"HABCDEFGH");
    EXPECT_EQ(loaded.ComputerId, u"") << "the fresh identifier is not the file's to set";
    EXPECT_EQ(loaded.PassDay, 45678);

    ASSERT_EQ(loaded.ListImap.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.ListImap[i]->Url, saved.ListImap[i]->Url);
        EXPECT_EQ(loaded.ListImap[i]->UrlImap, saved.ListImap[i]->UrlImap);
        EXPECT_EQ(loaded.ListImap[i]->PortImap, saved.ListImap[i]->PortImap);
    }
    ASSERT_EQ(loaded.ListEm.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const AListEm& x = *saved.ListEm[i];
        const AListEm& y = *loaded.ListEm[i];
        EXPECT_EQ(y.Domain, x.Domain);
        EXPECT_EQ(y.UrlVhod, x.UrlVhod);
        EXPECT_EQ(y.Login, x.Login);
        EXPECT_EQ(Opened(y.Parol, dp_), x.Parol) << "kept protected, opens to the same";
        EXPECT_EQ(y.HostIMAP, x.HostIMAP);
        EXPECT_EQ(y.PortIMAP, x.PortIMAP);
        EXPECT_EQ(y.ProvEm, 0);
        EXPECT_EQ(y.KolEm, 0);
    }
    ASSERT_EQ(loaded.ListSob.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const AListSob& x = *saved.ListSob[i];
        const AListSob& y = *loaded.ListSob[i];
        EXPECT_EQ(y.Name, x.Name);
        EXPECT_EQ(y.Time, x.Time);
        EXPECT_EQ(y.Date, x.Date);
        EXPECT_EQ(y.DnNedel, x.DnNedel);
        EXPECT_EQ(y.Ostal, 0);
        EXPECT_FALSE(y.BilSoob);
    }
}

TEST_F(StateFileTest, TextsAreCutInMemoryToTheirLimits) {
    SharedState s;
    s.ListImap.push_back(std::make_unique<AListImap>());
    s.ListEm.push_back(std::make_unique<AListEm>());
    s.ListSob.push_back(std::make_unique<AListSob>());
    struct Row {
        const char* name;
        std::u16string* text;
        std::size_t limit;
    };
    const Row rows[] = {
        {"mail sound", &s.options.Edit_FZvuk, 299},
        {"reminder sound", &s.options.Edit_FZvukN, 299},
        {"language file", &s.options.Edit_lang, 299},
        {"computer identifier", &s.ComputerId, 29},
        {"Url", &s.ListImap[0]->Url, 49},
        {"UrlImap", &s.ListImap[0]->UrlImap, 49},
        {"Domain", &s.ListEm[0]->Domain, 99},
        {"UrlVhod", &s.ListEm[0]->UrlVhod, 99},
        {"Login", &s.ListEm[0]->Login, 99},
        {"Parol", &s.ListEm[0]->Parol, 99},
        {"HostIMAP", &s.ListEm[0]->HostIMAP, 99},
        {"event name", &s.ListSob[0]->Name, 99},
    };
    for (const auto& r : rows)
        *r.text = std::u16string(r.limit + 1, u'ж');
    ASSERT_EQ(SohranSost(s, file_, dp_).status, SaveResult::Status::Saved);

    SharedState loaded;
    ASSERT_EQ(ZagruzSost(loaded, file_, dp_), LoadOutcome::Loaded);
    const std::u16string* back[] = {
        &loaded.options.Edit_FZvuk, &loaded.options.Edit_FZvukN, &loaded.options.Edit_lang,
        &loaded.StoredComputerId,   &loaded.ListImap[0]->Url,    &loaded.ListImap[0]->UrlImap,
        &loaded.ListEm[0]->Domain,  &loaded.ListEm[0]->UrlVhod,  &loaded.ListEm[0]->Login,
        &loaded.ListEm[0]->Parol,   &loaded.ListEm[0]->HostIMAP, &loaded.ListSob[0]->Name,
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(*rows[i].text, std::u16string(rows[i].limit, u'ж')) << rows[i].name;
        const bool parol = back[i] == &loaded.ListEm[0]->Parol;
        EXPECT_EQ(parol ? Opened(*back[i], dp_) : *back[i], *rows[i].text) << rows[i].name;
    }
}

TEST_F(StateFileTest, OlderFileWithClearPasswordsLoadsAndIsProtectedAtTheNextSave) {
    WriteCompressed(OlderImage());
    SharedState s;
    ASSERT_EQ(ZagruzSost(s, file_, dp_), LoadOutcome::Loaded);
    const Options& o = s.options;
    EXPECT_EQ(o.SkinIndex, 12);
    EXPECT_EQ(o.Spin_ProvEmSek, 120);
    EXPECT_EQ(o.Edit_FZvuk, u"mail.wav");
    EXPECT_EQ(o.SoundDialogHeight, 480);
    EXPECT_EQ(o.Spin_PovtorZvukI, 7);
    EXPECT_EQ(s.StoredComputerId, u"AXYZWVUTS");
    EXPECT_TRUE(o.Check_ProvVseSrazu);
    ASSERT_EQ(s.ListImap.size(), 1u);
    ASSERT_EQ(s.ListEm.size(), 1u);
    EXPECT_EQ(Opened(s.ListEm[0]->Parol, dp_), u"pa$$") << "protected as soon as it is read";
    ASSERT_EQ(s.ListSob.size(), 1u);
    EXPECT_EQ(s.ListSob[0]->Name, u"Встреча");
    EXPECT_TRUE(s.ListSob[0]->DnNedel[1] && s.ListSob[0]->DnNedel[3] && s.ListSob[0]->DnNedel[7]);
    EXPECT_FALSE(s.ListSob[0]->DnNedel[2]);
    EXPECT_EQ(o.Spin_ZaSkolkPredupr, 10);
    EXPECT_EQ(o.Edit_FZvukN, u"bell.wav");
    EXPECT_EQ(o.Spin_PovtorZvukIN, 9);
    EXPECT_EQ(o.Edit_lang, u"lang.lng");
    EXPECT_TRUE(o.Check_ZapuskPass);
    EXPECT_EQ(o.Edit_PassZapusk, u"start-pass");
    EXPECT_TRUE(StartupPasswordMatches(o.Edit_PassZapusk, u"start-pass"));
    // Fields the older version lacks keep their defaults (the reserved zeros are not read).
    EXPECT_FALSE(o.Check_OtklSystBezop);
    EXPECT_TRUE(o.Check_VklSystBezop);
    EXPECT_EQ(s.PassDay, 0);

    ASSERT_EQ(SohranSost(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes image = StoredImage();
    EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 7), "2.19b");
    EXPECT_FALSE(Contains(image, u"pa$$"));
    EXPECT_FALSE(Contains(image, u"start-pass"));

    SharedState again;
    ASSERT_EQ(ZagruzSost(again, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(Opened(again.ListEm[0]->Parol, dp_), u"pa$$");
    EXPECT_TRUE(StartupPasswordMatches(again.options.Edit_PassZapusk, u"start-pass"));
}

TEST_F(StateFileTest, ImageEndingEarlyKeepsWhatWasRead) {
    SharedState s;
    FillFullState(s);
    s.options.Edit_PassZapusk.clear(); // no hashing needed here
    std::u16string error;
    const Bytes full = WriteStateImage(*PrepareStateImage(s, dp_, error));
    StateImage whole;
    ASSERT_EQ(ReadStateImage(full, whole).status, ImageReading::Status::Complete);

    auto offsetOf = [&](int field) {
        // Read ever longer prefixes until the field is complete.
        for (std::size_t n = 0; n <= full.size(); ++n) {
            StateImage probe;
            if (ReadStateImage(std::span(full).first(n), probe).fieldsRead >= field)
                return n;
        }
        return full.size();
    };
    struct Row {
        const char* name;
        std::size_t length;
        int fieldsRead;
        std::size_t imap, accounts, events;
    };
    const std::size_t accountsEnd = offsetOf(kFieldAccounts);
    const Row rows[] = {
        {"header only", 1, kFieldHeaderLength, 0, 0, 0},
        {"inside the mail sound slot", offsetOf(kFieldMailSound) - 3, kFieldStandardSound, 0, 0, 0},
        {"inside the second account", accountsEnd - 5, kFieldImapDirectory, 2, 1, 0},
        {"inside PassDay", offsetOf(kFieldPassDay) - 2, kFieldWeekRule, 2, 2, 2},
    };
    for (const auto& r : rows) {
        StateImage image; // defaults
        const auto reading = ReadStateImage(std::span(full).first(r.length), image);
        EXPECT_EQ(reading.fieldsRead, r.fieldsRead) << r.name;
        EXPECT_LE(reading.offset, r.length) << r.name;
        EXPECT_EQ(image.ListImap.size(), r.imap) << r.name;
        EXPECT_EQ(image.ListEm.size(), r.accounts) << r.name;
        EXPECT_EQ(image.ListSob.size(), r.events) << r.name;
        const bool pastFirst = r.fieldsRead >= kFieldSkinIndex;
        EXPECT_EQ(image.options.SkinIndex, pastFirst ? 7 : Options{}.SkinIndex) << r.name;
        const bool soundRead = r.fieldsRead >= kFieldMailSound;
        EXPECT_EQ(image.options.Edit_FZvuk, soundRead ? s.options.Edit_FZvuk : Options{}.Edit_FZvuk)
            << r.name;
        EXPECT_EQ(image.options.Check_VklSystBezop, r.fieldsRead < kFieldWeekRule) << r.name;
        EXPECT_EQ(image.PassDay, 0) << r.name;
    }

    // The same through the file: whatever was read stays in force.
    WriteCompressed(Bytes(full.begin(), full.begin() + static_cast<long>(accountsEnd - 5)));
    SharedState loaded;
    ASSERT_EQ(ZagruzSost(loaded, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(loaded.options.SkinIndex, 7);
    EXPECT_EQ(loaded.ListImap.size(), 2u);
    ASSERT_EQ(loaded.ListEm.size(), 1u);
    EXPECT_EQ(Opened(loaded.ListEm[0]->Parol, dp_), u"пароль 1");
    EXPECT_EQ(loaded.options.Spin_ZaSkolkPredupr, Options{}.Spin_ZaSkolkPredupr);
}

TEST_F(StateFileTest, LoadOutcomes) {
    const Bytes lzssHeader = {'L', 'Z', 'S', 'S', 0, 0, 1, 0, 14, 4};
    Bytes garbledStream = lzssHeader;
    garbledStream.insert(garbledStream.end(), 6, 0xff);
    Image unknown;
    unknown.Version("2.20x").U8(1).I32(1).Tail("2.20x");
    Image noVersion;
    noVersion.U8(200).U8(5);
    struct Row {
        const char* name;
        std::optional<Bytes> raw;        // written as it is
        std::optional<Bytes> compressed; // an image, compressed first
        LoadOutcome outcome;
    };
    const Row rows[] = {
        {"no file", std::nullopt, std::nullopt, LoadOutcome::NoFile},
        {"empty file", Bytes{}, std::nullopt, LoadOutcome::Damaged},
        {"not LZSS", Bytes(64, 'x'), std::nullopt, LoadOutcome::Damaged},
        {"damaged stream", garbledStream, std::nullopt, LoadOutcome::Damaged},
        {"unknown version", std::nullopt, unknown.b, LoadOutcome::UnknownVersion},
        {"version cut off", std::nullopt,
         [&] {
             Bytes b = noVersion.b;
             b.insert(b.end(), 100, 'z'); // shorter than the header length says
             return b;
         }(),
         LoadOutcome::Damaged},
        {"version that is no text", std::nullopt,
         [&] {
             Image i;
             i.Version("2.1\x01b").U8(1).I32(1).Tail("2.19b");
             i.b.insert(i.b.end(), 40, 0);
             return i.b;
         }(),
         LoadOutcome::Damaged},
        {"directory counting more entries than the image holds", std::nullopt,
         [&] {
             Image i;
             i.Version("2.19b").U8(1).I32(1).U8(0).Slot(u"").I32(0).I32(0).U8(0).I32(10);
             i.U8(0).U8(0).U8(0).U8(0).I32(1).Slot(u"").U8(0).I32(1000);
             for (int k = 0; k < 10; ++k)
                 i.Slot(u"mail.ru").Slot(u"imap.mail.ru").I32(993);
             return i.b;
         }(),
         LoadOutcome::Damaged},
        {"image beyond the limit", DirectoryBomb(kMaxStateImageBytes + 8), std::nullopt,
         LoadOutcome::Damaged},
    };
    for (const auto& r : rows) {
        fs::remove(file_);
        if (r.raw)
            WriteRaw(*r.raw);
        if (r.compressed)
            WriteCompressed(*r.compressed);
        SharedState s;
        EXPECT_EQ(ZagruzSost(s, file_, dp_), r.outcome) << r.name;
        EXPECT_EQ(s.options.SkinIndex, Options{}.SkinIndex) << r.name;
        EXPECT_EQ(s.options.Edit_FZvuk, Options{}.Edit_FZvuk) << r.name;
        EXPECT_TRUE(s.ListImap.empty() && s.ListEm.empty() && s.ListSob.empty()) << r.name;
        EXPECT_EQ(s.StoredComputerId, u"") << r.name;
    }
    fs::remove(file_);
    fs::create_directory(file_);
    SharedState s;
    EXPECT_EQ(ZagruzSost(s, file_, dp_), LoadOutcome::NoFile) << "a folder is no readable file";
}

TEST_F(StateFileTest, ABombIsRefusedAsDamagedBeforeItIsUnpacked) {
    // Ten kilobytes that unpack to 256 MiB of empty directory entries, 33 million of them.
    const Bytes bomb = DirectoryBomb(256u << 20);
    ASSERT_LT(bomb.size(), 11000u);
    HS_LZSS_Uncompress decoder;
    std::uint32_t declared = 0;
    ASSERT_EQ(decoder.GetUncompressedSize(bomb.data(), bomb.size(), declared), 0);
    EXPECT_GT(declared, 255u << 20) << "a stream the codec alone would unpack";
    EXPECT_EQ(decoder.GetUncompressedSize(bomb.data(), bomb.size(), declared, kMaxStateImageBytes),
              HS_LZSS_Uncompress::kOverLimit)
        << "refused at the header, before an output is allocated";

    WriteRaw(bomb);
    const StateFileImage read = ReadStateFileImage(file_);
    EXPECT_EQ(read.outcome, LoadOutcome::Damaged);
    EXPECT_TRUE(read.image.empty());
    SharedState s;
    EXPECT_EQ(ZagruzSost(s, file_, dp_), LoadOutcome::Damaged);
    EXPECT_TRUE(s.ListImap.empty());

    // Within the limits it is a state, if an odd one: the limits and nothing else decide.
    WriteRaw(test_images::EmptyDirectoryImage(kMaxListEntries));
    SharedState small;
    EXPECT_EQ(ZagruzSost(small, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(small.ListImap.size(), kMaxListEntries);
}

TEST_F(StateFileTest, ListCountsBeyondTheBytesLeftAreRefusedBeforeAnyEntry) {
    // Three lists, each with a count and three smallest entries behind it; a count that even
    // the smallest entries could not fill from the bytes left makes the image damaged.
    auto image = [](int list, std::int32_t last) {
        Image i;
        i.Version("2.19b").U8(1).I32(1).U8(0).Slot(u"").I32(0).I32(0).U8(0).I32(10);
        i.U8(0).U8(0).U8(0).U8(0).I32(1).Slot(u"").U8(0);
        for (int l = kFieldImapDirectory; l < list; ++l)
            i.I32(-1);
        i.I32(last);
        for (int k = 0; k < 3; ++k) {
            if (list == kFieldImapDirectory)
                i.Slot(u"").Slot(u"").I32(993); // 8 bytes
            else if (list == kFieldAccounts)
                i.Slot(u"").Slot(u"").Slot(u"").Slot(u"").Slot(u"").I32(993); // 14 bytes
            else
                i.Slot(u"").F64(0.5).I32(0).U8(0); // 15 bytes
        }
        return i.b;
    };
    struct Row {
        const char* name;
        int list;
        std::int32_t last;
        ImageReading::Status status;
        std::size_t entries;
    };
    const Row rows[] = {
        {"directory: three, as many as there are", kFieldImapDirectory, 2,
         ImageReading::Status::Truncated, 3},
        {"directory: four, one more than could fit", kFieldImapDirectory, 3,
         ImageReading::Status::Damaged, 0},
        {"directory: two thousand million", kFieldImapDirectory, 0x7FFFFFFE,
         ImageReading::Status::Damaged, 0},
        {"accounts: three", kFieldAccounts, 2, ImageReading::Status::Truncated, 3},
        {"accounts: four", kFieldAccounts, 3, ImageReading::Status::Damaged, 0},
        {"events: three", kFieldEvents, 2, ImageReading::Status::Truncated, 3},
        {"events: four", kFieldEvents, 3, ImageReading::Status::Damaged, 0},
        {"events: the largest count", kFieldEvents, 0x7FFFFFFF, ImageReading::Status::Damaged, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        StateImage read;
        const ImageReading reading = ReadStateImage(image(r.list, r.last), read);
        EXPECT_EQ(reading.status, r.status);
        EXPECT_EQ(reading.fieldsRead,
                  r.status == ImageReading::Status::Damaged ? r.list - 1 : r.list);
        const std::size_t entries = r.list == kFieldImapDirectory ? read.ListImap.size()
                                    : r.list == kFieldAccounts    ? read.ListEm.size()
                                                                  : read.ListSob.size();
        EXPECT_EQ(entries, r.entries);
        WriteCompressed(image(r.list, r.last));
        SharedState s;
        EXPECT_EQ(ZagruzSost(s, file_, dp_), r.status == ImageReading::Status::Damaged
                                                 ? LoadOutcome::Damaged
                                                 : LoadOutcome::Loaded);
    }
}

TEST_F(StateFileTest, AListBeyondItsMostEntriesIsDamagedEvenWhenTheBytesAreThere) {
    // Empty directory entries, 8 bytes each: enough bytes for every entry the count announces.
    auto image = [](std::size_t entries) {
        Image i;
        i.b.reserve(64 + 8 * entries);
        i.Version("2.19b").U8(1).I32(1).U8(0).Slot(u"").I32(0).I32(0).U8(0).I32(10);
        i.U8(0).U8(0).U8(0).U8(0).I32(1).Slot(u"").U8(0);
        i.I32(static_cast<std::int32_t>(entries) - 1);
        for (std::size_t k = 0; k < entries; ++k)
            i.Slot(u"").Slot(u"").I32(993);
        return i.b;
    };
    StateImage most;
    EXPECT_EQ(ReadStateImage(image(kMaxListEntries), most).status, ImageReading::Status::Truncated);
    EXPECT_EQ(most.ListImap.size(), kMaxListEntries);

    StateImage beyond;
    EXPECT_EQ(ReadStateImage(image(kMaxListEntries + 1), beyond).status,
              ImageReading::Status::Damaged);
    EXPECT_TRUE(beyond.ListImap.empty());
}

TEST_F(StateFileTest, AFileThisVersionCannotReadIsSetAsideBeforeASave) {
    Image newer;
    newer.Version("2.20b").U8(3).I32(120).U8(1).Slot(u"their new field").I32(5).Tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A); // room to compress
    const Bytes newerFile = *LzssCompress(newer.b, 4);
    Bytes garbled = {'L', 'Z', 'S', 'S', 0, 0, 1, 0, 14, 4};
    garbled.insert(garbled.end(), 6, 0xff);
    struct Row {
        const char* name;
        Bytes file;
        LoadOutcome outcome;
        std::string version;
        const char* backup;
        const char* second; // taken by a link before the same file turns up again
        const char* third;  // the backup of the file found a second time
    };
    const Row rows[] = {
        {"another version", newerFile, LoadOutcome::UnknownVersion, "2.20b", "Posl.kvd.2.20b.bak",
         "Posl.kvd.2.20b.2.bak", "Posl.kvd.2.20b.3.bak"},
        {"damaged", garbled, LoadOutcome::Damaged, "", "Posl.kvd.damaged.bak",
         "Posl.kvd.damaged.2.bak", "Posl.kvd.damaged.3.bak"},
        {"a bomb", DirectoryBomb(256u << 20), LoadOutcome::Damaged, "", "Posl.kvd.damaged.bak",
         "Posl.kvd.damaged.2.bak", "Posl.kvd.damaged.3.bak"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto& entry : fs::directory_iterator(root_))
            fs::remove_all(entry.path());
        WriteRaw(r.file);
        SharedState s;
        std::string version;
        ASSERT_EQ(ZagruzSost(s, file_, dp_, &version), r.outcome);
        EXPECT_EQ(version, r.version);

        s.ListEm.push_back(std::make_unique<AListEm>(AListEm{u"d", u"", u"bob", u"", u"h"}));
        const SaveResult first = SohranSost(s, file_, dp_);
        ASSERT_EQ(first.status, SaveResult::Status::Saved) << ToUtf8(first.error);
        EXPECT_EQ(first.backup, r.backup);
        std::ifstream in(root_ / r.backup, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), r.file) << "kept byte for byte";
        SharedState back;
        ASSERT_EQ(ZagruzSost(back, file_, dp_), LoadOutcome::Loaded);
        EXPECT_EQ(back.ListEm.size(), 1u);

        // Our own file is saved over as always; the same trouble again gets a name of its own,
        // passing by a link that has taken the next name, which is neither followed nor replaced.
        ASSERT_EQ(SohranSost(s, file_, dp_).backup, "");
        WriteRaw(r.file);
        fs::create_symlink(root_ / "elsewhere", root_ / r.second);
        const SaveResult again = SohranSost(s, file_, dp_);
        ASSERT_EQ(again.status, SaveResult::Status::Saved);
        EXPECT_EQ(again.backup, r.third);
        EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
        EXPECT_TRUE(fs::is_symlink(root_ / r.second));
        std::ifstream firstIn(root_ / r.backup, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(firstIn), {}), r.file);
        std::ifstream thirdIn(root_ / r.third, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(thirdIn), {}), r.file);
    }
}

TEST_F(StateFileTest, ASaveThatCannotSetTheFileAsideWritesNothing) {
    Image newer;
    newer.Version("2.20b").U8(3).I32(120).Tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A);
    WriteCompressed(newer.b);
    const Bytes before = FileBytes();
    // Every name a backup could take is already there.
    for (int n = 1; n <= 999; ++n)
        std::ofstream(root_ / SetAsideName(kStateFileName, "2.20b", n)) << n;
    SharedState s;
    const SaveResult result = SohranSost(s, file_, dp_);
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(ToUtf8(result.error).find("Posl.kvd"), std::string::npos) << ToUtf8(result.error);
    EXPECT_EQ(FileBytes(), before);
}

TEST(StateFileText, BackupNamesAndTheOtherVersionWarning) {
    EXPECT_EQ(SetAsideName("Posl.kvd", "2.20b", 1), "Posl.kvd.2.20b.bak");
    EXPECT_EQ(SetAsideName("Posl.kvd", "2.20b", 12), "Posl.kvd.2.20b.12.bak");
    EXPECT_EQ(SetAsideName("Posl.kvd", "../x/y z", 1), "Posl.kvd..._x_y_z.bak")
        << "never a separator";
    EXPECT_EQ(SetAsideName("Posl.kvd", std::string(100, 'v'), 1),
              "Posl.kvd." + std::string(32, 'v') + ".bak");
    const std::u16string text = StateFileOtherVersionText("2.20b");
    EXPECT_NE(text.find(u"другой версией"), std::u16string::npos);
    EXPECT_NE(text.find(u"(2.20b)"), std::u16string::npos);
    EXPECT_EQ(StateFileOtherVersionText("<b>x</b>").find(u"<"), std::u16string::npos);
}

TEST_F(StateFileTest, EmptyStateStillWritesAFile) {
    SharedState s;
    ASSERT_EQ(SohranSost(s, file_, dp_).status, SaveResult::Status::Saved);
    SharedState loaded;
    EXPECT_EQ(ZagruzSost(loaded, file_, dp_), LoadOutcome::Loaded);
    EXPECT_TRUE(loaded.ListEm.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
        << "only the state file: no temporary left, no key made without a password to protect";
}

TEST_F(StateFileTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    SharedState s;
    s.options.SkinIndex = 1;
    ASSERT_EQ(SohranSost(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes before = FileBytes();
    s.options.SkinIndex = 2;
    s.ListImap.push_back(std::make_unique<AListImap>(AListImap{u"a.b", u"imap.a.b", 993}));

    // A file-size limit stops the write half-way, as a full disk would (and for root too).
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult result = SohranSost(s, file_, dp_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(ToUtf8(result.error).find("Posl.kvd"), std::string::npos) << ToUtf8(result.error);
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
        << "the temporary file is gone";

    struct Row {
        const char* name;
        fs::path file;
    };
    std::ofstream(root_ / "plain") << "x";
    const Row rows[] = {
        {"folder missing", root_ / "missing" / kStateFileName},
        {"a file where the folder should be", root_ / "plain" / kStateFileName},
        {"target is a folder", root_},
    };
    for (const auto& r : rows) {
        const SaveResult failed = SohranSost(s, r.file, dp_);
        EXPECT_EQ(failed.status, SaveResult::Status::Failed) << r.name;
        EXPECT_FALSE(failed.error.empty()) << r.name;
    }
}

TEST_F(StateFileTest, SweepRemovesOnlyOldTemporariesOfTheStateFile) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    struct Row {
        const char* name;
        bool old;
        bool removed;
    };
    const Row rows[] = {
        {"Posl.kvd.a1B2c3", true, true},
        {"Posl.kvd.a1B2c3", false, false}, // written just now: perhaps a save in progress
        {"Posl.kvd.a1B2c", true, false},
        {"Posl.kvd.a1B2c34", true, false},
        {"Posl.kvd.a1-2c3", true, false},
        {"Posl.kvd_a1B2c3", true, false},
        {"Other.kvd.a1B2c3", true, false},
        {"Posl.kvd", true, false},
    };
    for (const Row& r : rows) {
        const fs::path folder = MakeTempFolder();
        const fs::path path = folder / r.name;
        std::ofstream(path) << "x";
        if (r.old)
            fs::last_write_time(path, old);
        EXPECT_EQ(SweepUnfinishedSaves(folder / kStateFileName), r.removed ? 1 : 0) << r.name;
        EXPECT_EQ(fs::exists(path), !r.removed) << r.name;
        fs::remove_all(folder);
    }

    // A folder of that name is never touched, nor anything through a link.
    fs::create_directory(root_ / "Posl.kvd.AAAAAA");
    fs::create_symlink(root_ / "elsewhere", root_ / "Posl.kvd.BBBBBB");
    std::ofstream(root_ / "elsewhere") << "x";
    fs::last_write_time(root_ / "elsewhere", old);
    EXPECT_EQ(SweepUnfinishedSaves(file_, std::chrono::seconds(0)), 0);
    EXPECT_TRUE(fs::exists(root_ / "Posl.kvd.AAAAAA"));
    EXPECT_TRUE(fs::exists(root_ / "elsewhere"));
    EXPECT_EQ(SweepUnfinishedSaves(root_ / "missing" / kStateFileName), 0);
}

TEST_F(StateFileTest, PasswordThatCannotBeProtectedIsNeverWritten) {
    SharedState s;
    ASSERT_EQ(SohranSost(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes before = FileBytes();
    s.ListEm.push_back(std::make_unique<AListEm>(AListEm{u"d", u"", u"bob", u"secret", u"h"}));
    std::ofstream(root_ / "plain") << "x";
    DataProtection broken(root_ / "plain" / "key", false);
    const SaveResult result = SohranSost(s, file_, broken);
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(ToUtf8(result.error).find("bob"), std::string::npos);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(StateFileTest, PasswordOfAnotherKeyIsKeptAsRead) {
    DataProtection other(root_ / "other-key", false);
    SharedState theirs;
    theirs.ListEm.push_back(std::make_unique<AListEm>(AListEm{u"d", u"", u"bob", u"secret", u"h"}));
    ASSERT_EQ(SohranSost(theirs, file_, other).status, SaveResult::Status::Saved);
    StateImage first;
    ReadStateImage(StoredImage(), first);
    const std::u16string protectedText = first.ListEm.at(0).Parol;

    SharedState mine;
    ASSERT_EQ(ZagruzSost(mine, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(mine.ListEm.at(0)->Parol, protectedText);
    mine.ListEm[0]->Login = u"bob2";
    ASSERT_EQ(SohranSost(mine, file_, dp_).status, SaveResult::Status::Saved);
    EXPECT_EQ(mine.ListEm[0]->Parol, protectedText) << "not cut, not protected twice";

    SharedState back;
    ASSERT_EQ(ZagruzSost(back, file_, other), LoadOutcome::Loaded);
    EXPECT_EQ(back.ListEm.at(0)->Login, u"bob2");
    EXPECT_EQ(Opened(back.ListEm[0]->Parol, other), u"secret");
}

TEST(StatePasswords, WhatCountsAsAProtectedValue) {
    const std::u16string blob = Base64Encode(Bytes(29, 1));
    struct Row {
        const char* name;
        std::u16string parol;
        bool isProtected;
    } rows[] = {
        {"empty", u"", false},
        {"clear", u"secret", false},
        {"mark and a short word", u"\u0001abc", false},
        {"mark and Base64 too short for a blob", u"\u0001" + Base64Encode(Bytes(10, 1)), false},
        {"mark and a blob", u"\u0001" + blob, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IsProtectedPassword(r.parol), r.isProtected) << r.name;
}

} // namespace
} // namespace qm::core
