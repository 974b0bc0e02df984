#pragma once

namespace qm::platform {

enum class BeepKind {
    Asterisk,    // acknowledgement of a button
    Exclamation, // a warning
};

// The desktop's standard event sound for the kind; silent when no sound server answers.
void Beep(BeepKind kind);

} // namespace qm::platform
