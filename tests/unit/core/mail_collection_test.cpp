/*
 * Tests the mail side of the notifier. It covers check timing (the watchdog tick limit, the
 * first-check delay, the round-robin account turn), collectResults, and the tray image helpers.
 * collectResults turns what a worker left in SharedState into one Collection: tray hint, sound,
 * taskbar flash, blink, alert hiding and popup messages. Collector keeps the state, the running
 * MailTotals and the watchdog counter together across calls. Later collect calls in a test
 * therefore see the totals and lists the earlier calls left behind.
 */
#include "notifier/core/mail_collection.h"
#include "notifier/core/text.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::core {
namespace {

const std::u16string kUnseen = u"Непрочитанных сообщений";

TEST(CheckSchedule, Numbers) {
    // The watchdog gives a worker interval/20 ticks of 10 s, never fewer than two.
    struct Limit {
        std::int32_t seconds, ticks;
    } limits[] = {{30, 2}, {59, 2}, {60, 3}, {600, 30}, {86400, 4320}};
    for (const Limit& l : limits)
        EXPECT_EQ(watchdogLimit(l.seconds), l.ticks) << l.seconds;
    // The first check waits 1 s or 30 s, depending on the flag.
    EXPECT_EQ(firstCheckDelayMs(false), 1000);
    EXPECT_EQ(firstCheckDelayMs(true), 30000);

    // Three accounts visited 0, 1, 2, 0 from the start value -1; anything outside starts over.
    std::vector<std::int32_t> visited;
    // Starting from -1, the first call lands on account 0. Each later call steps by one and wraps
    // after the last account.
    std::int32_t turn = -1;
    for (int cycle = 0; cycle < 5; ++cycle)
        visited.push_back(turn = nextTurn(turn, 3));
    EXPECT_EQ(visited, (std::vector<std::int32_t>{0, 1, 2, 0, 1}));
    // Any stored turn outside 0..count-1 starts over at 0. That includes negatives and the largest
    // int32, which cannot simply be incremented.
    EXPECT_EQ(nextTurn(7, 3), 0); // accounts were deleted since
    EXPECT_EQ(nextTurn(-5, 3), 0);
    EXPECT_EQ(nextTurn(INT32_MAX, 3), 0);
    // With no accounts at all the result is still 0.
    EXPECT_EQ(nextTurn(-1, 0), 0);
}

// A letter date `hours` after the calendar's first day.
LocalTime hoursOn(std::int64_t hours) {
    // kDayZero is taken as midnight of its day, so hoursOn(h) is exactly h hours after that
    // midnight.
    return LocalTime{kDayZero} + std::chrono::hours{hours};
}

// Formats a letter date as "hour N", where N is the whole hours since kDayZero, floored. This lets
// tests look for the date at a known place in a message. The OptionalTime is dereferenced without
// a check, so it must hold a value.
std::u16string hoursText(OptionalTime dt) {
    const auto hours = std::chrono::floor<std::chrono::hours>(*dt - LocalTime{kDayZero});
    return u"hour " + fromUtf8(std::to_string(hours.count()));
}

// Every letter gets the same domain and body start. The web-mail URL ends with the login, so a
// test can tell which account a message links to.
std::unique_ptr<Letter> makeLetter(LocalTime dt, std::u16string name, std::u16string subject,
                                   std::u16string login = u"anna") {
    auto letter = std::make_unique<Letter>();
    letter->receivedAt = dt;
    letter->domain = u"example.org";
    letter->webMailUrl = u"https://mail.example.org/" + login;
    letter->login = login;
    letter->senderName = std::move(name);
    letter->subject = std::move(subject);
    letter->bodyStart = u"text";
    return letter;
}

// A check found letters: they go to both lists, as the worker puts them.
void found(SharedState& state, std::vector<std::unique_ptr<Letter>> letters) {
    for (auto& letter : letters) {
        // The copy and the original are separate objects. Collecting can then empty newLetters
        // while letters keeps and reorders its own entries.
        state.newLetters.push_back(std::make_unique<Letter>(*letter));
        state.letters.push_back(std::move(letter));
    }
}

// Accounts carry only login, domain and an unseen count. collectResults sums these counts into the
// total.
void addAccount(SharedState& state, std::u16string login, std::int32_t unseenCount) {
    auto account = std::make_unique<Account>();
    account->login = std::move(login);
    account->domain = u"example.org";
    account->unseenCount = unseenCount;
    state.accounts.push_back(std::move(account));
}

// The fields outlive each collect call. totals.previousTotalUnseen and watchdogTicks therefore
// carry from one call to the next, which the sound and watchdog tests rely on.
struct Collector {
    SharedState state;
    MailTotals totals;
    std::int32_t watchdogTicks = 0;
    // By default no reminder is waiting and the window is in the tray.
    Collection collect(bool reminderPending = false, bool trayShown = true) {
        return collectResults(state, totals, watchdogTicks, reminderPending, trayShown, kUnseen,
                              hoursText);
    }
};

// While checkRunning is set, the only effect is one watchdog tick. Nothing is marked collected,
// totals stay at zero and the found letter waits in newLetters.
TEST(CollectResults, RunningWorkerOnlyCountsTheWatchdog) {
    Collector c;
    addAccount(c.state, u"anna", 2);
    found(c.state, [] {
        std::vector<std::unique_ptr<Letter>> v;
        v.push_back(makeLetter(hoursOn(2), u"A", u"a"));
        return v;
    }());
    c.state.checkRunning = true;
    const Collection out = c.collect();
    EXPECT_FALSE(out.collected);
    EXPECT_EQ(c.watchdogTicks, 1);
    EXPECT_EQ(c.totals.totalUnseen, 0);
    EXPECT_EQ(c.state.newLetters.size(), 1u); // left for the real collection
}

TEST(CollectResults, SoundFollowsTheTotalAndMessagesFollowNewLetters) {
    Collector c;
    addAccount(c.state, u"anna", 3);
    std::vector<std::unique_ptr<Letter>> three;
    three.push_back(makeLetter(hoursOn(30), u"C", u"third"));
    three.push_back(makeLetter(hoursOn(10), u"A", u"first"));
    three.push_back(makeLetter(hoursOn(20), u"B", u"second"));
    found(c.state, std::move(three));

    // The first collect passes trayShown false, which is why the taskbar flashes.
    Collection out = c.collect(false, false);
    ASSERT_TRUE(out.collected);
    EXPECT_EQ(out.totalUnseen, 3);
    EXPECT_EQ(out.rowCount, 3u);
    EXPECT_TRUE(out.playMailSound);
    EXPECT_TRUE(out.flashTaskbar); // the window was on screen
    EXPECT_FALSE(out.hideAlert);
    EXPECT_TRUE(out.blink);
    // The hint is the unseen label, a colon and the summed total.
    EXPECT_EQ(out.trayHint, kUnseen + u": 3");
    // Messages in the order the worker found the letters; the list itself sorted by date.
    ASSERT_EQ(out.messages.size(), 3u);
    // Messages keep the worker's order: "third" (hour 30) was found first. The letters list, by
    // contrast, comes out ascending by date, from hour 10 to hour 30.
    EXPECT_NE(out.messages[0].text.find(u"third"), std::u16string::npos);
    EXPECT_EQ(out.messages[0].webMailUrl, u"https://mail.example.org/anna");
    // Collecting drains newLetters, so the next call finds no new messages.
    EXPECT_TRUE(c.state.newLetters.empty());
    EXPECT_EQ(c.state.letters.front()->subject, u"first");
    EXPECT_EQ(c.state.letters.back()->subject, u"third");

    // The same three unseen again: no sound, no message, still blinking with 3.
    out = c.collect();
    EXPECT_FALSE(out.playMailSound);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_TRUE(out.blink);
    EXPECT_FALSE(out.flashTaskbar); // in the tray now

    // One read elsewhere, then the total rises again by a letter already listed: sound again.
    c.state.accounts[0]->unseenCount = 2;
    EXPECT_FALSE(c.collect().playMailSound);
    c.state.accounts[0]->unseenCount = 3;
    out = c.collect();
    EXPECT_TRUE(out.playMailSound);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(c.totals.previousTotalUnseen, 3);
}

// With zero unseen the alert is hidden and no sound plays. The blink continues only while a
// reminder waits, and no mail hint is set.
TEST(CollectResults, NothingUnseenHidesTheAlertAndStopsTheBlink) {
    struct Row {
        const char* name;
        bool reminderPending;
        bool blink;
    } rows[] = {{"no reminder", false, false}, {"reminder waits", true, true}};
    for (const Row& row : rows) {
        Collector c;
        addAccount(c.state, u"anna", 0);
        const Collection out = c.collect(row.reminderPending);
        EXPECT_TRUE(out.hideAlert) << row.name;
        EXPECT_FALSE(out.playMailSound) << row.name;
        EXPECT_EQ(out.blink, row.blink) << row.name;
        EXPECT_EQ(out.trayHint, std::nullopt) << row.name;
    }
    // A reminder's hint is not overwritten by the mail count.
    Collector c;
    addAccount(c.state, u"anna", 4);
    // Even with 4 unseen, a waiting reminder leaves the tray hint unset.
    EXPECT_EQ(c.collect(true).trayHint, std::nullopt);
}

// Each row builds one letter and checks pieces of its message. The date text leads. The sender is
// bold when present, and the address is added only when more than one account exists. Markup in
// the name is escaped as HTML entities.
TEST(CollectResults, MessageTexts) {
    struct Row {
        const char* name;
        int accounts;
        std::u16string sender;
        std::vector<std::u16string> present;
        std::vector<std::u16string> absent;
    } rows[] = {
        {"one account", 1, u"Анна", {u"<b>Анна</b>", u"subject"}, {u"anna@example.org"}},
        {"two accounts name the address", 2, u"Анна", {u" - anna@example.org"}, {}},
        {"no sender name", 1, u"", {}, {u"<b>"}},
        {"markup in the name shows literally",
         1,
         u"<i>Eve</i> & co",
         {u"&lt;i&gt;Eve&lt;/i&gt; &amp; co"},
         {u"<i>"}},
    };
    for (const Row& row : rows) {
        Collector c;
        addAccount(c.state, u"anna", 1);
        if (row.accounts == 2)
            addAccount(c.state, u"boris", 0);
        std::vector<std::unique_ptr<Letter>> one;
        // 46371 days * 24 + 12 = 1112916 hours, the number hoursText prints.
        one.push_back(makeLetter(hoursOn(46371 * 24 + 12), row.sender, u"subject"));
        found(c.state, std::move(one));
        const Collection out = c.collect();
        ASSERT_EQ(out.messages.size(), 1u) << row.name;
        const std::u16string& text = out.messages[0].text;
        // rfind with position 0 succeeds only at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind(u"hour 1112916", 0), 0u) << row.name; // the date text comes first
        for (const auto& piece : row.present)
            EXPECT_NE(text.find(piece), std::u16string::npos) << row.name;
        for (const auto& piece : row.absent)
            EXPECT_EQ(text.find(piece), std::u16string::npos) << row.name;
    }
}

// Retired accounts are kept while a check is running and released by the first collection after it
// stops.
TEST(CollectResults, FreesDeletedAccountsOnceNoCheckRuns) {
    Collector c;
    c.state.retiredAccounts.push_back(std::make_unique<Account>());
    c.state.checkRunning = true;
    c.collect();
    EXPECT_EQ(c.state.retiredAccounts.size(), 1u);
    c.state.checkRunning = false;
    c.collect();
    EXPECT_TRUE(c.state.retiredAccounts.empty());
}

// blinkImage gives the image to show next, or nullopt to stop blinking. Any non-idle image is
// followed by Idle, and that includes the Checking image. From Idle, a waiting reminder outranks
// the count. Counts 1–9 get their own image and 10 or more share one. With no reminder and a count
// of zero or below, blinking stops whatever is shown.
TEST(BlinkImage, AlternatesIdleWithTheCountOrTheClock) {
    constexpr TrayImage idle = TrayImage::Idle;
    struct Row {
        TrayImage shown;
        std::int32_t unseen;
        bool reminder;
        std::optional<TrayImage> next;
    } rows[] = {
        {idle, 0, false, std::nullopt}, // nothing to show: stop
        {unseenImage(5), 0, false, std::nullopt},
        {idle, 3, false, unseenImage(3)},
        {unseenImage(3), 3, false, idle},
        {idle, 9, false, unseenImage(9)},
        {idle, 10, false, TrayImage::TenOrMoreUnseen},
        {idle, 11, false, TrayImage::TenOrMoreUnseen},
        {TrayImage::Checking, 11, false, idle}, // the yellow check image gives way to idle first
        {idle, 0, true, TrayImage::Reminder},
        {idle, 7, true, TrayImage::Reminder}, // a waiting reminder outranks the count
        {TrayImage::Reminder, 7, true, idle},
        {idle, -2, false, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(blinkImage(row.shown, row.unseen, row.reminder), row.next)
            << static_cast<int>(row.shown) << " " << row.unseen << " " << row.reminder;
}

// unseenImage's underlying value equals the count for 1–9. It is 0 for zero or negative counts and
// 10 for ten or more. countOnImage gives back a digit only for the 1–9 images.
TEST(TrayImageOfUnseen, CountsUpToNineThenOnePicture) {
    struct Row {
        std::int32_t unseen;
        int image;
        std::optional<int> digit;
    } rows[] = {{-1, 0, std::nullopt},  {0, 0, std::nullopt},   {1, 1, 1}, {9, 9, 9},
                {10, 10, std::nullopt}, {250, 10, std::nullopt}};
    for (const Row& row : rows) {
        EXPECT_EQ(static_cast<int>(unseenImage(row.unseen)), row.image) << row.unseen;
        EXPECT_EQ(countOnImage(unseenImage(row.unseen)), row.digit) << row.unseen;
    }
}

} // namespace
} // namespace qm::core
