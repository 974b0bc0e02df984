/*
 * Checks the state file from memory to disk and back. prepareStateImage and writeStateImage turn a
 * SharedState into a byte image; readStateImage parses it one field after another and reports how
 * many fields it read, where it stopped and whether the image was complete, truncated or damaged;
 * saveStateFile and loadStateFile add LZSS compression, DataProtection for account passwords and
 * hashing of the startup password. The cases cover the byte layout, text slots, a full round trip,
 * older and unreadable files, truncation, list and size limits, backups, failed saves, sweeping
 * leftover temporaries and what counts as a protected password. Each fixture test works in its own
 * temporary folder, key file included.
 */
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
#include <iterator>
#include <limits>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using platform::DataProtection;
using Bytes = std::vector<std::uint8_t>;
using test_images::directoryBomb;
using test_images::Image;
using test_images::olderImage;

// Searches for the text as UTF-16 with the low byte first, the form the slots use, so a miss shows
// the text is not stored in the clear.
bool contains(const Bytes& haystack, std::u16string_view text) {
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
std::u16string opened(const std::u16string& password, DataProtection& dp) {
    // A non-empty clear value gets a marked result that no real password equals, so a record
    // holding one fails the comparison instead of passing.
    if (!password.empty() && !isProtectedPassword(password))
        return u"<held in the clear: " + password + u">";
    return openPassword(password, &dp).value_or(u"<does not open>");
}

// Everything in a fresh temporary folder, the user's key included.
fs::path makeTempFolder() {
    // mkdtemp replaces the six X characters in place and creates the folder, so each call gets a
    // folder no other test shares.
    std::string tmpl = (fs::temp_directory_path() / "qm-state-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("no temporary folder");
    return tmpl;
}

// root_ is declared before file_ and dp_, so it already exists when they are built from it; the
// destructor removes the whole folder, state file and key alike.
class StateFileTest : public ::testing::Test {
protected:
    ~StateFileTest() override { fs::remove_all(root_); }

    void writeCompressed(const Bytes& image) {
        // A failed compression stops the test before anything is written.
        const auto stream = lzssCompress(image, 4);
        ASSERT_TRUE(stream);
        writeRaw(*stream);
    }
    void writeRaw(const Bytes& data) {
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }
    Bytes fileBytes() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Unpacks the file back to the plain image, so the bytes the writer produced can be looked at.
    Bytes storedImage() const { return readStateFileImage(file_).image; }

    const fs::path root_ = makeTempFolder();
    const fs::path file_ = root_ / kStateFileName;
    DataProtection dp_{root_ / "key", false};
};

// Three empty directory entries and a one-letter mail sound give an image whose offsets can be
// counted by hand.
TEST_F(StateFileTest, WriterLayout) {
    SharedState state;
    state.options.mailSoundFile = u"a";
    for (int i = 0; i < 3; ++i)
        state.imapDirectory.push_back(std::make_unique<ImapDirectoryEntry>());
    std::u16string error;
    const auto prepared = prepareStateImage(state, dp_, error);
    ASSERT_TRUE(prepared);
    const Bytes image = writeStateImage(*prepared);

    // The image opens with 13 fixed bytes that include the version text, and the mail sound slot
    // follows at offset 13.
    const Bytes head = {6, 5, '2', '.', '1', '9', 'b', 81, 60, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), image.begin()));
    // A slot is a two-byte length, the UTF-16 text, a two-byte zero and zero filler up to a
    // multiple of four: "a" takes 2 + 2 = 4 bytes after the length.
    const Bytes slotA = {0x04, 0x00, 0x61, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(slotA.begin(), slotA.end(), image.begin() + 13));
    // dialog width and height, view style, alert time, four booleans, repeats
    const std::size_t idAt = 13 + 6 + 4 + 4 + 1 + 4 + 4 + 4;
    EXPECT_EQ(Bytes(image.begin() + idAt, image.begin() + idAt + 3), (Bytes{0, 0, 0}))
        << "empty computer identifier, then check-all-at-once off";
    const std::size_t listsAt = idAt + 3;
    // A list count is stored one less than its number of entries, so three entries are written as
    // 2.
    EXPECT_EQ(Bytes(image.begin() + listsAt, image.begin() + listsAt + 4), (Bytes{2, 0, 0, 0}))
        << "three directory entries";
    // Each empty directory entry is two empty slots and a four-byte port, 2 + 2 + 4 = 8 bytes, so
    // the account count sits at 43 + 4 + 24 = 71; a count of -1 means no entries.
    const std::size_t accountsAt = listsAt + 4 + 3 * (2 + 2 + 4);
    EXPECT_EQ(Bytes(image.begin() + accountsAt, image.begin() + accountsAt + 8),
              (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))
        << "no accounts, no events";
    // From the end back: a last byte, four copies of the version slot, kReservedBytes zeros, then
    // the two security booleans and the four-byte PassDay.
    EXPECT_EQ(image.back(), 6);
    const Bytes versionSlot = Image().slot(u"2.19b").b;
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

// Each text goes in the mail sound slot at offset 13. "ab" is 4 bytes of text and 2 of terminator,
// 6, filled to 8; U+042F is written low byte first as 0x2F, 0x04; a U+0000 ends the text, so only
// the part before it comes back.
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
        image.options.mailSoundFile = r.text;
        const Bytes bytes = writeStateImage(image);
        EXPECT_TRUE(std::equal(r.slot.begin(), r.slot.end(), bytes.begin() + 13)) << r.name;
        StateImage back;
        readStateImage(bytes, back);
        EXPECT_EQ(back.options.mailSoundFile, r.text.substr(0, r.text.find(u'\0'))) << r.name;
    }
}

// Before the slot come the values ahead of the mail sound, after it a four-byte 77 read as the
// sound dialog width. The reader takes text up to a terminator or the end of the given length and
// then skips exactly that length, so odd lengths, missing terminators and non-zero filler neither
// lose the text nor shift the width, and reading stops after the width because the image ends
// there.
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
        i.version("2.19b").u8(1).i32(2).u8(0);
        i.b.insert(i.b.end(), r.slot.begin(), r.slot.end());
        i.i32(77);
        StateImage image;
        const auto reading = readStateImage(i.b, image);
        EXPECT_EQ(image.options.mailSoundFile, r.text) << r.name;
        EXPECT_EQ(image.options.soundDialogWidth, 77) << r.name;
        EXPECT_EQ(reading.fieldsRead, FieldSoundDialogWidth) << r.name;
    }
}

