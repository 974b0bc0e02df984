#pragma once

#include <QJsonObject>
#include <QString>

namespace qm::ui {

// A read-only view of the program's windows for the end-to-end run, which drives the programs
// with real X input and needs to know where things are and what they show. Off unless
// QM_AUTOMATION_DIR names a folder; then <folder>/<application name>.json is rewritten four times
// a second. It reports and never acts: no clicks, no key presses, no changes to any widget.

// Every visible top-level window with its visible widgets (object name, class, global
// rectangle, enabled, text, checked, tab rectangles, list rows) and the tray icons (visible,
// tool tip, the "trayImage" property) and the process id.
QJsonObject automationSnapshot();

// Starts the periodic report when QM_AUTOMATION_DIR is set; returns the file it writes, or an
// empty string when it stays off. Call after the QApplication exists.
QString startAutomationProbe();

} // namespace qm::ui
