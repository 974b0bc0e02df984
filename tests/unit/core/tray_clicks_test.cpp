/*
 * Drives TrayClicks through scripted timelines of tray activations and timer ticks, and checks
 * what each step asks for. A second click within kInterval of a pending one restores at once. A
 * lone click waits until a tick or a later activation reaches its due time, then asks for
 * openNewest. dueAt reports when a timer is wanted, and dbusTrayActivation picks the activation
 * kind from the tray host's name.
 */
#include "notifier/core/tray_clicks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qm::core {
namespace {

// Interval in the same units as the step times: a gap under 400 makes a double click, and a gap of
// exactly 400 makes two single clicks.
constexpr std::int64_t kInterval = 400;

// What the tray reported, or the window's timer looking at the clock.
enum class Event { Click, DoubleClick, Tick };

struct Step {
    std::int64_t at;
    Event event;
};

// What each step did, one word per step: "-" nothing, "O" open the web mail, "R" restore.
std::string said(const std::vector<Step>& steps) {
    // Each script gets a fresh TrayClicks, so no pending click carries over from one row to the
    // next.
    TrayClicks clicks;
    std::string said;
    for (const Step& step : steps) {
        // Ticks go to elapsed, and both click kinds go to activated with the fixed interval; both
        // calls return a TrayClickAction.
        const TrayClickAction action =
            step.event == Event::Tick
                ? clicks.elapsed(step.at)
                : clicks.activated(step.event == Event::Click ? TrayActivation::Click
                                                              : TrayActivation::DoubleClick,
                                   step.at, kInterval);
        // A step that asks for both gives "OR", and an empty word is shown as "-", so every step
        // keeps its place in the string.
        std::string word = std::string(action.openNewest ? "O" : "") + (action.restore ? "R" : "");
        said += (said.empty() ? "" : " ") + (word.empty() ? std::string("-") : word);
    }
    return said;
}

TEST(TrayClicks, SingleAndDoubleClicks) {
    constexpr Event C = Event::Click;
    constexpr Event D = Event::DoubleClick;
    constexpr Event T = Event::Tick;
    struct Row {
        const char* name;
        std::vector<Step> steps;
        // Worked example, "a late timer still counts the first click once": the click at 500 is
        // past 0 + 400, so it reports the first click's "O" and starts its own wait. The tick at
        // 900 then ends that wait with a second "O". In the three-activation row, the click at 300
        // after the double click gives nothing.
        const char* said;
    } rows[] = {
        {"two activations within the interval", {{0, C}, {250, C}, {1000, T}}, "- R -"},
        {"one activation, then nothing", {{0, C}, {399, T}, {400, T}, {2000, T}}, "- - O -"},
        {"an XEmbed double click", {{0, C}, {180, D}, {1000, T}}, "- R -"},
        {"three activations for one double click",
         {{0, C}, {150, C}, {300, C}, {1000, T}},
         "- R - -"},
        {"two clicks farther apart", {{0, C}, {400, T}, {900, C}, {1300, T}}, "- O - O"},
        {"exactly the interval apart is two clicks", {{0, C}, {400, C}, {800, T}}, "- O O"},
        {"a late timer still counts the first click once", {{0, C}, {500, C}, {900, T}}, "- O O"},
        {"two double clicks in a row",
         {{0, C}, {100, C}, {1000, C}, {1100, C}, {2000, T}},
         "- R - R -"},
        {"a double click reported alone", {{0, D}, {1000, T}}, "R -"},
        {"a click after a double click's interval",
         {{0, C}, {100, C}, {600, C}, {1000, T}},
         "- R - O"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(said(row.steps), row.said) << row.name;
}

TEST(TrayClicks, TheTimerIsAskedForOnlyWhileAClickWaits) {
    TrayClicks clicks;
    // Nothing is pending yet, so no due time is reported.
    EXPECT_FALSE(clicks.dueAt());
    clicks.activated(TrayActivation::Click, 1000, kInterval);
    EXPECT_EQ(clicks.dueAt(), 1000 + kInterval);
    clicks.activated(TrayActivation::Click, 1100, kInterval);
    // The second click falls within the interval of the first, so it settles the pair and clears
    // the due time.
    EXPECT_FALSE(clicks.dueAt()) << "a double click leaves nothing to open later";
    clicks.activated(TrayActivation::Click, 3000, kInterval);
    // A tick at exactly 3000 + kInterval is due, so the pending click is spent and dueAt becomes
    // empty again.
    clicks.elapsed(3000 + kInterval);
    EXPECT_FALSE(clicks.dueAt());
}

TEST(TrayClicks, GnomeShellsActivationIsADoubleClick) {
    struct Row {
        std::string_view host;
        TrayActivation kind;
    };
    const Row rows[] = {
        {"gnome-shell", TrayActivation::DoubleClick},
        {"plasmashell", TrayActivation::Click},
        {"kded5", TrayActivation::Click},
        {"xfce4-panel", TrayActivation::Click},
        {"swaybar", TrayActivation::Click},
        {"", TrayActivation::Click},
        {"gnome-shell-cal", TrayActivation::Click},
    };
    // Only the exact name gnome-shell maps to DoubleClick; an empty name, or one that merely
    // starts with gnome-shell, gives Click.
    for (const Row& row : rows)
        EXPECT_EQ(dbusTrayActivation(row.host), row.kind) << row.host;
    // One activation from GNOME restores at once and opens nothing later.
    TrayClicks clicks;
    // Treated as a double click, a single GNOME activation restores on the spot and leaves no due
    // time behind.
    EXPECT_TRUE(clicks.activated(dbusTrayActivation("gnome-shell"), 0, kInterval).restore);
    EXPECT_FALSE(clicks.dueAt());
}

} // namespace
} // namespace qm::core
