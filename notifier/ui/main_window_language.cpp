// The language of the window: the active table, its texts on the controls, the language file
// dialog.
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/plain_text.h"
#include "notifier/ui/toolkit_translation.h"
#include "platform/utf16_qstring.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>

namespace qm::ui {
namespace {

void setColumn(QTreeView* view, int column, const QString& text) {
    view->model()->setHeaderData(column, Qt::Horizontal, text);
}

// "Language (*.lng);;All files (*)": "*.*" names every file, with a dot in it or not.
QStringList nameFilters() {
    QStringList filters;
    for (const core::FileFilter& f : core::kLanguageFileFilters) {
        const QString pattern = f.pattern == u"*.*" ? QStringLiteral("*") : toQString(f.pattern);
        filters << toQString(f.name) + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

} // namespace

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
    languageFileEdit->setText(toQString(o.languageFile));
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
    // Labels and tool tips would take a line that looks like HTML for markup; the other controls
    // here show their texts as written anyway.
    // Uses without a case here belong to controls built elsewhere (the event editor); they read
    // their texts through LanguageText().
    switch (use) {
    case MessageCaption:
        state_.messageCaption = text.toStdU16String();
        break;
    case TrayCheck:
        checkNowAction->setText(text);
        break;
    case TrayOpen:
        openAction->setText(text);
        break;
    case TrayShow:
        showAlertAction->setText(text);
        break;
    case TrayClearMessages:
        clearAlertAction->setText(text);
        break;
    case TrayExit:
        exitAction->setText(text);
        break;
    case PasswordDialogCaption:
        this->passwordDialogCaption = text;
        break;
    case PasswordDialogLabel:
        this->passwordDialogLabel = text;
        break;
    case TabMail:
        tabs->setTabText(tabs->indexOf(mailTab), text);
        break;
    case AccountGroup:
        accountGroup->setTitle(text);
        break;
    case DomainLabel:
        setPlainLabelText(domainLabel, text);
        setAccountColumnCaption(AccountsModel::Domain, text);
        break;
    case WebMailUrlLabel:
        setPlainLabelText(webMailUrlLabel, text);
        break;
    case LoginLabel:
        setPlainLabelText(loginLabel, text);
        setAccountColumnCaption(AccountsModel::Login, text);
        break;
    case PasswordLabel:
        setPlainLabelText(passwordLabel, text);
        break;
    case ImapHostLabel:
        setPlainLabelText(imapHostLabel, text);
        setAccountColumnCaption(AccountsModel::ImapHost, text);
        break;
    case ImapPortLabel:
        setPlainLabelText(imapPortLabel, text);
        setAccountColumnCaption(AccountsModel::ImapPort, text);
        break;
    case HintAdd:
        setPlainToolTip(addAccountButton, text);
        setPlainToolTip(addEventButton, text);
        break;
    case HintEdit:
        setPlainToolTip(updateAccountButton, text);
        setPlainToolTip(updateEventButton, text);
        break;
    case HintDelete:
        setPlainToolTip(deleteAccountButton, text);
        setPlainToolTip(deleteEventButton, text);
        break;
    case SecurityOffCheckBox:
        securityOffCheckBox->setText(text);
        break;
    case WeekRuleCheckBox:
        foreignWeekRuleCheckBox->setText(text);
        break;
    case StartupPasswordCheckBox:
        startupPasswordRequiredCheckBox->setText(text);
        break;
    case LanguageLabel:
        setPlainLabelText(languageLabel, text);
        break;
    case ButtonFile:
        for (QPushButton* b :
             {chooseLanguageFileButton, chooseMailSoundButton, chooseReminderSoundButton})
            b->setText(text);
        break;
    case CheckIntervalLabel:
        setPlainLabelText(checkIntervalLabel, text);
        break;
    case HintCheck:
        setPlainToolTip(checkNowButton, text);
        break;
    case HintHelp:
        setPlainToolTip(helpButton, text);
        break;
    case HintThank:
        setPlainToolTip(thanksButton, text);
        break;
    case CheckAllAtOnceCheckBox:
        checkAllAtOnceCheckBox->setText(text);
        break;
    case AutostartCheckBox:
        autostartCheckBox->setText(text);
        break;
    case StartInTrayCheckBox:
        startInTrayCheckBox->setText(text);
        break;
    case LetterTextCheckBox:
        showLetterTextCheckBox->setText(text);
        break;
    case AlertDisplayLabel:
        setPlainLabelText(alertDisplayLabel, text);
        break;
    case StandardSoundCheckBox:
        mailStandardSoundCheckBox->setText(text);
        reminderStandardSoundCheckBox->setText(text);
        break;
    case RepeatSoundCheckBox:
        repeatMailSoundCheckBox->setText(text);
        repeatReminderSoundCheckBox->setText(text);
        break;
    case ButtonSkin:
        skinButton->setText(text);
        break;
    case ApplyButton:
        applyMailButton->setText(text);
        applyRemindersButton->setText(text);
        break;
    case LettersGroup:
        lettersGroup->setTitle(text);
        break;
    case ColumnDateTime:
        setColumn(lettersView, 0, text);
        setColumn(firedView, 0, text);
        break;
    case ColumnToEmail:
        setColumn(lettersView, 1, text);
        break;
    case ColumnFrom:
        setColumn(lettersView, 2, text);
        break;
    case ColumnSubject:
        setColumn(lettersView, 3, text);
        break;
    case RemindersTab:
        tabs->setTabText(tabs->indexOf(remindersTab), text);
        break;
    case EventGroup:
        eventGroup->setTitle(text);
        break;
    case EventWhenColumn:
        setColumn(eventsView, 0, text);
        break;
    case EventNameLabel:
        setPlainLabelText(eventNameLabel, text);
        setColumn(eventsView, 1, text);
        setColumn(firedView, 1, text);
        break;
    case RemainingColumn:
        setColumn(eventsView, 2, text);
        break;
    case EventTimeLabel:
        setPlainLabelText(eventTimeLabel, text);
        break;
    case EventDateLabel:
        setPlainLabelText(eventDateLabel, text);
        break;
    case MondayCheckBox:
    case TuesdayCheckBox:
    case WednesdayCheckBox:
    case ThursdayCheckBox:
    case FridayCheckBox:
    case SaturdayCheckBox:
    case SundayCheckBox:
        weekdayCheckBoxes[static_cast<std::size_t>(use) - static_cast<std::size_t>(MondayCheckBox) +
                          1]
            ->setText(text);
        break;
    case WarningLeadLabel:
        setPlainLabelText(warningLeadLabel, text);
        break;
    case ShowTodaysPastCheckBox:
        showTodaysPastCheckBox->setText(text);
        break;
    case RemovePastCheckBox:
        removePastCheckBox->setText(text);
        break;
    case OrLabel:
        setPlainLabelText(orLabel, text);
        break;
    case FiredGroup:
        firedGroup->setTitle(text);
        break;
    case TabLinks:
        tabs->setTabText(tabs->indexOf(linksTab), text);
        break;
    case LinksHeading:
        setPlainLabelText(linksHeadingLabel, text);
        break;
    case LinkHelpTitle:
        setLinkCell(0, 0, text);
        break;
    case LinkHelpDescription:
        setLinkCell(0, 1, text);
        break;
    case LinkHomeTitle:
        setLinkCell(1, 0, text);
        break;
    case LinkHomeDescription:
        setLinkCell(1, 1, text);
        break;
    case LinkProblemTitle:
        setLinkCell(2, 0, text);
        break;
    case LinkProblemDescription:
        setLinkCell(2, 1, text);
        break;
    case LinksColumnTitle:
        linksTable->horizontalHeaderItem(0)->setText(text);
        break;
    case LinksColumnDescription:
        linksTable->horizontalHeaderItem(1)->setText(text);
        break;
    case LinksColumnLink:
        linksTable->horizontalHeaderItem(2)->setText(text);
        break;
    case LinksFootnote:
        setPlainLabelText(linksFootnoteLabel, text);
        break;
    }
}

void MainWindow::chooseLanguageFile() {
    const core::DialogStart start =
        core::languageDialogStart(languageFileEdit->text().toStdU16String(), state_.programFolder);
    const FileChoice choice{languageLine(core::kLanguageDialogTitleLine), nameFilters(),
                            toQString(start.folder), toQString(start.fileName)};
    playClickSound();
    const QString chosen =
        chooseFile ? chooseFile(choice) : chooseExistingFile(this, choice, texts());
    playClickSound();
    if (chosen.isEmpty())
        return;
    const QString path = QDir::cleanPath(chosen);
    if (!QFileInfo(path).isFile())
        return;
    languageFileEdit->setText(
        toQString(core::languageFileSetting(path.toStdU16String(), state_.programFolder)));
}

} // namespace qm::ui