// Sets every option away from its default, with edge values such as a negative height, a Cyrillic
// path and a 20-character startup password of which the first 16 are kept, plus two directory
// entries, one account with and one without a password, and a weekly and a dated event.
// storedComputerId is set only to show that the writer takes computerId instead.
void fillFullState(SharedState& s) {
    Options& o = s.options;
    o.skinIndex = 7;
    o.checkIntervalSeconds = 300;
    o.mailStandardSound = true;
    o.mailSoundFile = u"/home/u/звук.wav";
    o.soundDialogWidth = 800;
    o.soundDialogHeight = -1;
    o.soundDialogViewStyle = 4;
    o.alertDisplaySeconds = 45;
    o.startInTray = true;
    o.showLetterText = true;
    o.autostart = true;
    o.repeatMailSound = false;
    o.mailSoundRepeats = 999;
    o.checkAllAtOnce = true;
    o.warningLeadMinutes = 60;
    o.showTodaysPastEvents = true;
    o.removePastEvents = false;
    o.reminderStandardSound = true;
    o.reminderSoundFile = u"alarm.wav";
    o.repeatReminderSound = false;
    o.reminderSoundRepeats = 1;
    o.languageIndex = 3;
    o.languageFile = u"English.lng";
    o.startupPasswordRequired = true;
    o.storedStartupPassword = u"twenty-characters!!!"; // 20: the first 16 are kept
    o.securityOff = true;
    o.foreignWeekRule = false;
    s.computerId = u"HABCDEFGH";
    s.storedComputerId = u"not written";
    s.passwordDay = dayFromStored(45678);
    s.imapDirectory.push_back(
        std::make_unique<ImapDirectoryEntry>(ImapDirectoryEntry{u"mail.ru", u"imap.mail.ru", 993}));
    s.imapDirectory.push_back(
        std::make_unique<ImapDirectoryEntry>(ImapDirectoryEntry{u"x.org", u"mx.x.org", 143}));
    s.accounts.push_back(std::make_unique<Account>(
        Account{u"mail.ru", u"https://e.mail.ru", u"иван", u"пароль 1", u"imap.mail.ru", 993,
                LocalTime{dayFromStored(44000).value()} + std::chrono::hours{12}, 12}));
    s.accounts.push_back(
        std::make_unique<Account>(Account{u"x.org", u"", u"bob", u"", u"mx.x.org", 10993, {}, 0}));
    // Weekdays 1, 3 and 7 become the stored mask 0x8A, bits 1, 3 and 7: 2 + 8 + 128 = 138; the
    // remaining span and the announced flag are set only to show they are not stored.
    ReminderEvent weekly{u"Планёрка", std::chrono::hours{9}, {}, {}, std::chrono::days{3}, true};
    weekly.weekdays[1] = weekly.weekdays[3] = weekly.weekdays[7] = true;
    s.events.push_back(std::make_unique<ReminderEvent>(weekly));
    s.events.push_back(std::make_unique<ReminderEvent>(ReminderEvent{
        u"Once", timeOfDayFromStored(0.999), eventDateFromStored(45700), {}, {}, false}));
}

TEST_F(StateFileTest, RoundTripOfEveryField) {
    SharedState saved;
    fillFullState(saved);
    const auto result = saveStateFile(saved, file_, dp_);
    ASSERT_EQ(result.status, SaveResult::Status::Saved) << toUtf8(result.error);
    // The save hashes the startup password inside the SharedState itself, so later loads compare
    // with the hashed form.
    ASSERT_TRUE(isHashedStartupPassword(saved.options.storedStartupPassword)) << "hashed in memory";

    const Bytes image = storedImage();
    // Neither the account password nor any part of the startup password may stand in the image as
    // UTF-16 text.
    EXPECT_FALSE(contains(image, u"пароль 1"));
    EXPECT_FALSE(contains(image, u"twenty"));
    StateImage raw;
    ASSERT_EQ(readStateImage(image, raw).status, ImageReading::Status::Complete);
    EXPECT_EQ(raw.events[0].weekdayMask, 0x8A);
    EXPECT_TRUE(isProtectedPassword(raw.accounts[0].password));
    EXPECT_EQ(raw.accounts[1].password, u"") << "an empty password stays empty";

    SharedState loaded;
    ASSERT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded);
    const Options& a = saved.options;
    const Options& b = loaded.options;
    EXPECT_EQ(b.skinIndex, a.skinIndex);
    EXPECT_EQ(b.checkIntervalSeconds, a.checkIntervalSeconds);
    EXPECT_EQ(b.mailStandardSound, a.mailStandardSound);
    EXPECT_EQ(b.mailSoundFile, a.mailSoundFile);
    EXPECT_EQ(b.soundDialogWidth, a.soundDialogWidth);
    EXPECT_EQ(b.soundDialogHeight, a.soundDialogHeight);
    EXPECT_EQ(b.soundDialogViewStyle, a.soundDialogViewStyle);
    EXPECT_EQ(b.alertDisplaySeconds, a.alertDisplaySeconds);
    EXPECT_EQ(b.startInTray, a.startInTray);
    EXPECT_EQ(b.showLetterText, a.showLetterText);
    EXPECT_EQ(b.autostart, a.autostart);
    EXPECT_EQ(b.repeatMailSound, a.repeatMailSound);
    EXPECT_EQ(b.mailSoundRepeats, a.mailSoundRepeats);
    EXPECT_EQ(b.checkAllAtOnce, a.checkAllAtOnce);
    EXPECT_EQ(b.warningLeadMinutes, a.warningLeadMinutes);
    EXPECT_EQ(b.showTodaysPastEvents, a.showTodaysPastEvents);
    EXPECT_EQ(b.removePastEvents, a.removePastEvents);
    EXPECT_EQ(b.reminderStandardSound, a.reminderStandardSound);
    EXPECT_EQ(b.reminderSoundFile, a.reminderSoundFile);
    EXPECT_EQ(b.repeatReminderSound, a.repeatReminderSound);
    EXPECT_EQ(b.reminderSoundRepeats, a.reminderSoundRepeats);
    EXPECT_EQ(b.languageIndex, a.languageIndex);
    EXPECT_EQ(b.languageFile, a.languageFile);
    EXPECT_EQ(b.startupPasswordRequired, a.startupPasswordRequired);
    EXPECT_EQ(b.storedStartupPassword, a.storedStartupPassword);
    EXPECT_EQ(b.securityOff, a.securityOff);
    EXPECT_EQ(b.foreignWeekRule, a.foreignWeekRule);
    // Only the first 16 characters were hashed: "twenty-characters!!!" cut to 16 is
    // "twenty-character", which the loaded hash matches.
    EXPECT_TRUE(startupPasswordMatches(b.storedStartupPassword, u"twenty-character"));
    // The identifier the file holds comes back as storedComputerId.
    EXPECT_EQ(loaded.storedComputerId, u"HABCDEFGH");
    EXPECT_EQ(loaded.computerId, u"") << "the fresh identifier is not the file's to set";
    EXPECT_EQ(storedDay(loaded.passwordDay), 45678);

    ASSERT_EQ(loaded.imapDirectory.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.imapDirectory[i]->domain, saved.imapDirectory[i]->domain);
        EXPECT_EQ(loaded.imapDirectory[i]->host, saved.imapDirectory[i]->host);
        EXPECT_EQ(loaded.imapDirectory[i]->port, saved.imapDirectory[i]->port);
    }
    ASSERT_EQ(loaded.accounts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Account& x = *saved.accounts[i];
        const Account& y = *loaded.accounts[i];
        EXPECT_EQ(y.domain, x.domain);
        EXPECT_EQ(y.webMailUrl, x.webMailUrl);
        EXPECT_EQ(y.login, x.login);
        // Loaded passwords stay protected, so they are opened with the same key before the
        // comparison.
        EXPECT_EQ(opened(y.password, dp_), x.password) << "kept protected, opens to the same";
        EXPECT_EQ(y.imapHost, x.imapHost);
        EXPECT_EQ(y.imapPort, x.imapPort);
        // The newest time and the unseen count are not in the file and load as their defaults.
        EXPECT_EQ(y.newestTakenAt, std::nullopt);
        EXPECT_EQ(y.unseenCount, 0);
    }
    ASSERT_EQ(loaded.events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const ReminderEvent& x = *saved.events[i];
        const ReminderEvent& y = *loaded.events[i];
        EXPECT_EQ(y.name, x.name);
        EXPECT_EQ(y.timeOfDay, x.timeOfDay);
        EXPECT_EQ(y.date, x.date);
        EXPECT_EQ(y.weekdays, x.weekdays);
        // Neither the remaining span nor the announced flag is stored.
        EXPECT_EQ(y.remaining, TimeSpan::zero());
        EXPECT_FALSE(y.announced);
    }
}

