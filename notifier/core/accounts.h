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
// the one partner on another thread is the check worker (see the notes at UdalEm and RedaktEm).

using AccountList = std::vector<std::unique_ptr<AListEm>>;

// Language lines the editor shows.
inline constexpr int kLineDuplicate = 43; // "уже существует в списке"
inline constexpr int kLineDeleteQuestion = 44; // "Вы действительно хотите удалить E-mail"

// The editor's controls as the user left them, untrimmed. The password is in the clear (or the
// protected form of one that did not open), so every copy wipes it when it goes.
struct EmEditor {
    std::u16string Domain;       // text of `Combo_PNDomain`
    std::u16string UrlVhod;      // `Edit_UrlVhod`
    std::u16string Login;        // `Edit_PNLogin`
    std::u16string Parol;        // `PasswordEdit_PNParol`
    std::u16string HostIMAP;     // `Edit_PNHostIMAP`
    std::int32_t PortIMAP = 993; // `Spin_PNPortIMAP`

    ~EmEditor() { platform::WipeText(Parol); }
};

// Range of `Spin_PNPortIMAP`; the check refuses what is no TCP port (see ProverkaPorta).
inline constexpr std::int32_t kSpinPortMin = 0;
inline constexpr std::int32_t kSpinPortMax = 99999;

// login + "@" + domain, untrimmed: the name of an account in lists, alerts and messages.
std::u16string AdresEm(std::u16string_view login, std::u16string_view domain);
// The IMAP user name of an account.
std::u16string ImyaPolz(const AListEm& account);

// `ListView_EmClick`: what the editor shows for an account, its password opened; one that does
// not open here is shown in its protected form.
EmEditor EditorFromAccount(const AListEm& account, platform::DataProtection* protection);

// `OtkrPochtu`: the address to open, the web-mail address when there is one, else "http://" and
// the trimmed domain.
std::u16string WebMailAddress(std::u16string_view urlVhod, std::u16string_view domain);

// ---- Validation and filling ----

enum class EmVerdict {
    Accept,
    EmptyField, // login, password or domain empty after trimming: refused without a message
    EmptyHost,  // host empty after trimming: refused without a message
    Duplicate,  // same login, password and domain, in any letter case: DuplicateMessage
    NoSuchRow,  // an edit of a row that is not there: nothing happens
};

struct EmCheck {
    EmVerdict verdict = EmVerdict::Accept;
    std::size_t duplicateOf = 0; // index of the first matching account, for Duplicate
    bool accepted() const { return verdict == EmVerdict::Accept; }
};

// `ProverkaEm`: may the editor's content be stored? editedIndex is the account being edited
// (none for an add); it is not compared with itself. Login, password and domain are compared
// trimmed and upper-cased (UpperCaseText), all three at once: a different password alone makes
// a different account. Only the passwords of accounts with the same login and domain are
// opened for it.
EmCheck ProverkaEm(const AccountList& list, const EmEditor& editor,
                   std::optional<std::size_t> editedIndex, platform::DataProtection* protection);

// The attention text of a duplicate: AdresEm of the untrimmed login and domain fields, a blank,
// and line 43 of the language table.
std::u16string DuplicateMessage(const EmEditor& editor, std::u16string_view line43);

// The question before a delete: line 44, ": ", AdresEm of the editor's current login and domain
// fields (which a click on a row fills), " ?".
std::u16string DeleteQuestion(const EmEditor& editor, std::u16string_view line44);

// `ZapolnEm`: the trimmed texts, the port as given; ProvEm and KolEm start again from 0, so the
// account's unseen letters are taken and announced again at its next check. The password goes
// into the record protected (PasswordForRecord); a protected form that did not open is kept.
void ZapolnEm(const EmEditor& editor, AListEm& account, platform::DataProtection* protection);

// ---- Add, edit, delete on the shared state ----

struct EmChange {
    EmCheck check;
    std::optional<std::size_t> row{}; // row to select afterwards (the row-selection step)
};

