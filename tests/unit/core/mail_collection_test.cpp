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
        EXPECT_EQ(WatchdogLimit(l.seconds), l.ticks) << l.seconds;
    EXPECT_EQ(FirstCheckDelayMs(false), 1000);
    EXPECT_EQ(FirstCheckDelayMs(true), 30000);

    // Three accounts visited 0, 1, 2, 0 from the start value -1; anything outside starts over.
    std::vector<std::int32_t> visited;
    std::int32_t turn = -1;
    for (int cycle = 0; cycle < 5; ++cycle)
        visited.push_back(turn = NextTurn(turn, 3));
    EXPECT_EQ(visited, (std::vector<std::int32_t>{0, 1, 2, 0, 1}));
    EXPECT_EQ(NextTurn(7, 3), 0); // accounts were deleted since
    EXPECT_EQ(NextTurn(-5, 3), 0);
    EXPECT_EQ(NextTurn(INT32_MAX, 3), 0);
    EXPECT_EQ(NextTurn(-1, 0), 0);
}

std::unique_ptr<AListPism> Letter(DateTime dt, std::u16string name, std::u16string subject,
                                  std::u16string login = u"anna") {
    auto letter = std::make_unique<AListPism>();
    letter->DT = dt;
    letter->Domain = u"example.org";
    letter->UrlVhod = u"https://mail.example.org/" + login;
    letter->Login = login;
    letter->Name = std::move(name);
    letter->Subject = std::move(subject);
    letter->Body = u"text";
    return letter;
}

// A check found letters: they go to both lists, as the worker puts them.
void Found(SharedState& state, std::vector<std::unique_ptr<AListPism>> letters) {
    for (auto& letter : letters) {
        state.ListPismNew.push_back(std::make_unique<AListPism>(*letter));
        state.ListPism.push_back(std::move(letter));
    }
}

void AddAccount(SharedState& state, std::u16string login, std::int32_t KolEm) {
    auto account = std::make_unique<AListEm>();
    account->Login = std::move(login);
    account->Domain = u"example.org";
    account->KolEm = KolEm;
    state.ListEm.push_back(std::move(account));
}

struct Collector {
    SharedState state;
    MailTotals totals;
    std::int32_t TikiStorozh = 0;
    Collection Collect(bool AlertSobAktiv = false, bool trayShown = true) {
        return SborRezult(state, totals, TikiStorozh, AlertSobAktiv, trayShown, kUnseen,
                          [](DateTime dt) { return u"day " + FromUtf8(std::to_string(dt)); });
    }
};

TEST(SborRezult, RunningWorkerOnlyCountsTheWatchdog) {
    Collector c;
    AddAccount(c.state, u"anna", 2);
    Found(c.state, [] {
        std::vector<std::unique_ptr<AListPism>> v;
        v.push_back(Letter(2, u"A", u"a"));
        return v;
    }());
    c.state.ProverkaIdet = true;
    const Collection out = c.Collect();
    EXPECT_FALSE(out.collected);
    EXPECT_EQ(c.TikiStorozh, 1);
    EXPECT_EQ(c.totals.KolEmVsego, 0);
    EXPECT_EQ(c.state.ListPismNew.size(), 1u); // left for the real collection
}

