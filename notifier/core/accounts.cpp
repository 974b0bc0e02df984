/*
 * Keeps the rules for the account list the window edits: it builds names and the editor's form
 * from a record, checks the editor's content and writes it back, and adds, updates, removes, sorts
 * and moves records in SharedState's list. Each add, update and remove first frees records parked
 * by an earlier removal, then validates before anything is written, so a refused form leaves the
 * list untouched. Temporary copies of opened or upper-cased passwords made here are wiped through
 * WipeOnExit guards or wipeText before the functions return. The window's thread meets the check
 * worker at two points: removal parks a record instead of freeing it while a check runs, and
 * updates write under lettersMutex.
 */
#include "notifier/core/accounts.h"

#include "notifier/core/account_password.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "notifier/core/upper_case.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace qm::core {

std::u16string accountAddress(std::u16string_view login, std::u16string_view domain) {
    std::u16string address;
    address.reserve(login.size() + 1 + domain.size());
    address.append(login);
    address += u'@';
    address.append(domain);
    return address;
}

// The same untrimmed join of the record's fields; fillAccount stores them trimmed, so a filled
// record gives a name without stray blanks.
std::u16string imapUserName(const Account& account) {
    return accountAddress(account.login, account.domain);
}

AccountForm editorFromAccount(const Account& account, platform::DataProtection* protection) {
    AccountForm editor{.domain = account.domain,
                       .webMailUrl = account.webMailUrl,
                       .login = account.login,
                       .password = {},
                       .imapHost = account.imapHost,
                       .imapPort = account.imapPort};
    // Copied, not moved out: a move would leave a short password's bytes behind.
    std::optional<std::u16string> opened = openPassword(account.password, protection);
    // When the password does not open, the editor shows the stored protected text itself, and
    // validateAccount and fillAccount later recognise that form and keep it as it is.
    editor.password = opened ? *opened : account.password;
    if (opened)
        platform::wipeText(*opened);
    return editor;
}

std::u16string webMailAddress(std::u16string_view webMailUrl, std::u16string_view domain) {
    if (!webMailUrl.empty())
        return std::u16string(webMailUrl);
    return u"http://" + trimmed(domain);
}

namespace {

// Trimmed, but a protected form that did not open is kept whole: its mark is below the blank.
std::u16string trimmedPassword(std::u16string_view password) {
    return isSealedPassword(password) ? std::u16string(password) : trimmed(password);
}

} // namespace

// Returns the first refusal found, in this order: empty fields, empty host, bad port, duplicate.
// The default result means accept.
AccountCheck validateAccount(const AccountList& list, const AccountForm& editor,
                             std::optional<std::size_t> editedIndex,
                             platform::DataProtection* protection) {
    const std::u16string login = trimmed(editor.login);
    std::u16string password = trimmedPassword(editor.password);
    // The guard wipes the trimmed copy on every return path, including the early refusals below.
    const platform::WipeOnExit wipePassword(password);
    const std::u16string domain = trimmed(editor.domain);
    if (login.empty() || password.empty() || domain.empty())
        return {.verdict = AccountVerdict::EmptyField};
    if (trimmed(editor.imapHost).empty())
        return {.verdict = AccountVerdict::EmptyHost};
    // The check would refuse it at every turn without a word to the user: refuse it here.
    if (portProblem(editor.imapPort) != PortProblem::None)
        return {.verdict = AccountVerdict::BadPort};

    // The form's three fields are upper-cased once, outside the loop, so each pass upper-cases
    // only the record's fields.
    const std::u16string upperLogin = upperCaseText(login);
    std::u16string upperPassword = upperCaseText(password);
    // The upper-cased copy holds the password too, so it gets its own guard.
    const platform::WipeOnExit wipeUpperPassword(upperPassword);
    const std::u16string upperDomain = upperCaseText(domain);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // On an edit the record's own row is skipped, so saving an unchanged form is not counted
        // as a duplicate of itself.
        if (editedIndex && *editedIndex == i)
            continue;
        const Account& a = *list[i];
        // Login and domain are compared first, so another account's password is opened only when
        // both already match.
        if (upperCaseText(a.login) != upperLogin || upperCaseText(a.domain) != upperDomain)
            continue;
        // One that does not open is compared as stored, as the editor shows it.
        std::optional<std::u16string> opened = openPassword(a.password, protection);
        std::u16string upperOther = upperCaseText(opened ? *opened : a.password);
        const bool same = upperOther == upperPassword;
        if (opened)
            platform::wipeText(*opened);
        // Both the opened text and its upper-cased copy are wiped before the verdict is returned,
        // whichever way the comparison went.
        platform::wipeText(upperOther);
        if (same)
            return {.verdict = AccountVerdict::Duplicate, .duplicateOf = i};
    }
    // Default AccountCheck: verdict Accept, duplicateOf 0.
    return {};
}