// What this program wrote before its dates became chrono values: a weekly event at every minute
// of the day (as the editor made them), dated events, one time to the millisecond, one event
// both dated and weekly, and a PassDay.
std::vector<std::uint8_t> storedDatedEvents() {
    // QM_TEST_DATA_DIR comes from the build; a missing file reads as an empty vector, which the
    // ASSERT_FALSE below catches before any comparison.
    std::ifstream in(fs::path(QM_TEST_DATA_DIR) / "state" / "dated_events.kvd", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the stored file's state anew and expects the same bytes, compression included; then loads
// that file and saves it again, expecting the same bytes once more, so turning the stored times
// and dates into chrono values and back loses nothing.
TEST_F(StateFileTest, DatedEventsAreWrittenBitForBitAsBefore) {
    using namespace std::chrono;
    const Bytes expected = storedDatedEvents();
    ASSERT_FALSE(expected.empty());

    SharedState made;
    made.passwordDay = LocalDay{year{2025} / 1 / 21};
    // 1440 weekly events, one per minute of the day, named wHHMM (five characters and a terminator
    // fit the 8-byte buffer), with weekday 1 + minute % 7 so every index from 1 to 7 is used.
    for (int minute = 0; minute < 24 * 60; ++minute) {
        char name[8];
        std::snprintf(name, sizeof name, "w%02d%02d", minute / 60, minute % 60);
        ReminderEvent e;
        e.name = fromUtf8(name);
        e.timeOfDay = minutes{minute};
        e.weekdays[static_cast<std::size_t>(1 + minute % 7)] = true;
        made.events.push_back(std::make_unique<ReminderEvent>(e));
    }
    const auto dated = [&](std::u16string name, TimeOfDay time, LocalDay date,
                           std::initializer_list<int> weekdays) {
        ReminderEvent e;
        e.name = std::move(name);
        e.timeOfDay = time;
        e.date = date;
        for (int d : weekdays)
            e.weekdays[static_cast<std::size_t>(d)] = true;
        made.events.push_back(std::make_unique<ReminderEvent>(e));
    };
    dated(u"Врач", hours{10} + minutes{30}, LocalDay{year{2025} / 12 / 12}, {});
    // A time to the millisecond shows that the stored fraction of a day keeps milliseconds.
    dated(u"Once", hours{23} + minutes{58} + seconds{33} + milliseconds{600},
          LocalDay{year{2025} / 2 / 12}, {});
    dated(u"Both", hours{12}, LocalDay{year{2023} / 3 / 15}, {1, 3, 7});
    ASSERT_EQ(saveStateFile(made, file_, dp_).status, SaveResult::Status::Saved);
    EXPECT_TRUE(fileBytes() == expected) << "a state made anew";

    // And a file read and saved again keeps every bit.
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(expected.data()),
               static_cast<std::streamsize>(expected.size()));
    SharedState loaded;
    ASSERT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded);
    ASSERT_EQ(loaded.events.size(), made.events.size());
    for (std::size_t i = 0; i < made.events.size(); ++i) {
        EXPECT_EQ(loaded.events[i]->timeOfDay, made.events[i]->timeOfDay) << i;
        EXPECT_EQ(loaded.events[i]->date, made.events[i]->date) << i;
    }
    EXPECT_EQ(loaded.passwordDay, made.passwordDay);
    fs::remove(file_);
    ASSERT_EQ(saveStateFile(loaded, file_, dp_).status, SaveResult::Status::Saved);
    EXPECT_TRUE(fileBytes() == expected) << "a state read from the file";
}

// timeOfDayFromStored keeps only the fraction of the day: 1.25 gives 6 hours, and -0.25 is taken
// as 0.75 of a day, 18 hours. NaN, infinity and 1e300 give midnight, and 0.9999999999 rounds to a
// full day, which wraps back to midnight.
TEST(StoredTimes, DamagedValuesReadAsATimeOfDay) {
    using namespace std::chrono;
    struct Row {
        double stored;
        TimeOfDay expected;
    } rows[] = {
        {0.25, hours{6}},
        {1.25, hours{6}},   // whole days are not the time's
        {-0.25, hours{18}}, // a day back and three quarters on
        {std::numeric_limits<double>::quiet_NaN(), TimeOfDay::zero()},
        {std::numeric_limits<double>::infinity(), TimeOfDay::zero()},
        {1e300, TimeOfDay::zero()},
        {0.9999999999, TimeOfDay::zero()}, // rounds to the next midnight
    };
    for (const Row& r : rows)
        EXPECT_EQ(timeOfDayFromStored(r.stored), r.expected) << r.stored;
    // Days before kStoredFirstEventDay are no date, and a stored day of 0 means no day in both
    // directions.
    EXPECT_EQ(eventDateFromStored(kStoredFirstEventDay - 1), std::nullopt);
    EXPECT_EQ(eventDateFromStored(kStoredFirstEventDay), kFirstEventDate);
    EXPECT_EQ(dayFromStored(0), std::nullopt);
    EXPECT_EQ(storedDay(std::nullopt), 0);
}