// `Button_DobavClick`: appends a new account when ProverkaEm accepts, protected with
// state.protection; row is the new last row.
// The caller then applies MinSekProvEm.
EmChange DobavEm(SharedState& state, const EmEditor& editor);

// `Button_RedaktClick`: fills the selected account in place when ProverkaEm accepts; row is the
// same row. The record stays the same object, so a check worker that runs on it keeps a valid
// account; the fields are written under the letters lock, which the worker also takes for
// ProvEm and KolEm (and should take for copying the others when it does not copy them on the
// window's thread).
EmChange RedaktEm(SharedState& state, std::size_t selected, const EmEditor& editor);

struct EmRemoval {
    bool removed = false;
    std::optional<std::size_t> row{}; // the same index, or the new last row; none when empty
};

// `Button_UdalClick` after the user said yes: takes the account out of ListEm. While a check may
// be running (ProverkaIdet) the record is not freed but parked in RetiredAccounts, because the
// worker holds it and still writes its ProvEm and KolEm; those writes are simply lost. The
// caller then applies MinSekProvEm.
EmRemoval UdalEm(SharedState& state, std::size_t selected);

// Frees the parked records once no check runs. The worker clears ProverkaIdet as its last step,
// after its last write to the account, so a clear flag means nobody holds them any more. Called
// by every operation here; the window calls it too after a check cycle has collected.
void FreeRetiredAccounts(SharedState& state);

// ---- The row-selection step of the window's list views ----

struct RowSelection {
    std::optional<std::size_t> row{}; // the row to select and focus; none: select nothing
    std::optional<bool> enableCheckProvVseSrazu{}; // none: leave the box as it is
};

// Clamps the index to the last row and enables `Check_ProvVseSrazu` only with more than one
// account. A list without rows, or a negative index, selects nothing and leaves the box alone.
RowSelection SelectRowStep(std::ptrdiff_t index, std::size_t rowCount, std::size_t accountCount);

// ---- Sorting by a column click, and reordering ----

enum class EmColumn : int { Login = 0, Domain = 1, HostIMAP = 2, PortIMAP = 3 };
inline constexpr int kEmColumnCount = 4;

// The remembered sort column and direction; at start column 0 (Login), ascending. So the first
// click on "Логин" sorts descending.
struct EmSort {
    int column = 0;
    bool descending = false;
};

// One column's order: the texts upper-cased and compared without regard to case
// (CompareTextNoCase); the port as an integer. Negative, zero or positive.
int CompareEm(const AListEm& a, const AListEm& b, EmColumn column);

// `ListView_EmColumnClick`: a click on the remembered column turns the direction round, a click
// on another column sorts it ascending and remembers it. Returns false and changes nothing for an
// empty list or a column that is not there. The records keep their addresses.
bool SortAccounts(AccountList& list, EmSort& sort, int column);

// `ListView_EmDragDrop`: moves the account at `from` to the index `target`, the accounts between
// shifting by one. False, and nothing moved, with fewer than two accounts, without a target row
// (a drop below the last row) or with an index outside the list.
bool MoveAccount(AccountList& list, std::optional<std::size_t> from,
                 std::optional<std::size_t> target);

// ---- The check interval's lower bound ----

// `MinSekProvEm`: 10 s for every account but at least 30 s (and at most the interval's maximum).
std::int32_t MinSekProvEm(std::size_t accountCount);
// Raises the check interval to the bound when it is below; returns the bound, which becomes the
// minimum of `Spin_ProvEmSek`.
std::int32_t ApplyMinSekProvEm(Options& options, std::size_t accountCount);

// ---- Ports the check can use ----

enum class PortProblem { None, Zero, Negative, TooLarge };

// The spin field takes 0 to 99999, a TCP port is 1 to 65535. The check refuses the others
// before it connects.
PortProblem ProverkaPorta(std::int32_t port);

// The reason in the language of the built-in table (0 Russian, 1 Belarusian, 2 Ukrainian;
// Russian for any other index), naming the port; empty for a usable port.
std::u16string PortProblemText(std::int32_t port, int languageIndex);

} // namespace qm::core