// Uses the untrimmed fields, so a login typed as " user" shows with its blank.
std::u16string duplicateMessage(const AccountForm& editor, std::u16string_view line43) {
    return accountAddress(editor.login, editor.domain) + u" " + std::u16string(line43);
}

std::u16string deleteQuestion(const AccountForm& editor, std::u16string_view line44) {
    return std::u16string(line44) + u": " + accountAddress(editor.login, editor.domain) + u" ?";
}

void fillAccount(const AccountForm& editor, Account& account,
                 platform::DataProtection* protection) {
    std::u16string password = trimmedPassword(editor.password);
    const platform::WipeOnExit wipePassword(password);
    // Only a clear password is cut to kAccountFieldLimit; a protected form that did not open is
    // kept whole.
    if (!isSealedPassword(password) && password.size() > kAccountFieldLimit)
        password.resize(kAccountFieldLimit); // the state file's limit, as a save cuts a clear one
    account.domain = trimmed(editor.domain);
    account.webMailUrl = trimmed(editor.webMailUrl);
    account.login = trimmed(editor.login);
    platform::wipeText(account.password); // clear when no key could be had
    // A protected form is stored again unchanged. Clear text is sealed, or kept clear when no key
    // can be had.
    account.password =
        isSealedPassword(password) ? password : passwordForRecord(password, protection);
    account.imapHost = trimmed(editor.imapHost);
    account.imapPort = editor.imapPort;
    // Reset after every accepted edit, even one that changed no field the check uses.
    account.newestTakenAt.reset();
    account.unseenCount = 0;
}

AccountChange addAccount(SharedState& state, const AccountForm& editor) {
    // Parked records are freed before the list changes, as long as no check runs.
    freeRetiredAccounts(state);
    AccountChange change{
        .check = validateAccount(state.accounts, editor, std::nullopt, state.protection)};
    if (!change.check.accepted())
        return change;
    // A new record is nobody else's yet: no lock.
    auto account = std::make_unique<Account>();
    fillAccount(editor, *account, state.protection);
    // The record is allocated and filled only after validation accepts, so a refusal allocates
    // nothing. The appended record is the last row.
    state.accounts.push_back(std::move(account));
    change.row = state.accounts.size() - 1;
    return change;
}

AccountChange updateAccount(SharedState& state, std::size_t selected, const AccountForm& editor) {
    freeRetiredAccounts(state);
    if (selected >= state.accounts.size())
        return {.check = {.verdict = AccountVerdict::NoSuchRow}};
    AccountChange change{.check =
                             validateAccount(state.accounts, editor, selected, state.protection)};
    if (!change.check.accepted())
        return change;
    {
        // fillAccount resets newestTakenAt and unseenCount, which the worker writes under this
        // same lock, so the reset cannot interleave with its writes.
        const std::lock_guard lock(state.lettersMutex);
        fillAccount(editor, *state.accounts[selected], state.protection);
    }
    change.row = selected;
    return change;
}

AccountRemoval removeAccount(SharedState& state, std::size_t selected) {
    freeRetiredAccounts(state);
    if (selected >= state.accounts.size())
        return {};
    // The pointer is moved out before erase, so the record outlives the erase. If no check runs,
    // it is destroyed when removed leaves scope at the return.
    const auto at = state.accounts.begin() + static_cast<std::ptrdiff_t>(selected);
    std::unique_ptr<Account> removed = std::move(*at);
    state.accounts.erase(at);
    if (state.checkRunning.load())
        state.retiredAccounts.push_back(std::move(removed));

    AccountRemoval result{.removed = true};
    // The selection stays at the same index, which now holds the next record, or moves to the new
    // last row: removing row 2 of 3 selects row 1.
    if (!state.accounts.empty())
        result.row = std::min(selected, state.accounts.size() - 1);
    return result;
}

void freeRetiredAccounts(SharedState& state) {
    // While a check runs nothing is freed; the parked records wait for a later call.
    if (!state.checkRunning.load())
        state.retiredAccounts.clear();
}

RowSelection selectRowStep(std::ptrdiff_t index, std::size_t rowCount, std::size_t accountCount) {
    if (rowCount == 0 || index < 0)
        return {};
    // Index 7 with 5 rows selects row 4. The check-all box is enabled only with 2 or more
    // accounts.
    return {.row = std::min(static_cast<std::size_t>(index), rowCount - 1),
            .enableCheckAllAtOnce = accountCount > 1};
}

