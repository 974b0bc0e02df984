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

// Shown (masked) in Edit_PassZapusk while a start-up password is stored: invisible separators,
// which no keyboard types, so a password typed by the user is never taken for it.
inline constexpr char16_t kPassZapuskPlaceholder[] =
    u"\u2063\u2063\u2063\u2063\u2063\u2063\u2063\u2063";

// Whether a given text matches the stored form of the start-up password (a salted hash, or a
// clear value from an older file); an empty stored form matches only the empty text.
using PasswordMatcher = std::function<bool(std::u16string_view stored, std::u16string_view given)>;

// Shows the password dialog (after ZvukKlik, with its field cleared) and returns the typed text,
// however the dialog was closed.
using AskPassword = std::function<std::u16string()>;

// Remembers the matcher's answers, so the slow hash check runs once per distinct pair of stored
// form and given text, not at every mail check. Used on the window's thread only.
class StartupPasswordCheck {
public:
    explicit StartupPasswordCheck(PasswordMatcher matcher) : matcher_(std::move(matcher)) {}
    bool Matches(std::u16string_view stored, std::u16string_view given);

private:
    PasswordMatcher matcher_;
    std::map<std::pair<std::u16string, std::u16string>, bool, std::less<>> known_;
};

// The dialog's text as VvedParol: trimmed and cut to 16 characters.
std::u16string VvedParolFrom(std::u16string_view typed);

// What the start-up gate decides from.
struct GateInput {
    bool Check_OtklSystBezop = false;    // security system off
    bool Check_VklSystBezop = true;      // week rule on
    bool Check_ZapuskPass = false;       // start-up password required
    std::u16string_view StartupPassword; // its stored form; empty when none is set
    std::u16string_view StoredComputerId;
    std::u16string_view ComputerId;
    std::int32_t NetDay = 0;
    std::int32_t PassDay = 0;
    DateTime Now = 0; // local
};

enum class GateOutcome {
    GoOn,
    EndProgram, // the lists are emptied in memory; nothing is saved
    WipeAndEnd, // accounts, directory, events and password are wiped and the state saved
};

struct GateDecision {
    GateOutcome Outcome = GateOutcome::GoOn;
    bool Asked = false;
    std::u16string VvedParol; // empty when the dialog was not shown
    std::int32_t PassDay = 0; // the value from now on
    bool Save = false;        // write the state file (a failed save changes nothing here)
};

// The rules of ProverkaZapuska over plain values.
GateDecision DecideStartupGate(const GateInput& in, const AskPassword& ask,
                               StartupPasswordCheck& check);

// Makes the decision's changes in the shared state: PassDay; for EndProgram the emptied
// accounts, directory and events; for WipeAndEnd also ComputerId := StoredComputerId, no
// password, security system on and the week rule on.
void ApplyGateDecision(const GateDecision& decision, SharedState& state);

// The gate at the first paint, before the controls are filled: decides from the state, applies
// the changes and returns the decision. The caller keeps VvedParol, saves the state when Save is
// set (ignoring a failure), and for any outcome but GoOn disables both apply buttons and ends
// the program through the normal exit.
GateDecision ProverkaZapuska(SharedState& state, DateTime now, const AskPassword& ask,
                             StartupPasswordCheck& check);

// Whether mail checks may start: false when (the machine is foreign or the password is
// required) and VvedParol does not match the stored password.
bool ParolPrinyat(const SharedState& state, std::u16string_view VvedParol,
                  StartupPasswordCheck& check);

// Enabled states of the controls that depend on the two security boxes.
struct SecurityControls {
    bool Check_VklSystBezop = false;
    bool Check_ZapuskPass = false;
    bool Edit_PassZapusk = false;
};
SecurityControls SecurityControlsEnabled(bool otklSystBezopChecked, bool vklSystBezopChecked);

// The click routines of the two boxes (also run when code sets them): bind the state to the
// stored identifier and give the enabled states. Check_VklSystBezopClick touches only the
// password field's.
SecurityControls Check_OtklSystBezopClick(SharedState& state, bool otklSystBezopChecked,
                                          bool vklSystBezopChecked);
bool Check_VklSystBezopClick(SharedState& state, bool otklSystBezopChecked,
                             bool vklSystBezopChecked);

// The text ZapolnOkno puts into Edit_PassZapusk: the placeholder when a password is stored.
std::u16string PassZapuskFieldText(const Options& options);

// What the apply button does with Edit_PassZapusk.
struct PassZapuskChange {
    enum class Kind { Keep, Remove, Set };
    Kind kind = Kind::Keep;
    std::u16string password; // for Set: trimmed, cut to 16, in the clear; the caller hashes it
};
PassZapuskChange TakePassZapuskField(std::u16string_view fieldText);

} // namespace qm::core
