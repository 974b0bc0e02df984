#include "startup_gate.h"

#include "text.h"

namespace qm::core {

bool StartupPasswordCheck::Matches(std::u16string_view stored, std::u16string_view given) {
    const auto key = std::make_pair(std::u16string(stored), std::u16string(given));
    if (const auto known = known_.find(key); known != known_.end())
        return known->second;
    const bool matches = matcher_ && matcher_(stored, given);
    known_.emplace(key, matches);
    return matches;
}

std::u16string VvedParolFrom(std::u16string_view typed) {
    std::u16string text = Trimmed(typed);
    if (text.size() > kMaxStartupPasswordLength)
        text.resize(kMaxStartupPasswordLength);
    return text;
}

GateDecision DecideStartupGate(const GateInput& in, const AskPassword& ask,
                               StartupPasswordCheck& check) {
    GateDecision d;
    d.PassDay = in.PassDay;
    const auto today = static_cast<std::int32_t>(in.Now);
    const bool foreign = in.StoredComputerId != in.ComputerId;
    const bool passwordSet = !in.StartupPassword.empty();
    const auto askPassword = [&] {
        d.Asked = true;
        d.VvedParol = VvedParolFrom(ask ? ask() : std::u16string());
        return check.Matches(in.StartupPassword, d.VvedParol);
    };

    if (!in.Check_OtklSystBezop) {
        const bool guarded = foreign || in.Check_ZapuskPass;
        if (guarded && passwordSet && askPassword())
            d.PassDay = today;
        if (guarded && !check.Matches(in.StartupPassword, d.VvedParol))
            d.Outcome = GateOutcome::EndProgram;
        return d;
    }

    if (!in.Check_VklSystBezop || !passwordSet)
        return d;
    // Without a network date NetDay is 0, so the password is asked at every start.
    const bool due = (foreign && in.Now > in.PassDay + 7.0) || today != in.NetDay;
    if (!due)
        return d;
    if (askPassword()) {
        if (d.PassDay != today) {
            d.PassDay = today;
            d.Save = true;
        }
        return d;
    }
    d.Outcome = GateOutcome::WipeAndEnd;
    d.PassDay = today;
    d.Save = true;
    return d;
}

void ApplyGateDecision(const GateDecision& decision, SharedState& state) {
    state.PassDay = decision.PassDay;
    if (decision.Outcome == GateOutcome::GoOn)
        return;
    state.ListEm.clear();
    state.ListImap.clear();
    state.ListSob.clear();
    if (decision.Outcome == GateOutcome::WipeAndEnd) {
        // Bound to the identifier the file held before, so the next start finds it as it was.
        state.ComputerId = state.StoredComputerId;
        state.options.Edit_PassZapusk.clear();
        state.options.Check_OtklSystBezop = false;
        state.options.Check_VklSystBezop = true;
    }
}

GateDecision ProverkaZapuska(SharedState& state, DateTime now, const AskPassword& ask,
                             StartupPasswordCheck& check) {
    GateInput in;
    in.Check_OtklSystBezop = state.options.Check_OtklSystBezop;
    in.Check_VklSystBezop = state.options.Check_VklSystBezop;
    in.Check_ZapuskPass = state.options.Check_ZapuskPass;
    in.StartupPassword = state.options.Edit_PassZapusk;
    in.StoredComputerId = state.StoredComputerId;
    in.ComputerId = state.ComputerId;
    in.NetDay = state.NetDay;
    in.PassDay = state.PassDay;
    in.Now = now;
    const GateDecision decision = DecideStartupGate(in, ask, check);
    ApplyGateDecision(decision, state);
    return decision;
}

bool ParolPrinyat(const SharedState& state, std::u16string_view VvedParol,
                  StartupPasswordCheck& check) {
    const bool foreign = state.StoredComputerId != state.ComputerId;
    if (!foreign && !state.options.Check_ZapuskPass)
        return true;
    return check.Matches(state.options.Edit_PassZapusk, VvedParol);
}

SecurityControls SecurityControlsEnabled(bool otklSystBezopChecked, bool vklSystBezopChecked) {
    SecurityControls enabled;
    enabled.Check_VklSystBezop = otklSystBezopChecked;
    enabled.Check_ZapuskPass = !otklSystBezopChecked;
    enabled.Edit_PassZapusk = !(otklSystBezopChecked && !vklSystBezopChecked);
    return enabled;
}

SecurityControls Check_OtklSystBezopClick(SharedState& state, bool otklSystBezopChecked,
                                          bool vklSystBezopChecked) {
    state.ComputerId = state.StoredComputerId;
    return SecurityControlsEnabled(otklSystBezopChecked, vklSystBezopChecked);
}

bool Check_VklSystBezopClick(SharedState& state, bool otklSystBezopChecked,
                             bool vklSystBezopChecked) {
    state.ComputerId = state.StoredComputerId;
    return SecurityControlsEnabled(otklSystBezopChecked, vklSystBezopChecked).Edit_PassZapusk;
}

std::u16string PassZapuskFieldText(const Options& options) {
    return options.Edit_PassZapusk.empty() ? std::u16string() : kPassZapuskPlaceholder;
}

PassZapuskChange TakePassZapuskField(std::u16string_view fieldText) {
    if (fieldText == kPassZapuskPlaceholder)
        return {PassZapuskChange::Kind::Keep, {}};
    std::u16string text = Trimmed(fieldText);
    if (text.empty())
        return {PassZapuskChange::Kind::Remove, {}};
    if (text.size() > kMaxStartupPasswordLength)
        text.resize(kMaxStartupPasswordLength);
    return {PassZapuskChange::Kind::Set, std::move(text)};
}

} // namespace qm::core