// Each text is set one unit longer than its limit. The save cuts the texts in the SharedState
// itself, so afterwards each holds exactly its limit, and the file reads back the same cut texts;
// the identifier returns as storedComputerId and the account password opens to its cut text.
TEST_F(StateFileTest, TextsAreCutInMemoryToTheirLimits) {
    SharedState s;
    s.imapDirectory.push_back(std::make_unique<ImapDirectoryEntry>());
    s.accounts.push_back(std::make_unique<Account>());
    s.events.push_back(std::make_unique<ReminderEvent>());
    struct Row {
        const char* name;
        std::u16string* text;
        std::size_t limit;
    };
    const Row rows[] = {
        {"mail sound", &s.options.mailSoundFile, 299},
        {"reminder sound", &s.options.reminderSoundFile, 299},
        {"language file", &s.options.languageFile, 299},
        {"computer identifier", &s.computerId, 29},
        {"Url", &s.imapDirectory[0]->domain, 49},
        {"UrlImap", &s.imapDirectory[0]->host, 49},
        {"Domain", &s.accounts[0]->domain, 99},
        {"UrlVhod", &s.accounts[0]->webMailUrl, 99},
        {"Login", &s.accounts[0]->login, 99},
        {"Parol", &s.accounts[0]->password, 99},
        {"HostIMAP", &s.accounts[0]->imapHost, 99},
        {"event name", &s.events[0]->name, 99},
    };
    for (const auto& r : rows)
        *r.text = std::u16string(r.limit + 1, u'ж');
    ASSERT_EQ(saveStateFile(s, file_, dp_).status, SaveResult::Status::Saved);

    SharedState loaded;
    ASSERT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded);
    const std::u16string* back[] = {
        &loaded.options.mailSoundFile,    &loaded.options.reminderSoundFile,
        &loaded.options.languageFile,     &loaded.storedComputerId,
        &loaded.imapDirectory[0]->domain, &loaded.imapDirectory[0]->host,
        &loaded.accounts[0]->domain,      &loaded.accounts[0]->webMailUrl,
        &loaded.accounts[0]->login,       &loaded.accounts[0]->password,
        &loaded.accounts[0]->imapHost,    &loaded.events[0]->name,
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(*rows[i].text, std::u16string(rows[i].limit, u'ж')) << rows[i].name;
        // The password is read back protected, so it is opened before the comparison.
        const bool password = back[i] == &loaded.accounts[0]->password;
        EXPECT_EQ(password ? opened(*back[i], dp_) : *back[i], *rows[i].text) << rows[i].name;
    }
}

