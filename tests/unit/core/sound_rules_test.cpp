/*
 * Checks the pure sound rules: the tick limit that follows the check interval, the per-tick step
 * that decides whether the mail or reminder sound comes again, how plays and acknowledgements
 * reset the counters, which sound a setting picks, how a setting becomes a path, and which dialog
 * controls stay enabled. The ticks helper calls soundRepeatStep once per tick on one
 * SoundCounters, so the counters carry the state from call to call.
 */
#include "notifier/core/sound_rules.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace qm::core {
namespace {

// The limit is the interval divided by 0.65 with the fraction dropped: 60 / 0.65 = 92.3 gives 92,
// 300 / 0.65 = 461.5 gives 461, and 1 / 0.65 = 1.5 gives 1.
TEST(MailRepeatTickLimit, IntervalOverPointSixFive) {
    struct Row {
        std::int32_t seconds;
        std::int32_t limit;
    } rows[] = {{60, 92}, {13, 20}, {26, 40}, {1, 1}, {0, 0}, {300, 461}, {86400, 132923}};
    for (const Row& row : rows)
        EXPECT_EQ(mailRepeatTickLimit(row.seconds), row.limit) << row.seconds;
}

// The ticks (counted from 1 after the notification) at which a sound comes again.
using Plays = std::vector<std::pair<int, RepeatSound>>;

// Counters are taken by reference, so a later call goes on from where this one stopped; only ticks
// whose step gave a sound are listed.
Plays ticks(const Options& options, bool reminderPending, SoundCounters& counters, int ticks) {
    Plays plays;
    for (int tick = 1; tick <= ticks; ++tick)
        if (const RepeatSound sound = soundRepeatStep(options, reminderPending, counters);
            sound != RepeatSound::None)
            plays.emplace_back(tick, sound);
    return plays;
}

// A repeat sounds on the step that takes the first counter past the limit, so the default limit of
// 92 puts mail repeats at 93, 186 and so on. A pending reminder repeats at 85-tick gaps and holds
// back mail repeats while it is pending, even after its own repeats are spent, unless reminder
// repeats are off.
TEST(SoundRepeatStep, Schedules) {
    constexpr auto M = RepeatSound::Mail;
    constexpr auto R = RepeatSound::Reminder;
    Options defaults;
    Options mailOff = defaults;
    mailOff.repeatMailSound = false;
    Options reminderOff = defaults;
    reminderOff.repeatReminderSound = false;
    Options bothOff = mailOff;
    bothOff.repeatReminderSound = false;
    // Interval 13 gives a limit of 20, so the two repeats fall on ticks 21 and 42 and nothing
    // follows within 100.
    Options twoRepeatsShortInterval = defaults;
    twoRepeatsShortInterval.checkIntervalSeconds = 13;
    twoRepeatsShortInterval.mailSoundRepeats = 2;

    struct Row {
        const char* name;
        Options options;
        bool reminderPending;
        int ticks;
        Plays plays;
    } rows[] = {
        {"new mail, defaults: five more after 93 ticks each",
         defaults,
         false,
         600,
         {{93, M}, {186, M}, {279, M}, {372, M}, {465, M}}},
        {"reminder, defaults: three more after 85 ticks each",
         defaults,
         true,
         400,
         {{85, R}, {170, R}, {255, R}}},
        {"the limit follows the interval", twoRepeatsShortInterval, false, 100, {{21, M}, {42, M}}},
        {"mail repeats off", mailOff, false, 400, {}},
        {"reminder repeats without mail repeats",
         mailOff,
         true,
         400,
         {{85, R}, {170, R}, {255, R}}},
        {"mail waits even once the reminder repeats are spent",
         defaults,
         true,
         800,
         {{85, R}, {170, R}, {255, R}}},
        {"reminder repeats off: mail repeats go on", reminderOff, true, 200, {{93, M}, {186, M}}},
        {"both off", bothOff, true, 400, {}},
    };
    for (const Row& row : rows) {
        // Fresh counters per row, so repeats spent in one row do not silence the next.
        SoundCounters counters;
        EXPECT_EQ(ticks(row.options, row.reminderPending, counters, row.ticks), row.plays)
            << row.name;
    }
}

TEST(SoundRepeatStep, CountersAndTheirResets) {
    Options options;
    SoundCounters counters{50, 2, 1};
    Options bothOff;
    bothOff.repeatMailSound = false;
    bothOff.repeatReminderSound = false;
    // With both repeats off the step gives None yet still sets the first counter back to 0,
    // leaving both repeat counts.
    EXPECT_EQ(soundRepeatStep(bothOff, false, counters), RepeatSound::None);
    EXPECT_EQ(counters, (SoundCounters{0, 2, 1}));

    // A first counter of 92 steps to 93, past the default limit: the mail sound plays, that
    // counter returns to 0 and the mail repeat count goes from 2 to 3.
    counters = {92, 2, 1};
    EXPECT_EQ(soundRepeatStep(options, false, counters), RepeatSound::Mail);
    EXPECT_EQ(counters, (SoundCounters{0, 3, 1}));

    // A new rise of the total starts over, whatever was played before.
    counters = {40, 5, 3};
    // A mail play clears the first counter and the mail repeat count but keeps the reminder count;
    // a reminder play then clears that one.
    mailSoundPlayed(counters);
    EXPECT_EQ(counters, (SoundCounters{0, 0, 3}));
    reminderSoundPlayed(counters);
    EXPECT_EQ(counters, (SoundCounters{0, 0, 0}));
}

TEST(SoundRepeatStep, AcknowledgingEndsRepeats) {
    Options options;
    options.mailSoundRepeats = 7;
    options.reminderSoundRepeats = 4;

    SoundCounters counters;
    // Acknowledging sets the mail repeat count one past mailSoundRepeats, 7 + 1 = 8, so no mail
    // repeat can follow, and leaves the reminder count alone.
    acknowledgeMail(options, counters);
    EXPECT_EQ(counters.mailRepeatsDone, 8);
    EXPECT_EQ(counters.reminderRepeatsDone, 0);
    EXPECT_EQ(ticks(options, false, counters, 1000), Plays{});
    // A reminder that fires after a click on a letter still repeats.
    reminderSoundPlayed(counters);
    EXPECT_EQ(ticks(options, true, counters, 85), (Plays{{85, RepeatSound::Reminder}}));
    EXPECT_EQ(counters.mailRepeatsDone, 8);

    counters = {};
    // Both counts end one past their limits, 7 + 1 and 4 + 1, so neither sound repeats, pending
    // reminder or not.
    acknowledgeAll(options, counters);
    EXPECT_EQ(counters, (SoundCounters{0, 8, 5}));
    EXPECT_EQ(ticks(options, true, counters, 1000), Plays{});
    EXPECT_EQ(ticks(options, false, counters, 1000), Plays{});
}

TEST(SoundChoice, FromTheOptions) {
    Options options;
    options.reminderStandardSound = true;
    options.mailSoundFile = u"/snd/mail.wav";
    EXPECT_FALSE(mailSound(options).standard);
    EXPECT_EQ(mailSound(options).file, u"/snd/mail.wav");
    EXPECT_TRUE(reminderSound(options).standard);
    EXPECT_EQ(reminderSound(options).file, u"budilnik.wav");
}

// Blank settings give an empty path; a bare name is joined to the folder without doubling a
// trailing slash, while an absolute path or one with a folder part is kept as it stands.
TEST(SoundFilePath, BareNamesMeanTheProgramFolder) {
    struct Row {
        std::u16string_view setting;
        std::u16string_view folder;
        std::u16string_view path;
    } rows[] = {
        {u"", u"/opt/qm", u""},
        {u" \t ", u"/opt/qm", u""},
        {u"prishol_mail.wav", u"/opt/qm", u"/opt/qm/prishol_mail.wav"},
        {u"prishol_mail.wav", u"/opt/qm/", u"/opt/qm/prishol_mail.wav"},
        {u" a.wav ", u"/opt/qm", u"/opt/qm/ a.wav "}, // untrimmed, as the user gave it
        {u"/home/u/Звуки/a.wav", u"/opt/qm", u"/home/u/Звуки/a.wav"},
        {u"sub/a.wav", u"/opt/qm", u"sub/a.wav"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(soundFilePath(row.setting, row.folder), row.path);
}

// The first flag turns off the first two controls and the second flag the last two; with neither
// set all four stay enabled.
TEST(SoundControls, FileFieldsFollowTheStandardSoundBoxes) {
    EXPECT_EQ(soundControls(false, false), (SoundControlsEnabled{true, true, true, true}));
    EXPECT_EQ(soundControls(true, false), (SoundControlsEnabled{false, false, true, true}));
    EXPECT_EQ(soundControls(false, true), (SoundControlsEnabled{true, true, false, false}));
    EXPECT_EQ(soundControls(true, true), (SoundControlsEnabled{false, false, false, false}));
}

} // namespace
} // namespace qm::core