TEST(SborRezult, SoundFollowsTheTotalAndMessagesFollowNewLetters) {
    Collector c;
    AddAccount(c.state, u"anna", 3);
    std::vector<std::unique_ptr<AListPism>> three;
    three.push_back(Letter(30, u"C", u"third"));
    three.push_back(Letter(10, u"A", u"first"));
    three.push_back(Letter(20, u"B", u"second"));
    Found(c.state, std::move(three));

    Collection out = c.Collect(false, false);
    ASSERT_TRUE(out.collected);
    EXPECT_EQ(out.KolEmVsego, 3);
    EXPECT_EQ(out.rowCount, 3u);
    EXPECT_TRUE(out.playMailSound);
    EXPECT_TRUE(out.flashTaskbar); // the window was on screen
    EXPECT_FALSE(out.hideAlert);
    EXPECT_TRUE(out.blink);
    EXPECT_EQ(out.trayHint, kUnseen + u": 3");
    // Messages in the order the worker found the letters; the list itself sorted by date.
    ASSERT_EQ(out.messages.size(), 3u);
    EXPECT_NE(out.messages[0].text.find(u"third"), std::u16string::npos);
    EXPECT_EQ(out.messages[0].UrlVhod, u"https://mail.example.org/anna");
    EXPECT_TRUE(c.state.ListPismNew.empty());
    EXPECT_EQ(c.state.ListPism.front()->Subject, u"first");
    EXPECT_EQ(c.state.ListPism.back()->Subject, u"third");

    // The same three unseen again: no sound, no message, still blinking with 3.
    out = c.Collect();
    EXPECT_FALSE(out.playMailSound);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_TRUE(out.blink);
    EXPECT_FALSE(out.flashTaskbar); // in the tray now

    // One read elsewhere, then the total rises again by a letter already listed: sound again.
    c.state.ListEm[0]->KolEm = 2;
    EXPECT_FALSE(c.Collect().playMailSound);
    c.state.ListEm[0]->KolEm = 3;
    out = c.Collect();
    EXPECT_TRUE(out.playMailSound);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(c.totals.KolEmPred, 3);
}

TEST(SborRezult, NothingUnseenHidesTheAlertAndStopsTheBlink) {
    struct Row {
        const char* name;
        bool AlertSobAktiv;
        bool blink;
    } rows[] = {{"no reminder", false, false}, {"reminder waits", true, true}};
    for (const Row& row : rows) {
        Collector c;
        AddAccount(c.state, u"anna", 0);
        const Collection out = c.Collect(row.AlertSobAktiv);
        EXPECT_TRUE(out.hideAlert) << row.name;
        EXPECT_FALSE(out.playMailSound) << row.name;
        EXPECT_EQ(out.blink, row.blink) << row.name;
        EXPECT_EQ(out.trayHint, std::nullopt) << row.name;
    }
    // A reminder's hint is not overwritten by the mail count.
    Collector c;
    AddAccount(c.state, u"anna", 4);
    EXPECT_EQ(c.Collect(true).trayHint, std::nullopt);
}

TEST(SborRezult, MessageTexts) {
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
        AddAccount(c.state, u"anna", 1);
        if (row.accounts == 2)
            AddAccount(c.state, u"boris", 0);
        std::vector<std::unique_ptr<AListPism>> one;
        one.push_back(Letter(46371.5, row.sender, u"subject"));
        Found(c.state, std::move(one));
        const Collection out = c.Collect();
        ASSERT_EQ(out.messages.size(), 1u) << row.name;
        const std::u16string& text = out.messages[0].text;
        EXPECT_EQ(text.rfind(u"day 46371.5", 0), 0u) << row.name; // the date text comes first
        for (const auto& piece : row.present)
            EXPECT_NE(text.find(piece), std::u16string::npos) << row.name;
        for (const auto& piece : row.absent)
            EXPECT_EQ(text.find(piece), std::u16string::npos) << row.name;
    }
}

TEST(SborRezult, FreesDeletedAccountsOnceNoCheckRuns) {
    Collector c;
    c.state.RetiredAccounts.push_back(std::make_unique<AListEm>());
    c.state.ProverkaIdet = true;
    c.Collect();
    EXPECT_EQ(c.state.RetiredAccounts.size(), 1u);
    c.state.ProverkaIdet = false;
    c.Collect();
    EXPECT_TRUE(c.state.RetiredAccounts.empty());
}

TEST(BlinkImage, AlternatesIdleWithTheCountOrTheClock) {
    struct Row {
        int shown;
        std::int32_t unseen;
        bool reminder;
        std::optional<int> next;
    } rows[] = {
        {0, 0, false, std::nullopt}, // nothing to show: stop
        {5, 0, false, std::nullopt},
        {0, 3, false, 3},
        {3, 3, false, 0},
        {0, 9, false, 9},
        {0, 10, false, 10},
        {0, 11, false, 10},
        {11, 11, false, 0}, // the yellow check image gives way to idle first
        {0, 0, true, 12},
        {0, 7, true, 12}, // a waiting reminder outranks the count
        {12, 7, true, 0},
        {0, -2, false, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BlinkImage(row.shown, row.unseen, row.reminder), row.next)
            << row.shown << " " << row.unseen << " " << row.reminder;
}

} // namespace
} // namespace qm::core
