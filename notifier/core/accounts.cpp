#include "notifier/core/accounts.h"

#include "notifier/core/account_password.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "notifier/core/upper_case.h"

#include <algorithm>
#include <iterator>
#include <mutex>

namespace qm::core {

std::u16string AdresEm(std::u16string_view login, std::u16string_view domain) {
    std::u16string address;
    address.reserve(login.size() + 1 + domain.size());
    address.append(login);
    address += u'@';
    address.append(domain);
    return address;
}

std::u16string ImyaPolz(const AListEm& account) {
    return AdresEm(account.Login, account.Domain);
}

EmEditor EditorFromAccount(const AListEm& account, platform::DataProtection* protection) {
    EmEditor editor{.Domain = account.Domain,
                    .UrlVhod = account.UrlVhod,
                    .Login = account.Login,
                    .Parol = {},
                    .HostIMAP = account.HostIMAP,
                    .PortIMAP = account.PortIMAP};
    // Copied, not moved out: a move would leave a short password's bytes behind.
    std::optional<std::u16string> opened = OpenPassword(account.Parol, protection);
    editor.Parol = opened ? *opened : account.Parol;
    if (opened)
        platform::WipeText(*opened);
    return editor;
}

std::u16string WebMailAddress(std::u16string_view urlVhod, std::u16string_view domain) {
    if (!urlVhod.empty())
        return std::u16string(urlVhod);
    return u"http://" + Trimmed(domain);
}

namespace {

// Trimmed, but a protected form that did not open is kept whole: its mark is below the blank.
std::u16string TrimmedPassword(std::u16string_view parol) {
    return IsSealedPassword(parol) ? std::u16string(parol) : Trimmed(parol);
}

} // namespace

EmCheck ProverkaEm(const AccountList& list, const EmEditor& editor,
                   std::optional<std::size_t> editedIndex, platform::DataProtection* protection) {
    const std::u16string login = Trimmed(editor.Login);
    std::u16string parol = TrimmedPassword(editor.Parol);
    const platform::WipeOnExit wipeParol(parol);
    const std::u16string domain = Trimmed(editor.Domain);
    if (login.empty() || parol.empty() || domain.empty())
        return {.verdict = EmVerdict::EmptyField};
    if (Trimmed(editor.HostIMAP).empty())
        return {.verdict = EmVerdict::EmptyHost};

    const std::u16string upperLogin = UpperCaseText(login);
    std::u16string upperParol = UpperCaseText(parol);
    const platform::WipeOnExit wipeUpperParol(upperParol);
    const std::u16string upperDomain = UpperCaseText(domain);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (editedIndex && *editedIndex == i)
            continue;
        const AListEm& a = *list[i];
        if (UpperCaseText(a.Login) != upperLogin || UpperCaseText(a.Domain) != upperDomain)
            continue;
        // One that does not open is compared as stored, as the editor shows it.
        std::optional<std::u16string> opened = OpenPassword(a.Parol, protection);
        std::u16string upperOther = UpperCaseText(opened ? *opened : a.Parol);
        const bool same = upperOther == upperParol;
        if (opened)
            platform::WipeText(*opened);
        platform::WipeText(upperOther);
        if (same)
            return {.verdict = EmVerdict::Duplicate, .duplicateOf = i};
    }
    return {};
}

std::u16string DuplicateMessage(const EmEditor& editor, std::u16string_view line43) {
    return AdresEm(editor.Login, editor.Domain) + u" " + std::u16string(line43);
}

std::u16string DeleteQuestion(const EmEditor& editor, std::u16string_view line44) {
    return std::u16string(line44) + u": " + AdresEm(editor.Login, editor.Domain) + u" ?";
}

void ZapolnEm(const EmEditor& editor, AListEm& account, platform::DataProtection* protection) {
    std::u16string parol = TrimmedPassword(editor.Parol);
    const platform::WipeOnExit wipeParol(parol);
    if (!IsSealedPassword(parol) && parol.size() > kAccountFieldLimit)
        parol.resize(kAccountFieldLimit); // the state file's limit, as a save cuts a clear one
    account.Domain = Trimmed(editor.Domain);
    account.UrlVhod = Trimmed(editor.UrlVhod);
    account.Login = Trimmed(editor.Login);
    platform::WipeText(account.Parol); // clear when no key could be had
    account.Parol = IsSealedPassword(parol) ? parol : PasswordForRecord(parol, protection);
    account.HostIMAP = Trimmed(editor.HostIMAP);
    account.PortIMAP = editor.PortIMAP;
    account.ProvEm = 0;
    account.KolEm = 0;
}

