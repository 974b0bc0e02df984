#pragma once

#include "notifier/core/accounts.h"
#include "notifier/core/language.h"
#include "notifier/core/shared_state.h"
#include "notifier/ui/account_editor.h"
#include "notifier/ui/page_host.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;

namespace qm::ui {

class AccountsModel;
class LettersModel;

// The mail tab: the account editor and the accounts list, the options of the checks, the alert,
// the sounds, the language and the start-up guard, and the list of letters found.
class MailPage : public QWidget {
    Q_OBJECT
public:
    MailPage(core::SharedState& state, PageHost& host, FileChoosers& choosers);
    ~MailPage() override;

    // The controls from the options, and back.
    void showOptions();
    void takeOptions();
    // The start-up guard's boxes and password into the options (a new password is stored
    // hashed).
    void takeSecurityOptions();
    // What both security boxes' clicks give, from the boxes as they stand.
    void updateSecurityControls();
    // The interval's lower bound follows the number of accounts.
    void applyCheckIntervalMinimum();
    void reloadAccounts();
    // The user's language choice as the controls show it.
    std::uint8_t chosenLanguageIndex() const;
    std::u16string chosenLanguageFile() const;
    void showLanguageFile(const std::u16string& file);
    void disableApply();

    // A text of the page from the language table; other uses are left alone.
    void applyText(core::LanguageUse use, const QString& text);

    // The letters group shows when there is something in the lists.
    void setLettersShown(bool shown);
    bool lettersShown() const;
    void fitLetters(int shortfall);
    void setLetterRows(int rows);

    AccountsModel* accountsModel() const { return accountsModel_; }
    LettersModel* lettersModel() const { return lettersModel_; }
    AccountEditorControls accountEditor() const;

    void showSelectedAccount();
    void addAccount();
    void updateAccount();
    void deleteAccount();
    void openSelectedLetterMail();
    void chooseMailSound();
    void chooseLanguageFile();

Q_SIGNALS:
    // An account was added, changed or deleted.
    void accountsChanged();
    void applyClicked();
    void checkNowClicked();
    void skinClicked();
    void helpClicked();
    void thanksClicked();

private:
    void buildAccountEditor();
    void buildLettersList();
    void connectControls();
    std::optional<int> selectedAccountRow() const;
    void openSelectedAccountMail();
    void sortAccountsByColumn(int column);
    void setAccountColumnCaption(int column, const QString& text);
    // Tells the user why the editor's content was refused, where there is something to tell.
    bool showRefusal(const core::AccountCheck& check, const core::AccountForm& editor);
    void updateSoundControls();
    void onWeekRuleToggled();

    core::SharedState& state_;
    PageHost& host_;
    FileChoosers& choosers_;
    AccountsModel* accountsModel_ = nullptr;
    LettersModel* lettersModel_ = nullptr;

    QGroupBox* accountGroup_ = nullptr;
    QLabel* domainLabel_ = nullptr;
    QComboBox* domainCombo_ = nullptr;
    QLabel* webMailUrlLabel_ = nullptr;
    QLineEdit* webMailUrlEdit_ = nullptr;
    QLabel* loginLabel_ = nullptr;
    QLineEdit* loginEdit_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLabel* imapHostLabel_ = nullptr;
    QLineEdit* imapHostEdit_ = nullptr;
    QLabel* imapPortLabel_ = nullptr;
    QSpinBox* imapPortSpin_ = nullptr;
    QPushButton* addAccountButton_ = nullptr;
    QPushButton* updateAccountButton_ = nullptr;
    QPushButton* deleteAccountButton_ = nullptr;
    QTreeView* accountsView_ = nullptr;
    QLabel* checkIntervalLabel_ = nullptr;
    QSpinBox* checkIntervalSpin_ = nullptr;
    QPushButton* checkNowButton_ = nullptr;
    QCheckBox* checkAllAtOnceCheckBox_ = nullptr;
    QCheckBox* autostartCheckBox_ = nullptr;
    QCheckBox* startInTrayCheckBox_ = nullptr;
    QCheckBox* showLetterTextCheckBox_ = nullptr;
    QLabel* alertDisplayLabel_ = nullptr;
    QSpinBox* alertDisplaySpin_ = nullptr;
    QCheckBox* mailStandardSoundCheckBox_ = nullptr;
    QLineEdit* mailSoundFileEdit_ = nullptr;
    QPushButton* chooseMailSoundButton_ = nullptr;
    QCheckBox* repeatMailSoundCheckBox_ = nullptr;
    QSpinBox* mailSoundRepeatsSpin_ = nullptr;
    QComboBox* languageCombo_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QLineEdit* languageFileEdit_ = nullptr;
    QPushButton* chooseLanguageFileButton_ = nullptr;
    QCheckBox* startupPasswordRequiredCheckBox_ = nullptr;
    QLineEdit* startupPasswordEdit_ = nullptr;
    QCheckBox* securityOffCheckBox_ = nullptr;
    QCheckBox* foreignWeekRuleCheckBox_ = nullptr;
    QPushButton* skinButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QPushButton* thanksButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QGroupBox* lettersGroup_ = nullptr;
    QTreeView* lettersView_ = nullptr;
};

} // namespace qm::ui
