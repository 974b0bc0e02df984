/*
 * Shows a modal critical message box asking whether to remove Quorva Mail, with Yes and No
 * buttons, and returns true only when Yes was clicked.
 */
#include "uninstall/question.h"

#include <QMessageBox>
#include <QPushButton>

namespace qm::ui {

bool askUninstall(QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Внимание "),
                    QStringLiteral("Удалить Quorva Mail?") + QString(17, QLatin1Char(' ')),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("askUninstall"));
    QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.exec();
    // Any way of closing other than the Yes button counts as No.
    return box.clickedButton() == yes;
}

} // namespace qm::ui