// An older image with clear account and startup passwords loads: the account password is protected
// as it is read, while the startup password stays as read and still matches. The next save writes
// the current version with neither clear text in it, and a reload still opens and matches both.
TEST_F(StateFileTest, OlderFileWithClearPasswordsLoadsAndIsProtectedAtTheNextSave) {
    writeCompressed(olderImage());
    SharedState s;
    ASSERT_EQ(loadStateFile(s, file_, dp_), LoadOutcome::Loaded);
    const Options& o = s.options;
    EXPECT_EQ(o.skinIndex, 12);
    EXPECT_EQ(o.checkIntervalSeconds, 120);
    EXPECT_EQ(o.mailSoundFile, u"mail.wav");
    EXPECT_EQ(o.soundDialogHeight, 480);
    EXPECT_EQ(o.mailSoundRepeats, 7);
    EXPECT_EQ(s.storedComputerId, u"AXYZWVUTS");
    EXPECT_TRUE(o.checkAllAtOnce);
    ASSERT_EQ(s.imapDirectory.size(), 1u);
    ASSERT_EQ(s.accounts.size(), 1u);
    EXPECT_EQ(opened(s.accounts[0]->password, dp_), u"pa$$") << "protected as soon as it is read";
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0]->name, u"Встреча");
    EXPECT_TRUE(s.events[0]->weekdays[1] && s.events[0]->weekdays[3] && s.events[0]->weekdays[7]);
    EXPECT_FALSE(s.events[0]->weekdays[2]);
    EXPECT_EQ(o.warningLeadMinutes, 10);
    EXPECT_EQ(o.reminderSoundFile, u"bell.wav");
    EXPECT_EQ(o.reminderSoundRepeats, 9);
    EXPECT_EQ(o.languageFile, u"lang.lng");
    EXPECT_TRUE(o.startupPasswordRequired);
    EXPECT_EQ(o.storedStartupPassword, u"start-pass");
    EXPECT_TRUE(startupPasswordMatches(o.storedStartupPassword, u"start-pass"));
    // Fields the older version lacks keep their defaults (the reserved zeros are not read).
    EXPECT_FALSE(o.securityOff);
    EXPECT_TRUE(o.foreignWeekRule);
    EXPECT_EQ(s.passwordDay, std::nullopt);

    ASSERT_EQ(saveStateFile(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes image = storedImage();
    // Bytes 2 to 6 of the image hold the version text, as in the writer's head.
    EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 7), "2.19b");
    EXPECT_FALSE(contains(image, u"pa$$"));
    EXPECT_FALSE(contains(image, u"start-pass"));

    SharedState again;
    ASSERT_EQ(loadStateFile(again, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(opened(again.accounts[0]->password, dp_), u"pa$$");
    EXPECT_TRUE(startupPasswordMatches(again.options.storedStartupPassword, u"start-pass"));
}

// Cuts a full image at chosen lengths and checks that every field read before the cut is kept and
// the rest stays at defaults, through readStateImage and through loadStateFile alike.
TEST_F(StateFileTest, ImageEndingEarlyKeepsWhatWasRead) {
    SharedState s;
    fillFullState(s);
    s.options.storedStartupPassword.clear(); // no hashing needed here
    std::u16string error;
    const Bytes full = writeStateImage(*prepareStateImage(s, dp_, error));
    StateImage whole;
    ASSERT_EQ(readStateImage(full, whole).status, ImageReading::Status::Complete);

    // Scans prefixes from length 0 upward and returns the first at which fieldsRead reaches the
    // field, the length at which that field is complete.
    auto offsetOf = [&](int field) {
        // Read ever longer prefixes until the field is complete.
        for (std::size_t n = 0; n <= full.size(); ++n) {
            StateImage probe;
            if (readStateImage(std::span(full).first(n), probe).fieldsRead >= field)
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
    const std::size_t accountsEnd = offsetOf(FieldAccounts);
    // One byte reads only the header length; three bytes short of the complete mail sound leaves
    // the standard sound as the last field; five bytes short of the account list's end keeps both
    // directory entries and the first account; two bytes short of PassDay has every list and the
    // week rule.
    const Row rows[] = {
        {"header only", 1, FieldHeaderLength, 0, 0, 0},
        {"inside the mail sound slot", offsetOf(FieldMailSound) - 3, FieldStandardSound, 0, 0, 0},
        {"inside the second account", accountsEnd - 5, FieldImapDirectory, 2, 1, 0},
        {"inside PassDay", offsetOf(FieldPassDay) - 2, FieldWeekRule, 2, 2, 2},
    };
    for (const auto& r : rows) {
        StateImage image; // defaults
        const auto reading = readStateImage(std::span(full).first(r.length), image);
        EXPECT_EQ(reading.fieldsRead, r.fieldsRead) << r.name;
        EXPECT_LE(reading.offset, r.length) << r.name;
        EXPECT_EQ(image.imapDirectory.size(), r.imap) << r.name;
        EXPECT_EQ(image.accounts.size(), r.accounts) << r.name;
        EXPECT_EQ(image.events.size(), r.events) << r.name;
        const bool pastFirst = r.fieldsRead >= FieldSkinIndex;
        EXPECT_EQ(image.options.skinIndex, pastFirst ? 7 : Options{}.skinIndex) << r.name;
        const bool soundRead = r.fieldsRead >= FieldMailSound;
        EXPECT_EQ(image.options.mailSoundFile,
                  soundRead ? s.options.mailSoundFile : Options{}.mailSoundFile)
            << r.name;
        // The default week rule is on and the saved one off, so the flag is on exactly when the
        // cut came before the week rule was read.
        EXPECT_EQ(image.options.foreignWeekRule, r.fieldsRead < FieldWeekRule) << r.name;
        // Every cut lies before PassDay is complete, so it stays 0.
        EXPECT_EQ(image.passwordDay, 0) << r.name;
    }

    // The same through the file: whatever was read stays in force.
    writeCompressed(Bytes(full.begin(), full.begin() + static_cast<long>(accountsEnd - 5)));
    SharedState loaded;
    // The same cut file still loads: both directory entries and the first account, its password
    // protected, stay in force, and later fields keep their defaults.
    ASSERT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(loaded.options.skinIndex, 7);
    EXPECT_EQ(loaded.imapDirectory.size(), 2u);
    ASSERT_EQ(loaded.accounts.size(), 1u);
    EXPECT_EQ(opened(loaded.accounts[0]->password, dp_), u"пароль 1");
    EXPECT_EQ(loaded.options.warningLeadMinutes, Options{}.warningLeadMinutes);
}

// Files that cannot be used give NoFile, Damaged or UnknownVersion, and each such load leaves the
// SharedState at its defaults, with no entries and no stored identifier, unlike a truncated image
// whose read fields are kept.
TEST_F(StateFileTest, LoadOutcomes) {
    // An LZSS header followed by bytes that do not decode makes the damaged stream.
    const Bytes lzssHeader = {'L', 'Z', 'S', 'S', 0, 0, 1, 0, 14, 4};
    Bytes garbledStream = lzssHeader;
    garbledStream.insert(garbledStream.end(), 6, 0xff);
    Image unknown;
    unknown.version("2.20x").u8(1).i32(1).tail("2.20x");
    Image noVersion;
    noVersion.u8(200).u8(5);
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
             i.version("2.1\x01b").u8(1).i32(1).tail("2.19b");
             i.b.insert(i.b.end(), 40, 0);
             return i.b;
         }(),
         LoadOutcome::Damaged},
        {"directory counting more entries than the image holds", std::nullopt,
         [&] {
             Image i;
             // A directory count of 1000 announces 1001 entries while only ten follow, so the
             // image is damaged rather than truncated.
             i.version("2.19b").u8(1).i32(1).u8(0).slot(u"").i32(0).i32(0).u8(0).i32(10);
             i.u8(0).u8(0).u8(0).u8(0).i32(1).slot(u"").u8(0).i32(1000);
             for (int k = 0; k < 10; ++k)
                 i.slot(u"mail.ru").slot(u"imap.mail.ru").i32(993);
             return i.b;
         }(),
         LoadOutcome::Damaged},
        {"image beyond the limit", directoryBomb(kMaxStateImageBytes + 8), std::nullopt,
         LoadOutcome::Damaged},
    };
    for (const auto& r : rows) {
        fs::remove(file_);
        if (r.raw)
            writeRaw(*r.raw);
        if (r.compressed)
            writeCompressed(*r.compressed);
        SharedState s;
        EXPECT_EQ(loadStateFile(s, file_, dp_), r.outcome) << r.name;
        EXPECT_EQ(s.options.skinIndex, Options{}.skinIndex) << r.name;
        EXPECT_EQ(s.options.mailSoundFile, Options{}.mailSoundFile) << r.name;
        EXPECT_TRUE(s.imapDirectory.empty() && s.accounts.empty() && s.events.empty()) << r.name;
        EXPECT_EQ(s.storedComputerId, u"") << r.name;
    }
    fs::remove(file_);
    // A folder where the state file should be counts as no file.
    fs::create_directory(file_);
    SharedState s;
    EXPECT_EQ(loadStateFile(s, file_, dp_), LoadOutcome::NoFile) << "a folder is no readable file";
}