int compareAccounts(const Account& a, const Account& b, AccountColumn column) {
    switch (column) {
    case AccountColumn::Login:
        return compareTextNoCase(a.login, b.login);
    case AccountColumn::Domain:
        return compareTextNoCase(a.domain, b.domain);
    case AccountColumn::ImapHost:
        return compareTextNoCase(a.imapHost, b.imapHost);
    case AccountColumn::ImapPort:
        // Gives -1, 0 or 1 without a subtraction, which could overflow for ports from opposite
        // ends of int32.
        return (a.imapPort > b.imapPort) - (a.imapPort < b.imapPort);
    }
    // Reached only for a value outside the four columns; such a column treats every pair as equal.
    return 0;
}

bool sortAccounts(AccountList& list, AccountSort& sort, int column) {
    if (list.empty() || column < 0 || column >= kAccountColumnCount)
        return false;
    // Starting from column 0 ascending, a click on column 0 sorts descending and a second click
    // ascending again; a click on column 2 then sorts it ascending.
    sort.descending = column == sort.column ? !sort.descending : false;
    sort.column = column;
    const auto key = static_cast<AccountColumn>(column);
    const bool descending = sort.descending;
    // Stable, though the order of equal keys is not promised: the same clicks give the same list.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        const int order = compareAccounts(*a, *b, key);
        return descending ? order > 0 : order < 0;
    });
    return true;
}

bool moveAccount(AccountList& list, std::optional<std::size_t> from,
                 std::optional<std::size_t> target) {
    if (list.size() < 2 || !from || !target || *from >= list.size() || *target >= list.size() ||
        *from == *target)
        return false;
    const auto first = list.begin();
    const auto f = static_cast<std::ptrdiff_t>(*from);
    const auto t = static_cast<std::ptrdiff_t>(*target);
    // For [A,B,C,D,E], moving from 1 to 3 rotates B to the back of B..D and gives [A,C,D,B,E];
    // moving from 3 to 1 rotates D to the front of B..D and gives [A,D,B,C,E].
    if (f < t)
        std::rotate(first + f, first + f + 1, first + t + 1);
    else
        std::rotate(first + t, first + f, first + f + 1);
    return true;
}

std::int32_t applyCheckIntervalMinimum(std::size_t accountCount) {
    constexpr std::size_t kFloor = 30;
    // The cap keeps ten times the count within the interval's maximum. With 2 accounts the bound
    // is 20, raised to 30; with 5 accounts it is 50.
    const std::size_t cap = static_cast<std::size_t>(kMaxCheckInterval) / 10;
    const std::size_t bound = std::max(kFloor, 10 * std::min(accountCount, cap));
    return static_cast<std::int32_t>(bound);
}

std::int32_t applyMinimumCheckInterval(Options& options, std::size_t accountCount) {
    const std::int32_t bound = applyCheckIntervalMinimum(accountCount);
    // The interval is only raised, never lowered, so a longer interval the user chose stays.
    if (options.checkIntervalSeconds < bound)
        options.checkIntervalSeconds = bound;
    return bound;
}

PortProblem portProblem(std::int32_t port) {
    // The checks run in this order, so each port falls into exactly one case: 0 is Zero, -5 is
    // Negative, 70000 is TooLarge and 993 is None.
    if (port == 0)
        return PortProblem::Zero;
    if (port < 0)
        return PortProblem::Negative;
    if (port > 65535)
        return PortProblem::TooLarge;
    return PortProblem::None;
}

std::u16string portProblemText(std::int32_t port, int languageIndex) {
    if (portProblem(port) == PortProblem::None)
        return {};
    std::u16string number;
    // to_string yields only ASCII digits and a minus sign, so widening each char to char16_t one
    // by one is exact.
    const std::string digits = std::to_string(port);
    number.assign(digits.begin(), digits.end());
    std::u16string_view start;
    std::u16string_view range;
    // Any index other than 1 and 2 falls to the Russian text.
    switch (languageIndex) {
    case 1:
        start = u"Няправільны порт IMAP: ";
        range = u" (дапушчальна ад 1 да 65535)";
        break;
    case 2:
        start = u"Неправильний порт IMAP: ";
        range = u" (допустимо від 1 до 65535)";
        break;
    default:
        start = u"Неверный порт IMAP: ";
        range = u" (допустимо от 1 до 65535)";
        break;
    }
    return std::u16string(start) + number + std::u16string(range);
}

} // namespace qm::core
