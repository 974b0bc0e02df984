#pragma once

#include "options.h"
#include "records.h"
#include "shared_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace qm::core {

inline constexpr std::size_t kMaxStartupPasswordLength = 16;

// Shown (masked) in storedStartupPassword while a start-up password is stored: invisible
// separators, which no keyboard types, so a password typed by the user is never taken for it.
inline constexpr char16_t kStoredPasswordPlaceholder[] =
    u"\u2063\u2063\u2063\u2063\u2063\u2063\u2063\u2063";

// Whether a given text matches the stored form of the start-up password (a salted hash, or a
// clear value from an older file); an empty stored form matches only the empty text.
using PasswordMatcher = std::function<bool(std::u16string_view stored, std::u16string_view given)>;

// Shows the password dialog (after playClickSound, with its field cleared) and returns the typed
// text, however the dialog was closed.
using AskPassword = std::function<std::u16string()>;

// Remembers the matcher's answers, so the slow hash check runs once per distinct pair of stored
// form and given text, not at every mail check. Used on the window's thread only.
class StartupPasswordCheck {
public:
    explicit StartupPasswordCheck(PasswordMatcher matcher) : matcher_(std::move(matcher)) {}
    bool passwordMatches(std::u16string_view stored, std::u16string_view given);

private:
    PasswordMatcher matcher_;
    std::map<std::pair<std::u16string, std::u16string>, bool, std::less<>> known_;
};

// The dialog's text as givenStartupPassword_: trimmed and cut to 16 characters.
std::u16string givenPasswordFrom(std::u16string_view typed);

// What the start-up gate decides from.
struct GateInput {
    bool securityOff = false;                  // security system off
    bool foreignWeekRule = true;               // week rule on
    bool startupPasswordRequired = false;      // start-up password required
    std::u16string_view storedStartupPassword; // its stored form; empty when none is set
    std::u16string_view storedComputerId;
    std::u16string_view computerId;
    OptionalDay networkDay{};
    OptionalDay passwordDay{};
    LocalTime now{};
};

enum class GateOutcome {
    GoOn,
    EndProgram, // the lists are emptied in memory; nothing is saved
    WipeAndEnd, // accounts, directory, events and password are wiped and the state saved
};

struct GateDecision {
    GateOutcome outcome = GateOutcome::GoOn;
    bool asked = false;
    std::u16string givenStartupPassword; // empty when the dialog was not shown
    OptionalDay passwordDay{};           // the value from now on
    bool save = false; // write the state file (a failed save changes nothing here)
};

// The rules of runStartupGate over plain values.
GateDecision decideStartupGate(const GateInput& in, const AskPassword& ask,
                               StartupPasswordCheck& check);

// Makes the decision's changes in the shared state: passwordDay; for EndProgram the emptied
// accounts, directory and events; for WipeAndEnd also ComputerId := StoredComputerId, no
// password, security system on and the week rule on.
void applyGateDecision(const GateDecision& decision, SharedState& state);

// The gate at the first paint, before the controls are filled: decides from the state, applies
// the changes and returns the decision. The caller keeps givenStartupPassword_, saves the state
// when Save is set (ignoring a failure), and for any outcome but GoOn disables both apply buttons
// and ends the program through the normal exit.
GateDecision runStartupGate(SharedState& state, LocalTime now, const AskPassword& ask,
                            StartupPasswordCheck& check);

// Whether mail checks may start: false when (the machine is foreign or the password is
// required) and givenStartupPassword_ does not match the stored password.
bool mayCheckMail(const SharedState& state, std::u16string_view givenStartupPassword,
                  StartupPasswordCheck& check);

// Enabled states of the controls that depend on the two security boxes.
struct SecurityControls {
    bool foreignWeekRule = false;
    bool startupPasswordRequired = false;
    bool storedStartupPassword = false;
};
SecurityControls securityControlsEnabled(bool securityOffChecked, bool weekRuleChecked);

// The click routines of the two boxes (also run when code sets them): bind the state to the
// stored identifier and give the enabled states. onWeekRuleToggled touches only the
// password field's.
SecurityControls onSecurityOffToggled(SharedState& state, bool securityOffChecked,
                                      bool weekRuleChecked);
bool onWeekRuleToggled(SharedState& state, bool securityOffChecked, bool weekRuleChecked);

// The text fillControls puts into storedStartupPassword: the placeholder when a password is stored.
std::u16string startupPasswordFieldText(const Options& options);

// What the apply button does with storedStartupPassword.
struct StartupPasswordChange {
    enum class Kind { Keep, Remove, Set };
    Kind kind = Kind::Keep;
    std::u16string password; // for Set: trimmed, cut to 16, in the clear; the caller hashes it
};
StartupPasswordChange takeStartupPasswordField(std::u16string_view fieldText);

} // namespace qm::core
