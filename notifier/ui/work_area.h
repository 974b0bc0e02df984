#pragma once

#include <QObject>
#include <functional>

namespace qm::ui {

// Calls `changed` on `receiver`'s thread whenever the desktop's work area may have changed: a
// panel comes, goes or changes size on a screen, a screen is added or taken away (once the
// windows have moved off it), another screen becomes the primary one. Ends with the receiver.
void whenWorkAreaChanges(QObject* receiver, const std::function<void()>& changed);

} // namespace qm::ui
