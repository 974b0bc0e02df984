#include "notifier/ui/main_window.h"

namespace qm::ui {

TAAForm1::TAAForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quorva Mail"));
}

} // namespace qm::ui