// declaredSize reads the size an LZSS stream announces: without a limit the bomb returns 0 with
// over 255 MiB declared, with kMaxStateImageBytes it gives OverLimit, so the file is refused from
// its header. A file of exactly kMaxListEntries empty entries still loads, so only the limits
// decide.
TEST_F(StateFileTest, ABombIsRefusedAsDamagedBeforeItIsUnpacked) {
    // Ten kilobytes that unpack to 256 MiB of empty directory entries, 33 million of them.
    const Bytes bomb = directoryBomb(256u << 20);
    ASSERT_LT(bomb.size(), 11000u);
    LzssDecoder decoder;
    std::uint32_t declared = 0;
    ASSERT_EQ(decoder.declaredSize(bomb.data(), bomb.size(), declared), 0);
    EXPECT_GT(declared, 255u << 20) << "a stream the codec alone would unpack";
    EXPECT_EQ(decoder.declaredSize(bomb.data(), bomb.size(), declared, kMaxStateImageBytes),
              LzssDecoder::OverLimit)
        << "refused at the header, before an output is allocated";

    writeRaw(bomb);
    const StateFileImage read = readStateFileImage(file_);
    EXPECT_EQ(read.outcome, LoadOutcome::Damaged);
    EXPECT_TRUE(read.image.empty());
    SharedState s;
    EXPECT_EQ(loadStateFile(s, file_, dp_), LoadOutcome::Damaged);
    EXPECT_TRUE(s.imapDirectory.empty());

    // Within the limits it is a state, if an odd one: the limits and nothing else decide.
    writeRaw(test_images::emptyDirectoryImage(kMaxListEntries));
    SharedState small;
    EXPECT_EQ(loadStateFile(small, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(small.imapDirectory.size(), kMaxListEntries);
}

TEST_F(StateFileTest, ListCountsBeyondTheBytesLeftAreRefusedBeforeAnyEntry) {
    // Three lists, each with a count and three smallest entries behind it; a count that even
    // the smallest entries could not fill from the bytes left makes the image damaged.
    auto image = [](int list, std::int32_t last) {
        Image i;
        i.version("2.19b").u8(1).i32(1).u8(0).slot(u"").i32(0).i32(0).u8(0).i32(10);
        i.u8(0).u8(0).u8(0).u8(0).i32(1).slot(u"").u8(0);
        // Lists ahead of the tested one are written empty, count -1, so the tested count is read
        // at a known place.
        for (int l = FieldImapDirectory; l < list; ++l)
            i.i32(-1);
        i.i32(last);
        for (int k = 0; k < 3; ++k) {
            if (list == FieldImapDirectory)
                i.slot(u"").slot(u"").i32(993); // 8 bytes
            else if (list == FieldAccounts)
                i.slot(u"").slot(u"").slot(u"").slot(u"").slot(u"").i32(993); // 14 bytes
            else
                i.slot(u"").f64(0.5).i32(0).u8(0); // 15 bytes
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
    // A count of 2 means three entries, which fit; the image ends right after them, so the reading
    // is truncated yet loads. A count of 3 asks for four, more than the bytes left can hold, so
    // the list is refused before any entry; 0x7FFFFFFE and 0x7FFFFFFF, whose entry count does not
    // even fit an int32, are refused the same way.
    const Row rows[] = {
        {"directory: three, as many as there are", FieldImapDirectory, 2,
         ImageReading::Status::Truncated, 3},
        {"directory: four, one more than could fit", FieldImapDirectory, 3,
         ImageReading::Status::Damaged, 0},
        {"directory: two thousand million", FieldImapDirectory, 0x7FFFFFFE,
         ImageReading::Status::Damaged, 0},
        {"accounts: three", FieldAccounts, 2, ImageReading::Status::Truncated, 3},
        {"accounts: four", FieldAccounts, 3, ImageReading::Status::Damaged, 0},
        {"events: three", FieldEvents, 2, ImageReading::Status::Truncated, 3},
        {"events: four", FieldEvents, 3, ImageReading::Status::Damaged, 0},
        {"events: the largest count", FieldEvents, 0x7FFFFFFF, ImageReading::Status::Damaged, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        StateImage read;
        const ImageReading reading = readStateImage(image(r.list, r.last), read);
        EXPECT_EQ(reading.status, r.status);
        // A refused list counts as not read, so fieldsRead is one short of it; a truncated reading
        // has read the list.
        EXPECT_EQ(reading.fieldsRead,
                  r.status == ImageReading::Status::Damaged ? r.list - 1 : r.list);
        const std::size_t entries = r.list == FieldImapDirectory ? read.imapDirectory.size()
                                    : r.list == FieldAccounts    ? read.accounts.size()
                                                                 : read.events.size();
        EXPECT_EQ(entries, r.entries);
        writeCompressed(image(r.list, r.last));
        SharedState s;
        EXPECT_EQ(loadStateFile(s, file_, dp_), r.status == ImageReading::Status::Damaged
                                                    ? LoadOutcome::Damaged
                                                    : LoadOutcome::Loaded);
    }
}

// Here the bytes would hold every entry, so the count limit alone decides: kMaxListEntries entries
// are read, one more makes the image damaged with no entry kept.
TEST_F(StateFileTest, AListBeyondItsMostEntriesIsDamagedEvenWhenTheBytesAreThere) {
    // Empty directory entries, 8 bytes each: enough bytes for every entry the count announces.
    auto image = [](std::size_t entries) {
        Image i;
        i.b.reserve(64 + 8 * entries);
        i.version("2.19b").u8(1).i32(1).u8(0).slot(u"").i32(0).i32(0).u8(0).i32(10);
        i.u8(0).u8(0).u8(0).u8(0).i32(1).slot(u"").u8(0);
        i.i32(static_cast<std::int32_t>(entries) - 1);
        for (std::size_t k = 0; k < entries; ++k)
            i.slot(u"").slot(u"").i32(993);
        return i.b;
    };
    StateImage most;
    EXPECT_EQ(readStateImage(image(kMaxListEntries), most).status, ImageReading::Status::Truncated);
    EXPECT_EQ(most.imapDirectory.size(), kMaxListEntries);

    StateImage beyond;
    EXPECT_EQ(readStateImage(image(kMaxListEntries + 1), beyond).status,
              ImageReading::Status::Damaged);
    EXPECT_TRUE(beyond.imapDirectory.empty());
}

// The save refuses what its reader would refuse: a list over kMaxListEntries or an image over 16
// MiB. A refused save returns Failed with an error naming the list or size and the state file,
// keeps the earlier file byte for byte and leaves no temporary or backup behind.
TEST_F(StateFileTest, WhatASaveWritesTheReaderReadsOrTheSaveIsRefused) {
    struct Row {
        const char* name;
        std::size_t directory = 0;
        std::size_t accounts = 0;
        std::size_t events = 0;
        std::size_t eventNameUnits = 0;
        const char* refusal = nullptr; // what the error says; none when the save goes through
    };
    // 42000 events with names at their 99-unit cut come to 17.3 MB, past 16 MiB with every list
    // well within its count.
    const Row rows[] = {
        {.name = "every list at its most",
         .directory = kMaxListEntries,
         .accounts = kMaxListEntries,
         .events = kMaxListEntries},
        {.name = "one directory entry too many",
         .directory = kMaxListEntries + 1,
         .refusal = "the server directory holds 100001 entries, more than the 100000"},
        {.name = "one account too many",
         .accounts = kMaxListEntries + 1,
         .refusal = "the account list holds 100001 entries, more than the 100000"},
        {.name = "one event too many",
         .events = kMaxListEntries + 1,
         .refusal = "the event list holds 100001 entries, more than the 100000"},
        {.name = "an image past 16 MiB",
         .events = 42000,
         .eventNameUnits = kAccountFieldLimit,
         .refusal = "bytes, more than the 16777216 a state file can hold"},
    };
    for (const Row& r : rows) {
        SharedState small;
        small.options.skinIndex = 7;
        // A small earlier file gives each row something a refused save must leave untouched.
        ASSERT_EQ(saveStateFile(small, file_, dp_).status, SaveResult::Status::Saved) << r.name;
        const Bytes before = fileBytes();

        SharedState s;
        for (std::size_t i = 0; i < r.directory; ++i)
            s.imapDirectory.push_back(std::make_unique<ImapDirectoryEntry>());
        for (std::size_t i = 0; i < r.accounts; ++i)
            s.accounts.push_back(std::make_unique<Account>());
        for (std::size_t i = 0; i < r.events; ++i) {
            auto event = std::make_unique<ReminderEvent>();
            event->name.assign(r.eventNameUnits, u'\u0416');
            s.events.push_back(std::move(event));
        }
        const SaveResult result = saveStateFile(s, file_, dp_);
        if (r.refusal) {
            EXPECT_EQ(result.status, SaveResult::Status::Failed) << r.name;
            EXPECT_NE(toUtf8(result.error).find(r.refusal), std::string::npos)
                << r.name << ": " << toUtf8(result.error);
            EXPECT_NE(toUtf8(result.error).find("Posl.kvd"), std::string::npos) << r.name;
            EXPECT_EQ(fileBytes(), before) << r.name;
            EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
                << r.name << ": no temporary, no backup";
            continue;
        }
        ASSERT_EQ(result.status, SaveResult::Status::Saved)
            << r.name << ": " << toUtf8(result.error);
        SharedState loaded;
        EXPECT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded) << r.name;
        EXPECT_EQ(loaded.imapDirectory.size(), r.directory) << r.name;
        EXPECT_EQ(loaded.accounts.size(), r.accounts) << r.name;
        EXPECT_EQ(loaded.events.size(), r.events) << r.name;
    }
}

// A file of another version, a damaged one and a bomb are each copied aside before the first save
// replaces them, under a name from setAsideName holding the version or damaged; the copy keeps the
// exact bytes and the new file loads. A later save over this version's own file makes no backup,
// and when the same file turns up again the name a link holds is skipped, the link neither
// followed nor replaced, and the third name used.
TEST_F(StateFileTest, AFileThisVersionCannotReadIsSetAsideBeforeASave) {
    Image newer;
    newer.version("2.20b").u8(3).i32(120).u8(1).slot(u"their new field").i32(5).tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A); // room to compress
    const Bytes newerFile = *lzssCompress(newer.b, 4);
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
        {"a bomb", directoryBomb(256u << 20), LoadOutcome::Damaged, "", "Posl.kvd.damaged.bak",
         "Posl.kvd.damaged.2.bak", "Posl.kvd.damaged.3.bak"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto& entry : fs::directory_iterator(root_))
            fs::remove_all(entry.path());
        writeRaw(r.file);
        SharedState s;
        std::string version;
        // The optional version output receives the unreadable version text and stays empty for a
        // damaged file.
        ASSERT_EQ(loadStateFile(s, file_, dp_, &version), r.outcome);
        EXPECT_EQ(version, r.version);

        s.accounts.push_back(std::make_unique<Account>(Account{u"d", u"", u"bob", u"", u"h"}));
        const SaveResult first = saveStateFile(s, file_, dp_);
        ASSERT_EQ(first.status, SaveResult::Status::Saved) << toUtf8(first.error);
        EXPECT_EQ(first.backup, r.backup);
        std::ifstream in(root_ / r.backup, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), r.file) << "kept byte for byte";
        SharedState back;
        ASSERT_EQ(loadStateFile(back, file_, dp_), LoadOutcome::Loaded);
        EXPECT_EQ(back.accounts.size(), 1u);

        // Our own file is saved over as always; the same trouble again gets a name of its own,
        // passing by a link that has taken the next name, which is neither followed nor replaced.
        ASSERT_EQ(saveStateFile(s, file_, dp_).backup, "");
        writeRaw(r.file);
        fs::create_symlink(root_ / "elsewhere", root_ / r.second);
        const SaveResult again = saveStateFile(s, file_, dp_);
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

// With all 999 backup names taken, the unreadable file cannot be set aside, so the save fails,
// names the state file and leaves its bytes as they were.
TEST_F(StateFileTest, ASaveThatCannotSetTheFileAsideWritesNothing) {
    Image newer;
    newer.version("2.20b").u8(3).i32(120).tail("2.20b");
    newer.b.insert(newer.b.end(), 64, 0x5A);
    writeCompressed(newer.b);
    const Bytes before = fileBytes();
    // Every name a backup could take is already there.
    for (int n = 1; n <= 999; ++n)
        std::ofstream(root_ / setAsideName(kStateFileName, "2.20b", n)) << n;
    SharedState s;
    const SaveResult result = saveStateFile(s, file_, dp_);
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(toUtf8(result.error).find("Posl.kvd"), std::string::npos) << toUtf8(result.error);
    EXPECT_EQ(fileBytes(), before);
}

// The first backup name has no number, later ones put it before .bak. Characters that could form a
// path, such as '/' and ' ', become '_' while dots stay, and a long version is cut to 32
// characters. The warning holds the version in parentheses and no '<', even when the version has
// one.
TEST(StateFileText, BackupNamesAndTheOtherVersionWarning) {
    EXPECT_EQ(setAsideName("Posl.kvd", "2.20b", 1), "Posl.kvd.2.20b.bak");
    EXPECT_EQ(setAsideName("Posl.kvd", "2.20b", 12), "Posl.kvd.2.20b.12.bak");
    EXPECT_EQ(setAsideName("Posl.kvd", "../x/y z", 1), "Posl.kvd..._x_y_z.bak")
        << "never a separator";
    EXPECT_EQ(setAsideName("Posl.kvd", std::string(100, 'v'), 1),
              "Posl.kvd." + std::string(32, 'v') + ".bak");
    const std::u16string text = stateFileOtherVersionText("2.20b");
    EXPECT_NE(text.find(u"другой версией"), std::u16string::npos);
    EXPECT_NE(text.find(u"(2.20b)"), std::u16string::npos);
    EXPECT_EQ(stateFileOtherVersionText("<b>x</b>").find(u"<"), std::u16string::npos);
}

TEST_F(StateFileTest, EmptyStateStillWritesAFile) {
    SharedState s;
    ASSERT_EQ(saveStateFile(s, file_, dp_).status, SaveResult::Status::Saved);
    SharedState loaded;
    EXPECT_EQ(loadStateFile(loaded, file_, dp_), LoadOutcome::Loaded);
    EXPECT_TRUE(loaded.accounts.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
        << "only the state file: no temporary left, no key made without a password to protect";
}

// The first save writes a good file; the second, stopped halfway, must leave those bytes and no
// temporary, and name the state file in its error.
TEST_F(StateFileTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    SharedState s;
    s.options.skinIndex = 1;
    ASSERT_EQ(saveStateFile(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes before = fileBytes();
    s.options.skinIndex = 2;
    s.imapDirectory.push_back(
        std::make_unique<ImapDirectoryEntry>(ImapDirectoryEntry{u"a.b", u"imap.a.b", 993}));

    // A file-size limit stops the write half-way, as a full disk would (and for root too).
    struct sigaction ignore {
    }, old{};
    // SIGXFSZ is ignored so that writing past RLIMIT_FSIZE fails with an error instead of ending
    // the process; the soft limit of 8 bytes stops the write early, and both are restored right
    // after so later tests run without them.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult result = saveStateFile(s, file_, dp_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(toUtf8(result.error).find("Posl.kvd"), std::string::npos) << toUtf8(result.error);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1)
        << "the temporary file is gone";

    struct Row {
        const char* name;
        fs::path file;
    };
    std::ofstream(root_ / "plain") << "x";
    // Paths that cannot take the file at all, a missing folder, a plain file in the folder's place
    // or a folder as the target, each fail with an error text.
    const Row rows[] = {
        {"folder missing", root_ / "missing" / kStateFileName},
        {"a file where the folder should be", root_ / "plain" / kStateFileName},
        {"target is a folder", root_},
    };
    for (const auto& r : rows) {
        const SaveResult failed = saveStateFile(s, r.file, dp_);
        EXPECT_EQ(failed.status, SaveResult::Status::Failed) << r.name;
        EXPECT_FALSE(failed.error.empty()) << r.name;
    }
}

// sweepUnfinishedSaves removes only files named as the state file plus a dot and exactly six
// letters or digits, and only when older than its age threshold, and returns how many it removed;
// a character too few or too many, a '-', another separator or another base name keeps a file, and
// so does a fresh one.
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
        const fs::path folder = makeTempFolder();
        const fs::path path = folder / r.name;
        std::ofstream(path) << "x";
        if (r.old)
            fs::last_write_time(path, old);
        EXPECT_EQ(sweepUnfinishedSaves(folder / kStateFileName), r.removed ? 1 : 0) << r.name;
        EXPECT_EQ(fs::exists(path), !r.removed) << r.name;
        fs::remove_all(folder);
    }

    // A folder of that name is never touched, nor anything through a link.
    fs::create_directory(root_ / "Posl.kvd.AAAAAA");
    fs::create_symlink(root_ / "elsewhere", root_ / "Posl.kvd.BBBBBB");
    std::ofstream(root_ / "elsewhere") << "x";
    fs::last_write_time(root_ / "elsewhere", old);
    // Even with a zero age threshold a folder with a matching name stays, as does the target
    // behind a matching link; a missing folder yields 0.
    EXPECT_EQ(sweepUnfinishedSaves(file_, std::chrono::seconds(0)), 0);
    EXPECT_TRUE(fs::exists(root_ / "Posl.kvd.AAAAAA"));
    EXPECT_TRUE(fs::exists(root_ / "elsewhere"));
    EXPECT_EQ(sweepUnfinishedSaves(root_ / "missing" / kStateFileName), 0);
}

// A DataProtection whose key would go under a plain file cannot protect, so a save with an account
// password fails, names the account's login and keeps the earlier file as it was.
TEST_F(StateFileTest, PasswordThatCannotBeProtectedIsNeverWritten) {
    SharedState s;
    ASSERT_EQ(saveStateFile(s, file_, dp_).status, SaveResult::Status::Saved);
    const Bytes before = fileBytes();
    s.accounts.push_back(std::make_unique<Account>(Account{u"d", u"", u"bob", u"secret", u"h"}));
    std::ofstream(root_ / "plain") << "x";
    DataProtection broken(root_ / "plain" / "key", false);
    const SaveResult result = saveStateFile(s, file_, broken);
    EXPECT_EQ(result.status, SaveResult::Status::Failed);
    EXPECT_NE(toUtf8(result.error).find("bob"), std::string::npos);
    EXPECT_EQ(fileBytes(), before);
}

// A password protected under another key cannot be opened with dp_, yet the load keeps its
// protected text and the save writes it back unchanged, neither cut nor protected again, so the
// other key still opens it.
TEST_F(StateFileTest, PasswordOfAnotherKeyIsKeptAsRead) {
    DataProtection other(root_ / "other-key", false);
    SharedState theirs;
    theirs.accounts.push_back(
        std::make_unique<Account>(Account{u"d", u"", u"bob", u"secret", u"h"}));
    ASSERT_EQ(saveStateFile(theirs, file_, other).status, SaveResult::Status::Saved);
    StateImage first;
    readStateImage(storedImage(), first);
    const std::u16string protectedText = first.accounts.at(0).password;

    SharedState mine;
    ASSERT_EQ(loadStateFile(mine, file_, dp_), LoadOutcome::Loaded);
    EXPECT_EQ(mine.accounts.at(0)->password, protectedText);
    mine.accounts[0]->login = u"bob2";
    ASSERT_EQ(saveStateFile(mine, file_, dp_).status, SaveResult::Status::Saved);
    EXPECT_EQ(mine.accounts[0]->password, protectedText) << "not cut, not protected twice";

    SharedState back;
    ASSERT_EQ(loadStateFile(back, file_, other), LoadOutcome::Loaded);
    EXPECT_EQ(back.accounts.at(0)->login, u"bob2");
    EXPECT_EQ(opened(back.accounts[0]->password, other), u"secret");
}

// A value counts as protected only with the U+0001 mark followed by Base64 of a long enough blob:
// 29 bytes of data qualify, 10 do not, and neither plain text nor the mark before a short word
// does.
TEST(StatePasswords, WhatCountsAsAProtectedValue) {
    const std::u16string blob = base64Encode(Bytes(29, 1));
    struct Row {
        const char* name;
        std::u16string password;
        bool isProtected;
    } rows[] = {
        {"empty", u"", false},
        {"clear", u"secret", false},
        {"mark and a short word", u"\u0001abc", false},
        {"mark and Base64 too short for a blob", u"\u0001" + base64Encode(Bytes(10, 1)), false},
        {"mark and a blob", u"\u0001" + blob, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(isProtectedPassword(r.password), r.isProtected) << r.name;
}

} // namespace
} // namespace qm::core
