/*
 * Decides at start-up whether the program may go on, asks for the start-up password when the rules
 * call for it, and writes the result into the shared state. runStartupGate copies the state into a
 * GateInput, decideStartupGate turns it into a GateDecision, and applyGateDecision writes the
 * decision back. StartupPasswordCheck caches the matcher's answers, so later checks such as
 * mayCheckMail do not run the matcher again. The remaining functions serve the settings dialog:
 * the enabled states of the security controls and the mapping between the password field and the
 * stored form.
 */
#include "startup_gate.h"

#include "text.h"

namespace qm::core {

// The key holds owned copies, so cached entries outlive the caller's views. An empty matcher gives
// false, and that answer is cached too.
bool StartupPasswordCheck::passwordMatches(std::u16string_view stored, std::u16string_view given) {
    const auto key = std::make_pair(std::u16string(stored), std::u16string(given));
    if (const auto known = known_.find(key); known != known_.end())
        return known->second;
    // Nothing ever removes an entry, so the cache grows by one entry per distinct pair.
    const bool matches = matcher_ && matcher_(stored, given);
    known_.emplace(key, matches);
    return matches;
}

// Example: "  secret  " gives "secret"; a 20-character text keeps its first 16.
std::u16string givenPasswordFrom(std::u16string_view typed) {
    std::u16string text = trimmed(typed);
    if (text.size() > kMaxStartupPasswordLength)
        text.resize(kMaxStartupPasswordLength);
    return text;
}

GateDecision decideStartupGate(const GateInput& in, const AskPassword& ask,
                               StartupPasswordCheck& check) {
    GateDecision d;
    d.passwordDay = in.passwordDay;
    const LocalDay today = dayOf(in.now);
    const bool foreign = in.storedComputerId != in.computerId;
    const bool passwordSet = !in.storedStartupPassword.empty();
    // Records that the dialog was shown and what was typed; a null ask counts as empty text.
    const auto askPassword = [&] {
        d.asked = true;
        d.givenStartupPassword = givenPasswordFrom(ask ? ask() : std::u16string());
        return check.passwordMatches(in.storedStartupPassword, d.givenStartupPassword);
    };

    if (!in.securityOff) {
        const bool guarded = foreign || in.startupPasswordRequired;
        // Only a match records today as the password day; on this path nothing asks for a save.
        if (guarded && passwordSet && askPassword())
            d.passwordDay = today;
        // When no password is set, the given text is empty and matches the empty stored form, so
        // the start goes on. A wrong answer ends the program; the cached result means the matcher
        // does not run twice.
        if (guarded && !check.passwordMatches(in.storedStartupPassword, d.givenStartupPassword))
            d.outcome = GateOutcome::EndProgram;
        return d;
    }

    // With security off, only the week rule with a password set can ask for it.
    if (!in.foreignWeekRule || !passwordSet)
        return d;
    // Without a network date the password is asked at every start.
    const bool weekOver =
        !in.passwordDay || in.now > LocalTime{*in.passwordDay + std::chrono::days{7}};
    const bool due = (foreign && weekOver) || in.networkDay != today;
    if (!due)
        return d;
    // A correct password saves only when the password day actually changes.
    if (askPassword()) {
        if (d.passwordDay != today) {
            d.passwordDay = today;
            d.save = true;
        }
        return d;
    }
    // A wrong password wipes the data and still stamps today, so the state file is rewritten.
    d.outcome = GateOutcome::WipeAndEnd;
    d.passwordDay = today;
    d.save = true;
    return d;
}

void applyGateDecision(const GateDecision& decision, SharedState& state) {
    // Written for every outcome, GoOn included.
    state.passwordDay = decision.passwordDay;
    if (decision.outcome == GateOutcome::GoOn)
        return;
    // Both ending outcomes empty the lists in memory.
    state.accounts.clear();
    state.imapDirectory.clear();
    state.events.clear();
    if (decision.outcome == GateOutcome::WipeAndEnd) {
        // Bound to the identifier the file held before, so the next start finds it as it was.
        state.computerId = state.storedComputerId;
        state.options.storedStartupPassword.clear();
        state.options.securityOff = false;
        state.options.foreignWeekRule = true;
    }
}

GateDecision runStartupGate(SharedState& state, LocalTime now, const AskPassword& ask,
                            StartupPasswordCheck& check) {
    GateInput in;
    in.securityOff = state.options.securityOff;
    in.foreignWeekRule = state.options.foreignWeekRule;
    in.startupPasswordRequired = state.options.startupPasswordRequired;
    in.storedStartupPassword = state.options.storedStartupPassword;
    in.storedComputerId = state.storedComputerId;
    in.computerId = state.computerId;
    in.networkDay = state.networkDay;
    in.passwordDay = state.passwordDay;
    in.now = now;
    const GateDecision decision = decideStartupGate(in, ask, check);
    applyGateDecision(decision, state);
    return decision;
}

bool mayCheckMail(const SharedState& state, std::u16string_view givenStartupPassword,
                  StartupPasswordCheck& check) {
    // The same foreign-machine test as the gate; a machine that is not foreign and has no required
    // password skips the check.
    const bool foreign = state.storedComputerId != state.computerId;
    if (!foreign && !state.options.startupPasswordRequired)
        return true;
    return check.passwordMatches(state.options.storedStartupPassword, givenStartupPassword);
}

// Example: security off with the week rule unchecked disables the password field; security on
// disables the week-rule box and enables the required box.
SecurityControls securityControlsEnabled(bool securityOffChecked, bool weekRuleChecked) {
    SecurityControls enabled;
    enabled.foreignWeekRule = securityOffChecked;
    enabled.startupPasswordRequired = !securityOffChecked;
    enabled.storedStartupPassword = !(securityOffChecked && !weekRuleChecked);
    return enabled;
}

SecurityControls onSecurityOffToggled(SharedState& state, bool securityOffChecked,
                                      bool weekRuleChecked) {
    // Toggling either box rebinds the identifier, so this machine no longer counts as foreign.
    state.computerId = state.storedComputerId;
    return securityControlsEnabled(securityOffChecked, weekRuleChecked);
}

bool onWeekRuleToggled(SharedState& state, bool securityOffChecked, bool weekRuleChecked) {
    state.computerId = state.storedComputerId;
    return securityControlsEnabled(securityOffChecked, weekRuleChecked).storedStartupPassword;
}

std::u16string startupPasswordFieldText(const Options& options) {
    return options.storedStartupPassword.empty() ? std::u16string() : kStoredPasswordPlaceholder;
}

StartupPasswordChange takeStartupPasswordField(std::u16string_view fieldText) {
    // The placeholder is compared before trimming: an untouched field keeps the stored form.
    if (fieldText == kStoredPasswordPlaceholder)
        return {StartupPasswordChange::Kind::Keep, {}};
    // Trimmed and cut to 16 like givenPasswordFrom, so a newly set password and later typed text
    // compare alike.
    std::u16string text = trimmed(fieldText);
    if (text.empty())
        return {StartupPasswordChange::Kind::Remove, {}};
    if (text.size() > kMaxStartupPasswordLength)
        text.resize(kMaxStartupPasswordLength);
    return {StartupPasswordChange::Kind::Set, std::move(text)};
}

} // namespace qm::core
