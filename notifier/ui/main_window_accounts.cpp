// The account editor on the mail tab: the accounts list, its buttons and the domain box.
#include "notifier/core/accounts.h"
#include "notifier/core/imap_directory.h"
#include "notifier/ui/account_editor.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/imap_directory_download.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/row_selection.h"
#include "platform/utf16_qstring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>

namespace qm::ui {
// Gathers the six editor widgets into one AccountEditorControls value, built anew on each call, so
// the shared editor helpers can read and fill them.
AccountEditorControls MainWindow::accountEditor() const {
    return {.domainCombo = domainCombo,
            .webMailUrlEdit = webMailUrlEdit,
            .loginEdit = loginEdit,
            .passwordEdit = passwordEdit,
            .imapHostEdit = imapHostEdit,
            .imapPortSpin = imapPortSpin};
}

void MainWindow::connectAccountEditor() {
    connect(addAccountButton, &QPushButton::clicked, this, &MainWindow::addAccount);
    connect(updateAccountButton, &QPushButton::clicked, this, &MainWindow::updateAccount);
    connect(deleteAccountButton, &QPushButton::clicked, this, &MainWindow::deleteAccount);
    // A click on a row, and every other way the selection moves (keys, the buttons' own
    // selection), shows the selected account.
    connect(accountsView, &QAbstractItemView::clicked, this, &MainWindow::showSelectedAccount);
    connect(accountsView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::showSelectedAccount);
    connect(accountsView, &QAbstractItemView::doubleClicked, this,
            &MainWindow::openSelectedAccountMail);
    connect(accountsView->header(), &QHeaderView::sectionClicked, this,
            &MainWindow::sortAccountsByColumn);
    // QComboBox::activated fires only on a user's choice, so filling the box from code never
    // overwrites the editor; a choice fills the fields from the directory entry at that index.
    connect(domainCombo, &QComboBox::activated, this, [this](int index) {
        applyDirectoryEntry(accountEditor(), state_.imapDirectory, index);
    });
}

void MainWindow::fetchImapDirectory(std::function<void()> then) {
    // The download is bounded, so a silent server holds the start for seconds, not for ever.
    if (!core::needsImapDownload(state_.imapDirectory)) {
        // With no download needed the continuation runs at once, inside this call; otherwise it
        // runs later from the download's callback, whatever source the directory came from.
        then();
        return;
    }
    loadImapDirectory(state_.imapDirectory, QUrl(environment_.settings.directoryUrl), {}, this,
                      [then = std::move(then)](ImapDirectorySource) { then(); });
}

void MainWindow::fillDomainBox() {
    fillDomainCombo(domainCombo, state_.imapDirectory);
}

// Only the first selected row counts. A row outside the account list gives nothing, just as no
// selection does: with three accounts, row 3 yields nullopt.
std::optional<int> MainWindow::selectedAccountRow() const {
    const QModelIndexList rows = accountsView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.accounts.size())
        return std::nullopt;
    return row;
}

void MainWindow::setAccountColumnCaption(int column, const QString& text) {
    // The model takes every caption at once, so the list is rebuilt from the current header texts
    // with only the given column replaced.
    QStringList captions;
    for (int c = 0; c < AccountsModel::ColumnCount; ++c)
        captions << (c == column ? text : accountsModel_->headerData(c, Qt::Horizontal).toString());
    accountsModel_->setHeaderTexts(captions);
}

void MainWindow::showSelectedAccount() {
    // With no valid selection the editor keeps whatever it shows.
    if (const auto row = selectedAccountRow())
        showInAccountEditor(accountEditor(), core::editorFromAccount(
                                                 *state_.accounts[static_cast<std::size_t>(*row)],
                                                 state_.protection));
}

void MainWindow::openSelectedAccountMail() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    const core::Account& account = *state_.accounts[static_cast<std::size_t>(*row)];
    // Whether a browser took it is not known here; the user sees it or not.
    QDesktopServices::openUrl(
        QUrl::fromUserInput(toQString(core::webMailAddress(account.webMailUrl, account.domain))));
    playClickSound();
}

void MainWindow::sortAccountsByColumn(int column) {
    // When the model reports no sort, the header indicator and the click sound stay as they are;
    // otherwise the indicator shows the column and direction the model now holds.
    if (!accountsModel_->sortByColumn(column))
        return;
    const core::AccountSort& sort = accountsModel_->sortState();
    QHeaderView* header = accountsView->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    playClickSound();
}

// Returns true only after a warning was shown, so the caller stops there; every other verdict,
// accepted or not, leaves the decision to the caller.
bool MainWindow::showRefusal(const core::AccountCheck& check, const core::AccountForm& editor) {
    switch (check.verdict) {
    case core::AccountVerdict::Duplicate:
        showMessage(toQString(core::duplicateMessage(
                        editor, languageLine(core::kLineDuplicate).toStdU16String())),
                    true);
        return true;
    case core::AccountVerdict::BadPort:
        showMessage(toQString(core::portProblemText(editor.imapPort, state_.options.languageIndex)),
                    true);
        return true;
    default:
        return false;
    }
}

void MainWindow::addAccount() {
    const core::AccountForm editor = readAccountEditor(accountEditor());
    const core::AccountChange change = accountsModel_->addAccount(editor);
    if (showRefusal(change.check, editor))
        return;
    // Both a refusal without a message and an accepted change without a row end here with no
    // sound.
    if (!change.check.accepted() || !change.row)
        return; // an empty field: refused without a word
    playClickSound();
    selectRow(accountsView, static_cast<std::ptrdiff_t>(*change.row), checkAllAtOnceCheckBox,
              state_.accounts.size());
    // A changed account count goes through the check interval minimum and the push accounts;
    // updateAccount keeps the count, so it refreshes only the push accounts.
    applyCheckIntervalMinimum();
    updatePushAccounts();
}

void MainWindow::updateAccount() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    const core::AccountForm editor = readAccountEditor(accountEditor());
    const core::AccountChange change = accountsModel_->updateAccount(*row, editor);
    if (showRefusal(change.check, editor))
        return;
    if (!change.check.accepted() || !change.row)
        return;
    playClickSound();
    selectRow(accountsView, static_cast<std::ptrdiff_t>(*change.row), checkAllAtOnceCheckBox,
              state_.accounts.size());
    updatePushAccounts();
}

void MainWindow::deleteAccount() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    const QString question =
        toQString(core::deleteQuestion(readAccountEditor(accountEditor()),
                                       languageLine(core::kLineDeleteQuestion).toStdU16String()));
    if (!askQuestion(question, true))
        return;
    const core::AccountRemoval removal = accountsModel_->removeAccount(*row);
    // A declined question or a removal the model refuses leaves the selection and the timers
    // untouched.
    if (!removal.removed)
        return;
    // When the removal names no row to select, -1 goes to selectRow.
    selectRow(accountsView, removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1,
              checkAllAtOnceCheckBox, state_.accounts.size());
    applyCheckIntervalMinimum();
    updatePushAccounts();
    // Here the click comes after the lists and timers are updated, while add and update play it
    // before selecting the row.
    playClickSound();
}

} // namespace qm::ui
