#pragma once

#include "notifier/core/options.h"
#include "notifier/core/records.h"
#include "notifier/core/shared_state.h"
#include "platform/wipe.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// The rules of the mail accounts and their editor. Everything here runs on the window's thread;
// the one partner on another thread is the check worker (see the notes at removeAccount and
// updateAccount).

using AccountList = std::vector<std::unique_ptr<Account>>;

// Language lines the editor shows.
inline constexpr int kLineDuplicate = 43; // "уже существует в списке"
inline constexpr int kLineDeleteQuestion = 44; // "Вы действительно хотите удалить E-mail"

// The editor's controls as the user left them, untrimmed. The password is in the clear (or the
// protected form of one that did not open), so every copy wipes it when it goes.
struct AccountForm {
    std::u16string domain;       // text of `domainCombo`
    std::u16string webMailUrl;   // `webMailUrlEdit`
    std::u16string login;        // `loginEdit`
    std::u16string password;     // `passwordEdit`
    std::u16string imapHost;     // `imapHostEdit`
    std::int32_t imapPort = 993; // `imapPortSpin`

    ~AccountForm() { platform::wipeText(password); }
};

// Range of `imapPortSpin`; the check refuses what is no TCP port (see portProblem).
inline constexpr std::int32_t kPortFieldMin = 0;
inline constexpr std::int32_t kPortFieldMax = 99999;

// login + "@" + domain, untrimmed: the name of an account in lists, alerts and messages.
std::u16string accountAddress(std::u16string_view login, std::u16string_view domain);
// The IMAP user name of an account.
std::u16string imapUserName(const Account& account);

// What the editor shows for an account, its password opened; one that does
// not open here is shown in its protected form.
AccountForm editorFromAccount(const Account& account, platform::DataProtection* protection);

// The address to open, the web-mail address when there is one, else "http://" and
// the trimmed domain.
std::u16string webMailAddress(std::u16string_view webMailUrl, std::u16string_view domain);

// ---- Validation and filling ----

enum class AccountVerdict {
    Accept,
    EmptyField, // login, password or domain empty after trimming: refused without a message
    EmptyHost,  // host empty after trimming: refused without a message
    BadPort,    // no TCP port (portProblem): portProblemText
    Duplicate,  // same login, password and domain, in any letter case: DuplicateMessage
    NoSuchRow,  // an edit of a row that is not there: nothing happens
};

struct AccountCheck {
    AccountVerdict verdict = AccountVerdict::Accept;
    std::size_t duplicateOf = 0; // index of the first matching account, for Duplicate
    bool accepted() const { return verdict == AccountVerdict::Accept; }
};

// May the editor's content be stored? editedIndex is the account being edited
// (none for an add); it is not compared with itself. Login, password and domain are compared
// trimmed and upper-cased (UpperCaseText), all three at once: a different password alone makes
// a different account. Only the passwords of accounts with the same login and domain are
// opened for it.
AccountCheck validateAccount(const AccountList& list, const AccountForm& editor,
                             std::optional<std::size_t> editedIndex,
                             platform::DataProtection* protection);

// The attention text of a duplicate: accountAddress of the untrimmed login and domain fields, a
// blank, and line 43 of the language table.
std::u16string duplicateMessage(const AccountForm& editor, std::u16string_view line43);

// The question before a delete: line 44, ": ", accountAddress of the editor's current login and
// domain fields (which a click on a row fills), " ?".
std::u16string deleteQuestion(const AccountForm& editor, std::u16string_view line44);

// The trimmed texts, the port as given; newestTakenAt and unseenCount start again
// from 0, so the account's unseen letters are taken and announced again at its next check. The
// password goes into the record protected (PasswordForRecord); a protected form that did not open
// is kept.
void fillAccount(const AccountForm& editor, Account& account, platform::DataProtection* protection);

// ---- Add, edit, delete on the shared state ----

struct AccountChange {
    AccountCheck check;
    std::optional<std::size_t> row{}; // row to select afterwards (the row-selection step)
};

