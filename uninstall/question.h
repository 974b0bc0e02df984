#pragma once

class QWidget;

namespace qm::ui {

// The uninstaller's one question, "Удалить Quorva Mail?" with Yes and No; true on Yes.
bool askUninstall(QWidget* parent = nullptr);

} // namespace qm::ui
