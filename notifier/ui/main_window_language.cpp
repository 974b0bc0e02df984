// The language of the window: the active table and its texts on every part's controls.
#include "notifier/core/text.h"
#include "notifier/ui/links_page.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/reminders_page.h"
#include "notifier/ui/toolkit_translation.h"
#include "notifier/ui/tray_icon.h"
#include "platform/utf16_qstring.h"

#include <QTabWidget>

namespace qm::ui {

QString MainWindow::languageLine(int n) const {
    return toQString(core::languageLine(languageTable_, n));
}

QString MainWindow::languageText(core::LanguageUse use) const {
    return languageTexts_[static_cast<std::size_t>(use)];
}

void MainWindow::showMessage(const QString& text, bool warning) {
    showNotice(this, toQString(state_.messageCaption), text, warning, dialogTexts_);
}

bool MainWindow::askQuestion(const QString& text, bool warning) {
    return askYesNo(this, toQString(state_.messageCaption), text, warning, dialogTexts_);
}

void MainWindow::applyLanguage() {
    core::Options& o = state_.options;
    core::LanguageOutcome outcome = core::applyLanguage(o.languageIndex, o.languageFile,
                                                        state_.programFolder, core::readFileBytes);
    languageTable_ = std::move(outcome.table);
    o.languageFile = outcome.languageFile;
    mailPage_->showLanguageFile(o.languageFile);
    if (outcome.fileError)
        showMessage(toQString(outcome.fileError->text), true);
    // The toolkit's own texts follow a built-in table; a language file may be any language, so
    // they stay the toolkit's English with it. Our dialogs' buttons speak the resource strings'
    // Russian in a Russian window and the toolkit's translation in the other two.
    const ToolkitLanguage toolkit = outcome.russianResourceStrings
                                        ? toolkitLanguageOf(o.languageIndex)
                                        : ToolkitLanguage::English;
    dialogTexts_.setRussian(toolkit == ToolkitLanguage::Russian);
    setToolkitLanguage(toolkit);
    for (const core::AppliedText& applied : outcome.applied)
        applyLanguageText(applied.use, toQString(applied.text));
    if (outcome.applyError)
        showMessage(toQString(outcome.applyError->text), true);
}

void MainWindow::applyLanguageText(core::LanguageUse use, const QString& text) {
    languageTexts_[static_cast<std::size_t>(use)] = text;
    using enum core::LanguageUse;
    switch (use) {
    case MessageCaption:
        state_.messageCaption = text.toStdU16String();
        return;
    case PasswordDialogCaption:
        passwordDialogCaption = text;
        return;
    case PasswordDialogLabel:
        passwordDialogLabel = text;
        return;
    case TabMail:
        tabs_->setTabText(tabs_->indexOf(mailPage_), text);
        return;
    case RemindersTab:
        tabs_->setTabText(tabs_->indexOf(remindersPage_), text);
        return;
    case TabLinks:
        tabs_->setTabText(tabs_->indexOf(linksPage_), text);
        return;
    default:
        // Some uses (the add, edit and delete hints, the file buttons, the sound boxes, the
        // apply buttons, the date columns) are on more than one part.
        tray_->applyText(use, text);
        mailPage_->applyText(use, text);
        remindersPage_->applyText(use, text);
        linksPage_->applyText(use, text);
    }
}

} // namespace qm::ui