// Appends a new account when validateAccount accepts, protected with
// state.protection; row is the new last row.
// The caller then applies applyCheckIntervalMinimum.
AccountChange addAccount(SharedState& state, const AccountForm& editor);

// Fills the selected account in place when validateAccount accepts; row is the
// same row. The record stays the same object, so a check worker that runs on it keeps a valid
// account; the fields are written under the letters lock, which the worker also takes for
// newestTakenAt and unseenCount (and should take for copying the others when it does not copy them
// on the window's thread).
AccountChange updateAccount(SharedState& state, std::size_t selected, const AccountForm& editor);

struct AccountRemoval {
    bool removed = false;
    std::optional<std::size_t> row{}; // the same index, or the new last row; none when empty
};

// `deleteAccount` after the user said yes: takes the account out of accounts. While a check may
// be running (checkRunning) the record is not freed but parked in RetiredAccounts, because the
// worker holds it and still writes its newestTakenAt and unseenCount; those writes are simply lost.
// The caller then applies applyCheckIntervalMinimum.
AccountRemoval removeAccount(SharedState& state, std::size_t selected);

// Frees the parked records once no check runs. The worker clears checkRunning as its last step,
// after its last write to the account, so a clear flag means nobody holds them any more. Called
// by every operation here; the window calls it too after a check cycle has collected.
void freeRetiredAccounts(SharedState& state);

// ---- The row-selection step of the window's list views ----

struct RowSelection {
    std::optional<std::size_t> row{};           // the row to select and focus; none: select nothing
    std::optional<bool> enableCheckAllAtOnce{}; // none: leave the box as it is
};

// Clamps the index to the last row and enables `checkAllAtOnce` only with more than one
// account. A list without rows, or a negative index, selects nothing and leaves the box alone.
RowSelection selectRowStep(std::ptrdiff_t index, std::size_t rowCount, std::size_t accountCount);

// ---- Sorting by a column click, and reordering ----

enum class AccountColumn : int { Login = 0, Domain = 1, ImapHost = 2, ImapPort = 3 };
inline constexpr int kAccountColumnCount = 4;

// The remembered sort column and direction; at start column 0 (Login), ascending. So the first
// click on "Логин" sorts descending.
struct AccountSort {
    int column = 0;
    bool descending = false;
};

// One column's order: the texts upper-cased and compared without regard to case
// (CompareTextNoCase); the port as an integer. Negative, zero or positive.
int compareAccounts(const Account& a, const Account& b, AccountColumn column);

// A click on the remembered column turns the direction round, a click
// on another column sorts it ascending and remembers it. Returns false and changes nothing for an
// empty list or a column that is not there. The records keep their addresses.
bool sortAccounts(AccountList& list, AccountSort& sort, int column);

// A drag and drop in the accounts list: moves the account at `from` to the index `target`, the
// accounts between shifting by one. False, and nothing moved, with fewer than two accounts, without
// a target row (a drop below the last row) or with an index outside the list.
bool moveAccount(AccountList& list, std::optional<std::size_t> from,
                 std::optional<std::size_t> target);

// ---- The check interval's lower bound ----

// 10 s for every account but at least 30 s (and at most the interval's
// maximum).
std::int32_t applyCheckIntervalMinimum(std::size_t accountCount);
// Raises the check interval to the bound when it is below; returns the bound, which becomes the
// minimum of `checkIntervalSeconds`.
std::int32_t applyMinimumCheckInterval(Options& options, std::size_t accountCount);

// ---- Ports the check can use ----

enum class PortProblem { None, Zero, Negative, TooLarge };

// The spin field takes 0 to 99999, a TCP port is 1 to 65535. The check refuses the others
// before it connects.
PortProblem portProblem(std::int32_t port);

// The reason in the language of the built-in table (0 Russian, 1 Belarusian, 2 Ukrainian;
// Russian for any other index), naming the port; empty for a usable port.
std::u16string portProblemText(std::int32_t port, int languageIndex);

} // namespace qm::core
