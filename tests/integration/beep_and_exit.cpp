// A program that gives the standard sound and ends at once, as one does when its last click
// quits it.
#include "platform/sound.h"

int main() {
    qm::platform::beep(qm::platform::BeepKind::Asterisk);
    return 0;
}
