#include "notifier/ui/dialogs.h"

#include "platform/sound.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace qm::ui {
namespace {

void Sound(bool warning) {
    platform::Beep(warning ? platform::BeepKind::Exclamation : platform::BeepKind::Asterisk);
}

} // namespace

void ZvukKlik() {
    platform::Beep(platform::BeepKind::Asterisk);
}

QString PaddedMessage(const QString& text) {
    const QString pad(15, QLatin1Char(' '));
    return pad + text + pad;
}

void SoobVnimanie(QWidget* parent, const QString& caption, const QString& text, bool warning) {
    Sound(warning);
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, caption,
                    PaddedMessage(text), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("SoobVnimanie"));
    box.exec();
}

bool VoprosDaNet(QWidget* parent, const QString& caption, const QString& text, bool warning) {
    Sound(warning);
    QMessageBox box(QMessageBox::Question, caption, PaddedMessage(text), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("VoprosDaNet"));
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

QString PasswordDialog(QWidget* parent, const QString& caption, const QString& label) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PasswordDialog"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    dialog.exec();
    return dialog.textValue();
}

} // namespace qm::ui