EmChange DobavEm(SharedState& state, const EmEditor& editor) {
    FreeRetiredAccounts(state);
    EmChange change{.check = ProverkaEm(state.ListEm, editor, std::nullopt, state.protection)};
    if (!change.check.accepted())
        return change;
    // A new record is nobody else's yet: no lock.
    auto account = std::make_unique<AListEm>();
    ZapolnEm(editor, *account, state.protection);
    state.ListEm.push_back(std::move(account));
    change.row = state.ListEm.size() - 1;
    return change;
}

EmChange RedaktEm(SharedState& state, std::size_t selected, const EmEditor& editor) {
    FreeRetiredAccounts(state);
    if (selected >= state.ListEm.size())
        return {.check = {.verdict = EmVerdict::NoSuchRow}};
    EmChange change{.check = ProverkaEm(state.ListEm, editor, selected, state.protection)};
    if (!change.check.accepted())
        return change;
    {
        const std::lock_guard lock(state.LettersLock);
        ZapolnEm(editor, *state.ListEm[selected], state.protection);
    }
    change.row = selected;
    return change;
}

EmRemoval UdalEm(SharedState& state, std::size_t selected) {
    FreeRetiredAccounts(state);
    if (selected >= state.ListEm.size())
        return {};
    const auto at = state.ListEm.begin() + static_cast<std::ptrdiff_t>(selected);
    std::unique_ptr<AListEm> removed = std::move(*at);
    state.ListEm.erase(at);
    if (state.ProverkaIdet.load())
        state.RetiredAccounts.push_back(std::move(removed));

    EmRemoval result{.removed = true};
    if (!state.ListEm.empty())
        result.row = std::min(selected, state.ListEm.size() - 1);
    return result;
}

void FreeRetiredAccounts(SharedState& state) {
    if (!state.ProverkaIdet.load())
        state.RetiredAccounts.clear();
}

RowSelection SelectRowStep(std::ptrdiff_t index, std::size_t rowCount, std::size_t accountCount) {
    if (rowCount == 0 || index < 0)
        return {};
    return {.row = std::min(static_cast<std::size_t>(index), rowCount - 1),
            .enableCheckProvVseSrazu = accountCount > 1};
}

int CompareEm(const AListEm& a, const AListEm& b, EmColumn column) {
    switch (column) {
    case EmColumn::Login:
        return CompareTextNoCase(a.Login, b.Login);
    case EmColumn::Domain:
        return CompareTextNoCase(a.Domain, b.Domain);
    case EmColumn::HostIMAP:
        return CompareTextNoCase(a.HostIMAP, b.HostIMAP);
    case EmColumn::PortIMAP:
        return (a.PortIMAP > b.PortIMAP) - (a.PortIMAP < b.PortIMAP);
    }
    return 0;
}

bool SortAccounts(AccountList& list, EmSort& sort, int column) {
    if (list.empty() || column < 0 || column >= kEmColumnCount)
        return false;
    sort.descending = column == sort.column ? !sort.descending : false;
    sort.column = column;
    const auto key = static_cast<EmColumn>(column);
    const bool descending = sort.descending;
    // Stable, though the order of equal keys is not promised: the same clicks give the same list.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        const int order = CompareEm(*a, *b, key);
        return descending ? order > 0 : order < 0;
    });
    return true;
}

bool MoveAccount(AccountList& list, std::optional<std::size_t> from,
                 std::optional<std::size_t> target) {
    if (list.size() < 2 || !from || !target || *from >= list.size() || *target >= list.size() ||
        *from == *target)
        return false;
    const auto first = list.begin();
    const auto f = static_cast<std::ptrdiff_t>(*from);
    const auto t = static_cast<std::ptrdiff_t>(*target);
    if (f < t)
        std::rotate(first + f, first + f + 1, first + t + 1);
    else
        std::rotate(first + t, first + f, first + f + 1);
    return true;
}

std::int32_t MinSekProvEm(std::size_t accountCount) {
    constexpr std::size_t kFloor = 30;
    const std::size_t cap = static_cast<std::size_t>(kMaxCheckInterval) / 10;
    const std::size_t bound = std::max(kFloor, 10 * std::min(accountCount, cap));
    return static_cast<std::int32_t>(bound);
}

std::int32_t ApplyMinSekProvEm(Options& options, std::size_t accountCount) {
    const std::int32_t bound = MinSekProvEm(accountCount);
    if (options.Spin_ProvEmSek < bound)
        options.Spin_ProvEmSek = bound;
    return bound;
}

PortProblem ProverkaPorta(std::int32_t port) {
    if (port == 0)
        return PortProblem::Zero;
    if (port < 0)
        return PortProblem::Negative;
    if (port > 65535)
        return PortProblem::TooLarge;
    return PortProblem::None;
}

std::u16string PortProblemText(std::int32_t port, int languageIndex) {
    if (ProverkaPorta(port) == PortProblem::None)
        return {};
    std::u16string number;
    const std::string digits = std::to_string(port);
    number.assign(digits.begin(), digits.end());
    std::u16string_view start;
    std::u16string_view range;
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
