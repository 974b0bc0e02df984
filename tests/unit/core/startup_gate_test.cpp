/*
 * Checks the startup gate: decideStartupGate turns a GateInput and a callback that shows the
 * password dialog into a GateDecision telling whether the dialog was shown, what answer was kept,
 * whether to go on, end, or wipe and end, which PassDay to hold and whether to save.
 * runStartupGate applies such a decision to a SharedState, and mayCheckMail later weighs the
 * answer kept from the start against the password stored now. Both go through one
 * StartupPasswordCheck, which reuses its result for a stored form and answer it has already
 * checked. The security boxes' enabled states and the startup password field are covered too.
 */
#include "notifier/core/startup_gate.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace qm::core {
namespace {

using std::chrono::days;

// A fixed day and noon on it, so no outcome depends on the clock the tests run by.
constexpr LocalDay kToday{std::chrono::year{2024} / 6 / 1};
constexpr LocalTime kNow = LocalTime{kToday} + std::chrono::hours{12};
// Days long before today that a stored PassDay may hold.
constexpr LocalDay kLastYear = kToday - days{444};
constexpr LocalDay kYearsAgo = kToday - days{1444};
constexpr LocalDay kLongAgo = kToday - days{5444};
// The gate treats a stored identifier that differs from this machine's, or an empty one, as a
// foreign start.
constexpr char16_t kThisMachine[] = u"BTHISPCID";
constexpr char16_t kOtherMachine[] = u"BOTHERPCX";

// The clear-text comparer stands in for the hash check; the rules only need "matches or not".
bool clearMatch(std::u16string_view stored, std::u16string_view given) {
    return stored == given;
}

// The defaults describe the plainest start: security on, week rule on, nothing required, no
// password, this machine's identifier, a network day of today, no PassDay and noon; the expected
// result is no dialog, GoOn, no PassDay and no save. Each row overrides only what it is about, and
// an empty answer stands for a dialog closed empty.
struct GateRow {
    const char* name;
    bool securityOff = false;
    bool weekRule = true;
    bool required = false;
    std::u16string password{}; // stored form; empty: none
    std::u16string storedId = kThisMachine;
    // No value stands for a start without a network date.
    OptionalDay netDay = kToday;
    OptionalDay passDay{};
    LocalTime now = kNow;
    std::optional<std::u16string> answer{}; // typed in the dialog; none: it must not be shown
    GateOutcome outcome = GateOutcome::GoOn;
    // The PassDay the decision must hold; when nothing is asked it is the one the row started
    // with.
    OptionalDay newPasswordDay{};
    bool save = false;
};

// With security on, a stored password is asked for only on a foreign start or when it is required;
// a wrong or empty answer ends without a save, and a right one moves PassDay to today, also
// without a save. A trimmed answer and a 20-character answer to a 16-character password both pass.
TEST(RunStartupGate, Rules) {
    const std::u16string pw = u"secret";
    // With security off, asking needs the week rule and a stored password; it comes when there is
    // no network date, when the clock's day differs from it, or on a foreign start more than seven
    // days after PassDay began: 6 days 12 hours or exactly 7 days is too early, 7 days 12 hours is
    // not. A right answer saves unless PassDay is already today; a wrong or empty one wipes, moves
    // PassDay to today and saves.
    const GateRow rows[] = {
        // Security system on.
        {.name = "first start without a state file: foreign, no password, nothing asked",
         .storedId = u""},
        {.name = "empty stored identifier and a password: asked though not required",
         .password = pw,
         .storedId = u"",
         .answer = u"secret",
         .newPasswordDay = kToday},
        {.name = "foreign, correct answer",
         .password = pw,
         .storedId = kOtherMachine,
         .answer = u"secret",
         .newPasswordDay = kToday},
        {.name = "foreign, wrong answer ends",
         .password = pw,
         .storedId = kOtherMachine,
         .answer = u"guess",
         .outcome = GateOutcome::EndProgram},
        {.name = "foreign, dialog closed empty ends",
         .password = pw,
         .storedId = kOtherMachine,
         .answer = u"",
         .outcome = GateOutcome::EndProgram},
        {.name = "this machine, required, answer trimmed",
         .required = true,
         .password = pw,
         .passDay = kYearsAgo,
         .answer = u"  secret\t",
         .newPasswordDay = kToday},
        {.name = "this machine, not required: not asked",
         .password = pw,
         .passDay = kYearsAgo,
         .newPasswordDay = kYearsAgo},
        {.name = "required, no password: not asked", .required = true},
        {.name = "a 16-character password accepts the 20 characters typed",
         .password = u"abcdefghijklmnop",
         .storedId = u"",
         .answer = u"abcdefghijklmnopqrst",
         .newPasswordDay = kToday},
        // Security system off.
        {.name = "off, week rule off: not asked",
         .securityOff = true,
         .weekRule = false,
         .password = pw,
         .storedId = kOtherMachine,
         .netDay = std::nullopt},
        {.name = "off, no password: not asked",
         .securityOff = true,
         .required = true,
         .storedId = kOtherMachine,
         .netDay = std::nullopt},
        {.name = "off, no network: asked, correct moves PassDay and saves",
         .securityOff = true,
         .password = pw,
         .netDay = std::nullopt,
         .passDay = kLastYear,
         .answer = u"secret",
         .newPasswordDay = kToday,
         .save = true},
        {.name = "off, no network, PassDay already today: no save",
         .securityOff = true,
         .password = pw,
         .netDay = std::nullopt,
         .passDay = kToday,
         .answer = u"secret",
         .newPasswordDay = kToday},
        {.name = "off, no network, dialog closed empty: wipe",
         .securityOff = true,
         .password = pw,
         .netDay = std::nullopt,
         .passDay = kLastYear,
         .answer = u"",
         .outcome = GateOutcome::WipeAndEnd,
         .newPasswordDay = kToday,
         .save = true},
        {.name = "off, network, this machine: not asked",
         .securityOff = true,
         .password = pw,
         .passDay = kLastYear,
         .newPasswordDay = kLastYear},
        {.name = "off, this machine, clock not on the network date: asked",
         .securityOff = true,
         .password = pw,
         .netDay = kToday - days{1},
         .passDay = kLastYear,
         .answer = u"secret",
         .newPasswordDay = kToday,
         .save = true},
        {.name = "off, foreign, sixth day after PassDay: not asked",
         .securityOff = true,
         .password = pw,
         .storedId = kOtherMachine,
         .passDay = kToday - days{6},
         .newPasswordDay = kToday - days{6}},
        {.name = "off, foreign, seventh day at midnight: not yet",
         .securityOff = true,
         .password = pw,
         .storedId = kOtherMachine,
         .passDay = kToday - days{7},
         .now = LocalTime{kToday},
         .newPasswordDay = kToday - days{7}},
        {.name = "off, foreign, seventh day after midnight: asked, correct saves",
         .securityOff = true,
         .password = pw,
         .storedId = kOtherMachine,
         .passDay = kToday - days{7},
         .answer = u"secret",
         .newPasswordDay = kToday,
         .save = true},
        {.name = "off, empty stored identifier, past seven days, wrong: wipe",
         .securityOff = true,
         .password = pw,
         .storedId = u"",
         .passDay = kLongAgo,
         .answer = u"guess",
         .outcome = GateOutcome::WipeAndEnd,
         .newPasswordDay = kToday,
         .save = true},
        {.name = "off, foreign within seven days but no network: asked",
         .securityOff = true,
         .password = pw,
         .storedId = kOtherMachine,
         .netDay = std::nullopt,
         .passDay = kToday - days{2},
         .answer = u"secret",
         .newPasswordDay = kToday,
         .save = true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        GateInput in;
        in.securityOff = r.securityOff;
        in.foreignWeekRule = r.weekRule;
        in.startupPasswordRequired = r.required;
        in.storedStartupPassword = r.password;
        in.storedComputerId = r.storedId;
        // This machine's identifier is the same in every row; only the stored one changes, and it
        // decides whether the start is foreign.
        in.computerId = kThisMachine;
        in.networkDay = r.netDay;
        in.passwordDay = r.passDay;
        in.now = r.now;
        bool shown = false;
        StartupPasswordCheck check(clearMatch);
        const GateDecision d = decideStartupGate(
            in,
            [&] {
                shown = true;
                return r.answer.value_or(u"");
            },
            check);
        // The dialog is shown exactly when the row gives an answer, and the decision's asked flag
        // says the same.
        EXPECT_EQ(shown, r.answer.has_value());
        EXPECT_EQ(d.asked, r.answer.has_value());
        // The kept answer is what givenPasswordFrom makes of the typed text, and of an empty text
        // when nothing was asked.
        EXPECT_EQ(d.givenStartupPassword, givenPasswordFrom(r.answer.value_or(u"")));
        EXPECT_EQ(d.outcome, r.outcome);
        EXPECT_EQ(d.passwordDay, r.newPasswordDay);
        EXPECT_EQ(d.save, r.save);
    }
}

// Gives every list entries and one option a value away from its default, so both cleared lists and
// kept options can be seen.
void fill(SharedState& state) {
    state.accounts.push_back(std::make_unique<Account>());
    state.imapDirectory.push_back(std::make_unique<ImapDirectoryEntry>());
    state.events.push_back(std::make_unique<ReminderEvent>());
    state.events.push_back(std::make_unique<ReminderEvent>());
    state.options.checkIntervalSeconds = 120;
}

TEST(RunStartupGate, WipeThenNextStart) {
    SharedState state;
    fill(state);
    state.options.securityOff = true;
    state.options.foreignWeekRule = true;
    state.options.startupPasswordRequired = true;
    state.options.storedStartupPassword = u"secret";
    state.storedComputerId = kOtherMachine;
    state.computerId = kThisMachine;
    state.networkDay.reset();
    state.passwordDay = kLastYear;
    StartupPasswordCheck check(clearMatch);

    const GateDecision wipe = runStartupGate(
        state, kNow, [] { return u""; }, check);
    // Security off, no network date and a dialog closed empty lead to a wipe that is to be saved.
    EXPECT_EQ(wipe.outcome, GateOutcome::WipeAndEnd);
    EXPECT_TRUE(wipe.save);
    // What the save writes: options, no accounts, directory, events or password, and the
    // identifier the file held before.
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_TRUE(state.imapDirectory.empty());
    EXPECT_TRUE(state.events.empty());
    EXPECT_EQ(state.computerId, kOtherMachine);
    EXPECT_EQ(state.options.storedStartupPassword, u"");
    EXPECT_EQ(state.passwordDay, kToday);
    // The wipe turns security back on, while the week rule, the required flag and the check
    // interval keep their values.
    EXPECT_FALSE(state.options.securityOff);
    EXPECT_TRUE(state.options.foreignWeekRule);
    EXPECT_TRUE(state.options.startupPasswordRequired);
    EXPECT_EQ(state.options.checkIntervalSeconds, 120);

    // Next start on the same machine: the file's identifier is stored, this machine's is fresh.
    state.storedComputerId = state.computerId;
    state.computerId = kThisMachine;
    bool asked = false;
    // The next start is foreign, but with security back on and no password left the gate asks
    // nothing, a day later or not; mayCheckMail then accepts the empty answer because no password
    // is stored.
    const GateDecision next = runStartupGate(
        state, kNow + days{1},
        [&] {
            asked = true;
            return u"";
        },
        check);
    EXPECT_FALSE(asked);
    EXPECT_EQ(next.outcome, GateOutcome::GoOn);
    EXPECT_FALSE(next.save);
    EXPECT_TRUE(mayCheckMail(state, next.givenStartupPassword, check));
}

// Security on, a foreign start and a wrong answer: the gate ends without a save, so only the lists
// in memory are cleared, while the password, computerId, PassDay and the security switch stay as
// they were.
TEST(RunStartupGate, EndingWithoutWipeChangesOnlyTheListsInMemory) {
    SharedState state;
    fill(state);
    state.options.storedStartupPassword = u"secret";
    state.storedComputerId = kOtherMachine;
    state.computerId = kThisMachine;
    state.passwordDay = kLastYear;
    StartupPasswordCheck check(clearMatch);

    const GateDecision d = runStartupGate(
        state, kNow, [] { return u"wrong"; }, check);
    EXPECT_EQ(d.outcome, GateOutcome::EndProgram);
    EXPECT_FALSE(d.save);
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_TRUE(state.imapDirectory.empty());
    EXPECT_TRUE(state.events.empty());
    EXPECT_EQ(state.options.storedStartupPassword, u"secret");
    EXPECT_EQ(state.computerId, kThisMachine);
    EXPECT_EQ(state.passwordDay, kLastYear);
    EXPECT_FALSE(state.options.securityOff);
}

// Security off and a network date of today, but a foreign start ten days after PassDay: past the
// seven days, so the dialog comes; the right answer saves with PassDay moved to today, and the
// lists are kept.
TEST(RunStartupGate, AcceptedAfterTheSeventhDaySavesThisMachinesIdentifier) {
    SharedState state;
    fill(state);
    state.options.securityOff = true;
    state.options.storedStartupPassword = u"secret";
    state.storedComputerId = kOtherMachine;
    state.computerId = kThisMachine;
    state.networkDay = kToday;
    state.passwordDay = kToday - days{10};
    StartupPasswordCheck check(clearMatch);

    const GateDecision d = runStartupGate(
        state, kNow, [] { return u"secret"; }, check);
    EXPECT_EQ(d.outcome, GateOutcome::GoOn);
    EXPECT_TRUE(d.save);
    EXPECT_EQ(state.passwordDay, kToday);
    EXPECT_EQ(state.computerId, kThisMachine); // the save binds the file to this machine
    EXPECT_EQ(state.events.size(), 2u);
}

// An answer is needed only on a foreign start or when the password is required, and then only
// while a password is stored; a password changed after the start refuses the earlier answer.
TEST(MayCheckMail, ForeignOrRequiredNeedsAMatchingAnswer) {
    struct Row {
        const char* name;
        bool foreign, required;
        std::u16string password, givenPassword;
        bool accepted;
    } rows[] = {
        {"this machine, not required", false, false, u"secret", u"", true},
        {"foreign, answer given", true, false, u"secret", u"secret", true},
        {"foreign, no answer", true, false, u"secret", u"", false},
        {"required, no answer", false, true, u"secret", u"", false},
        {"required, no password", false, true, u"", u"", true},
        {"password changed after the start", false, true, u"new", u"old", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SharedState state;
        state.storedComputerId = r.foreign ? kOtherMachine : kThisMachine;
        state.computerId = kThisMachine;
        state.options.startupPasswordRequired = r.required;
        state.options.storedStartupPassword = r.password;
        StartupPasswordCheck check(clearMatch);
        EXPECT_EQ(mayCheckMail(state, r.givenPassword, check), r.accepted);
    }
}

// The checker records each call: the gate and three later checks of the same stored form and
// answer make a single call, and after the stored form changes three checks make one more, so each
// pair appears once.
TEST(MayCheckMail, SlowCheckRunsOncePerStoredFormAndAnswer) {
    std::multiset<std::pair<std::u16string, std::u16string>> calls;
    StartupPasswordCheck check([&](std::u16string_view stored, std::u16string_view given) {
        calls.emplace(stored, given);
        return stored == given;
    });
    SharedState state;
    state.options.startupPasswordRequired = true;
    state.options.storedStartupPassword = u"secret";
    state.storedComputerId = state.computerId = kThisMachine;

    const GateDecision d = runStartupGate(
        state, kNow, [] { return u"secret"; }, check);
    ASSERT_EQ(d.outcome, GateOutcome::GoOn);
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_TRUE(mayCheckMail(state, d.givenStartupPassword, check));
    state.options.storedStartupPassword = u"changed"; // applied after the start
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_FALSE(mayCheckMail(state, d.givenStartupPassword, check));

    const std::multiset<std::pair<std::u16string, std::u16string>> expected = {
        {u"secret", u"secret"}, {u"changed", u"secret"}};
    EXPECT_EQ(calls, expected);
}

// The rows show the week rule box enabled only with security off, the required box only with it
// on, and the password field enabled unless security is off with the week rule off, which is also
// what onWeekRuleToggled returns. After either toggle computerId is empty here, the same as the
// stored identifier.
TEST(SecurityBoxes, EnabledStatesAndBinding) {
    struct Row {
        bool securityOff, weekRule;
        SecurityControls enabled;
    } rows[] = {
        {false, false, {false, true, true}},
        {false, true, {false, true, true}},
        {true, false, {true, false, false}},
        {true, true, {true, false, true}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.securityOff) + std::to_string(r.weekRule));
        SharedState state;
        state.storedComputerId = u"";
        state.computerId = kThisMachine;
        const SecurityControls enabled = onSecurityOffToggled(state, r.securityOff, r.weekRule);
        EXPECT_EQ(enabled.foreignWeekRule, r.enabled.foreignWeekRule);
        EXPECT_EQ(enabled.startupPasswordRequired, r.enabled.startupPasswordRequired);
        EXPECT_EQ(enabled.storedStartupPassword, r.enabled.storedStartupPassword);
        EXPECT_EQ(state.computerId, u"");

        state.computerId = kThisMachine;
        EXPECT_EQ(onWeekRuleToggled(state, r.securityOff, r.weekRule),
                  r.enabled.storedStartupPassword);
        EXPECT_EQ(state.computerId, u"");
    }
}

// A stored password is never shown; the field holds kStoredPasswordPlaceholder instead. Taken
// back, the untouched placeholder keeps the password, an empty or blank field removes it, and
// other text is trimmed and cut to its first 16 characters to be set.
TEST(PassZapuskField, ShownAndTaken) {
    Options options;
    EXPECT_EQ(startupPasswordFieldText(options), u"");
    options.storedStartupPassword = u"\x01salt$digest";
    EXPECT_EQ(startupPasswordFieldText(options), kStoredPasswordPlaceholder);

    using Kind = StartupPasswordChange::Kind;
    struct Row {
        const char* name;
        std::u16string field;
        Kind kind;
        std::u16string password;
    } rows[] = {
        {"placeholder unchanged keeps", kStoredPasswordPlaceholder, Kind::Keep, u""},
        {"empty removes", u"", Kind::Remove, u""},
        {"blank removes", u" \t ", Kind::Remove, u""},
        {"new text trimmed", u"  new pass  ", Kind::Set, u"new pass"},
        {"twenty characters cut to sixteen", u"abcdefghijklmnopqrst", Kind::Set,
         u"abcdefghijklmnop"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const StartupPasswordChange change = takeStartupPasswordField(r.field);
        EXPECT_EQ(change.kind, r.kind);
        EXPECT_EQ(change.password, r.password);
    }
}

// A 20-character entry is stored as its first 16, and typing all 20 at the start still passes,
// since the answer is cut the same way before the match.
TEST(PassZapuskField, TwentyCharacterPasswordTypedWholeAtStart) {
    SharedState state;
    state.options.startupPasswordRequired = true;
    state.options.storedStartupPassword =
        takeStartupPasswordField(u"abcdefghijklmnopqrst").password;
    state.storedComputerId = state.computerId = kThisMachine;
    StartupPasswordCheck check(clearMatch);
    const GateDecision d = runStartupGate(
        state, kNow, [] { return u"abcdefghijklmnopqrst"; }, check);
    EXPECT_EQ(d.outcome, GateOutcome::GoOn);
    EXPECT_TRUE(mayCheckMail(state, d.givenStartupPassword, check));
}

} // namespace
} // namespace qm::core
