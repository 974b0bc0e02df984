/*
 * Tests the account list operations: checking an editor form against the list, adding, updating,
 * removing, sorting and moving records, choosing the row selected after a removal, and the rules
 * for check intervals and ports. Records live as unique_ptr<Account> in an AccountList. Several
 * tests check that an operation keeps the same record object rather than a new one, because a
 * running check may still hold a pointer to it. makeAccount and accountForm build a record and an
 * editor form from the same fields; listOf and fill load a list or a SharedState, and logins reads
 * back the order.
 */
#include "notifier/core/account_password.h"
#include "notifier/core/accounts.h"
#include "notifier/core/state_file.h"
#include "platform/data_protection.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace qm::core {
namespace {

// Uses designated initializers, so the named fields must keep the order in which Account declares
// them. Fields that are not named keep their defaults.
Account makeAccount(std::u16string login, std::u16string domain, std::u16string password = u"pw",
                    std::u16string host = u"imap.example.org", std::int32_t port = 993) {
    return {.domain = std::move(domain),
            .webMailUrl = u"",
            .login = std::move(login),
            .password = std::move(password),
            .imapHost = std::move(host),
            .imapPort = port};
}

// Copies each Account into its own heap record, the way the list owns its entries.
AccountList listOf(std::initializer_list<Account> accounts) {
    AccountList list;
    for (const Account& a : accounts)
        list.push_back(std::make_unique<Account>(a));
    return list;
}

void fill(SharedState& state, std::initializer_list<Account> accounts) {
    state.accounts = listOf(accounts);
}

// Returns the logins in list order, which is the form the order assertions compare.
std::vector<std::u16string> logins(const AccountList& list) {
    std::vector<std::u16string> logins;
    for (const auto& a : list)
        logins.push_back(a->login);
    return logins;
}

// Takes the same fields as makeAccount, but builds the editor form that validateAccount,
// addAccount and updateAccount take.
AccountForm accountForm(std::u16string login, std::u16string domain,
                        std::u16string password = u"pw", std::u16string host = u"imap.example.org",
                        std::int32_t port = 993) {
    return {.domain = std::move(domain),
            .webMailUrl = u"",
            .login = std::move(login),
            .password = std::move(password),
            .imapHost = std::move(host),
            .imapPort = port};
}

TEST(ValidateAccount, RefusesEmptyFieldsBadPortsAndDuplicatesInAnyLetterCase) {
    // Each row runs validateAccount on one form. edited names the row being edited, or none for a
    // new account, and duplicateOf is the index of the clashing record.
    struct Row {
        const char* name;
        AccountForm editor;
        std::optional<std::size_t> edited = std::nullopt;
        AccountVerdict verdict = AccountVerdict::Accept;
        std::size_t duplicateOf = 0;
    };
    // Holds Latin, Russian and Ukrainian letters, so the case-blind duplicate check is tried
    // beyond ASCII. For example, the upper-case Cyrillic form must match row 1.
    const AccountList list = listOf({
        makeAccount(u"ivan", u"mail.ru", u"Secret"),
        makeAccount(u"ёжик", u"почта.рф", u"пароль"),
        makeAccount(u"ґалина", u"ukr.net", u"їжак"),
    });
    // A duplicate is the same login, domain and password after trimming and case folding; host and
    // port do not count. An edited row is never its own duplicate. Ports 1 and 65535 pass, while
    // 0, -1 and 70000 fail.
    const Row rows[] = {
        {"new account", accountForm(u"petr", u"mail.ru")},
        {"blank login", accountForm(u"  ", u"mail.ru"), {}, AccountVerdict::EmptyField},
        {"blank password", accountForm(u"petr", u"mail.ru", u"\t"), {}, AccountVerdict::EmptyField},
        {"blank domain", accountForm(u"petr", u""), {}, AccountVerdict::EmptyField},
        {"blank host",
         accountForm(u"petr", u"mail.ru", u"pw", u" "),
         {},
         AccountVerdict::EmptyHost},
        {"port 0", accountForm(u"petr", u"mail.ru", u"pw", u"h", 0), {}, AccountVerdict::BadPort},
        {"port above 65535",
         accountForm(u"petr", u"mail.ru", u"pw", u"h", 70000),
         {},
         AccountVerdict::BadPort},
        {"negative port",
         accountForm(u"petr", u"mail.ru", u"pw", u"h", -1),
         {},
         AccountVerdict::BadPort},
        {"an edit to port 0", accountForm(u"ivan", u"mail.ru", u"Secret", u"h", 0), 0,
         AccountVerdict::BadPort},
        {"port 1", accountForm(u"petr", u"mail.ru", u"pw", u"h", 1)},
        {"port 65535", accountForm(u"petr", u"mail.ru", u"pw", u"h", 65535)},
        {"same triple",
         accountForm(u"ivan", u"mail.ru", u"Secret"),
         {},
         AccountVerdict::Duplicate,
         0},
        {"same triple in other case",
         accountForm(u"IVAN", u"Mail.RU", u"sECRET"),
         {},
         AccountVerdict::Duplicate,
         0},
        {"same triple with blanks around",
         accountForm(u" ivan ", u"mail.ru\t", u"Secret "),
         {},
         AccountVerdict::Duplicate,
         0},
        {"cyrillic login and domain in other case",
         accountForm(u"ЁЖИК", u"ПОЧТА.РФ", u"ПАРОЛЬ"),
         {},
         AccountVerdict::Duplicate,
         1},
        {"ukrainian letters in other case",
         accountForm(u"ҐАЛИНА", u"UKR.NET", u"ЇЖАК"),
         {},
         AccountVerdict::Duplicate,
         2},
        {"only the password differs", accountForm(u"ivan", u"mail.ru", u"Other")},
        {"other domain", accountForm(u"ivan", u"bk.ru", u"Secret")},
        {"an account is not its own duplicate",
         accountForm(u"IVAN", u"mail.ru", u"secret", u"imap.mail.ru", 143), 0},
        {"an edit into another account's triple", accountForm(u"Ivan", u"mail.ru", u"secret"), 1,
         AccountVerdict::Duplicate, 0},
    };
    for (const Row& row : rows) {
        // No protection key is passed here; PasswordGoesIntoTheRecordProtected covers the
        // protected case.
        const AccountCheck check = validateAccount(list, row.editor, row.edited, nullptr);
        EXPECT_EQ(check.verdict, row.verdict) << row.name;
        // duplicateOf is asserted only for Duplicate rows.
        if (row.verdict == AccountVerdict::Duplicate) {
            EXPECT_EQ(check.duplicateOf, row.duplicateOf) << row.name;
        }
    }
}

// The messages keep the fields as typed. The login's leading space and the domain's trailing space
// both survive, so two spaces stand before the appended text.
TEST(ValidateAccount, MessagesNameTheUntrimmedFields) {
    const AccountForm editor = accountForm(u" ivan", u"mail.ru ");
    EXPECT_EQ(duplicateMessage(editor, u"уже существует в списке"),
              u" ivan@mail.ru  уже существует в списке");
    EXPECT_EQ(deleteQuestion(editor, u"Вы действительно хотите удалить E-mail"),
              u"Вы действительно хотите удалить E-mail:  ivan@mail.ru  ?");
    // Even with both parts empty, the separator is still written.
    EXPECT_EQ(accountAddress(u"", u""), u"@");
    EXPECT_EQ(imapUserName(makeAccount(u"ivan", u"mail.ru")), u"ivan@mail.ru");
}

TEST(WebMailAddress, FallsBackToTheDomain) {
    EXPECT_EQ(webMailAddress(u"", u"  mail.ru "), u"http://mail.ru");
    EXPECT_EQ(webMailAddress(u"https://e.mail.ru/inbox", u"mail.ru"), u"https://e.mail.ru/inbox");
}

TEST(AddAccount, AppendsATrimmedAccountOrNothing) {
    SharedState state;
    fill(state, {makeAccount(u"ivan", u"mail.ru")});

    // Every field carries blanks, so the assertions below show that addAccount stores each one
    // trimmed, the web-mail URL included.
    AccountForm editor = accountForm(u" petr ", u" bk.ru", u" pw ", u" imap.mail.ru ", 143);
    editor.webMailUrl = u" https://e.mail.ru ";
    const AccountChange added = addAccount(state, editor);
    ASSERT_TRUE(added.check.accepted());
    // The record is appended, so its row is the old size, 1.
    EXPECT_EQ(added.row, std::optional<std::size_t>(1));
    ASSERT_EQ(state.accounts.size(), 2u);
    const Account& a = *state.accounts[1];
    EXPECT_EQ(a.login, u"petr");
    EXPECT_EQ(a.domain, u"bk.ru");
    EXPECT_EQ(a.password, u"pw");
    EXPECT_EQ(a.imapHost, u"imap.mail.ru");
    EXPECT_EQ(a.webMailUrl, u"https://e.mail.ru");
    EXPECT_EQ(a.imapPort, 143);

    // The same triple in another case is refused. A refusal returns no row and leaves the list as
    // it was.
    const AccountChange refused = addAccount(state, accountForm(u"PETR", u"BK.RU", u"PW"));
    EXPECT_EQ(refused.check.verdict, AccountVerdict::Duplicate);
    EXPECT_FALSE(refused.row);
    EXPECT_EQ(logins(state.accounts), (std::vector<std::u16string>{u"ivan", u"petr"}));
}

// With the user's key the records hold the password protected from the moment it leaves the
// editor; the editor and the duplicate test see it opened.
TEST(AddAccount, PasswordGoesIntoTheRecordProtected) {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable buffer; hence a
    // std::string and data().
    std::string folder = (std::filesystem::temp_directory_path() / "qm-acc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    platform::DataProtection protection(std::filesystem::path(folder) / "key", false);
    SharedState state;
    // The state holds only a raw pointer to the key, so protection must outlive every use of state
    // below.
    state.protection = &protection;

    ASSERT_TRUE(
        addAccount(state, accountForm(u"petr", u"bk.ru", u" Secret-пароль ")).check.accepted());
    Account& record = *state.accounts.at(0);
    // The typed blanks are trimmed before protection, as the opened value shows.
    EXPECT_TRUE(isProtectedPassword(record.password)) << "not in the clear";
    EXPECT_EQ(openPassword(record.password, &protection), u"Secret-пароль");
    EXPECT_EQ(editorFromAccount(record, &protection).password, u"Secret-пароль");

    // The duplicate check compares against the opened password, so the upper-cased typed password
    // matches the protected one case-blind.
    EXPECT_EQ(addAccount(state, accountForm(u"PETR", u"BK.RU", u"SECRET-ПАРОЛЬ")).check.verdict,
              AccountVerdict::Duplicate);
    // A different password makes a different triple, so the same login and domain are accepted
    // again.
    EXPECT_TRUE(addAccount(state, accountForm(u"petr", u"bk.ru", u"other")).check.accepted());

    // An edit that keeps the password it was shown protects it anew; one that did not open
    // (another user's) is kept as it is, not protected twice.
    ASSERT_TRUE(updateAccount(state, 0, editorFromAccount(record, &protection)).check.accepted());
    EXPECT_EQ(openPassword(record.password, &protection), u"Secret-пароль");
    // A second key in the same folder stands for another user. editorFromAccount with this key
    // cannot open the stored password, and the assertion shows the update keeps the stored value
    // byte for byte.
    platform::DataProtection other(std::filesystem::path(folder) / "other", false);
    const std::u16string foreign = record.password;
    ASSERT_TRUE(updateAccount(state, 0, editorFromAccount(record, &other)).check.accepted());
    EXPECT_EQ(record.password, foreign);
    std::filesystem::remove_all(folder);
}

TEST(UpdateAccount, FillsTheSameRecordAndStartsItsLettersAgain) {
    SharedState state;
    fill(state, {makeAccount(u"ivan", u"mail.ru"), makeAccount(u"petr", u"bk.ru")});
    Account* record = state.accounts[1].get();
    // Seeds the per-account check results so the test can see an accepted edit reset them.
    record->newestTakenAt = LocalTime{LocalDay{std::chrono::year{2023} / 3 / 15}};
    record->unseenCount = 7;

    const AccountChange edited =
        updateAccount(state, 1, accountForm(u"petr", u"bk.ru", u"pw", u"imap.bk.ru"));
    ASSERT_TRUE(edited.check.accepted());
    EXPECT_EQ(edited.row, std::optional<std::size_t>(1));
    // The pointer is unchanged: the edit fills the existing record instead of replacing it, so
    // anyone holding the pointer sees the new values.
    EXPECT_EQ(state.accounts[1].get(), record);
    EXPECT_EQ(record->imapHost, u"imap.bk.ru");
    // An accepted edit resets newestTakenAt to empty and unseenCount to 0.
    EXPECT_EQ(record->newestTakenAt, std::nullopt);
    EXPECT_EQ(record->unseenCount, 0);

    record->unseenCount = 3;
    // This edit turns row 1 into row 0's triple, so it is refused. The refusal changes nothing,
    // not even the counter set just before.
    const AccountChange refused = updateAccount(state, 1, accountForm(u"Ivan", u"Mail.ru"));
    EXPECT_EQ(refused.check.verdict, AccountVerdict::Duplicate);
    EXPECT_EQ(record->login, u"petr");
    EXPECT_EQ(record->unseenCount, 3);

    // Index 2 is past the end of a two-record list, so the result is NoSuchRow, not an append.
    EXPECT_EQ(updateAccount(state, 2, accountForm(u"x", u"y")).check.verdict,
              AccountVerdict::NoSuchRow);
    EXPECT_EQ(state.accounts.size(), 2u);
}

// After a removal, the selection stays on the same index or drops to the new last row. Removing
// row 2 of 3 leaves two rows, so row 1 is selected. Removing the only account selects nothing.
TEST(RemoveAccount, SelectsTheSameIndexOrTheNewLastRow) {
    struct Row {
        const char* name;
        std::size_t count;
        std::size_t removed;
        std::optional<std::size_t> row;
        std::optional<bool> checkBox; // checkAllAtOnce after the row-selection step
    };
    const Row rows[] = {
        {"first of three", 3, 0, 0, true},
        {"middle of three", 3, 1, 1, true},
        {"last of three", 3, 2, 1, true},
        {"last of two", 2, 1, 0, false},
        {"the only account", 1, 0, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SharedState state;
        for (std::size_t i = 0; i < row.count; ++i)
            state.accounts.push_back(std::make_unique<Account>(
                makeAccount(std::u16string(1, static_cast<char16_t>(u'a' + i)), u"mail.ru")));
        const AccountRemoval removal = removeAccount(state, row.removed);
        EXPECT_TRUE(removal.removed) << row.name;
        EXPECT_EQ(state.accounts.size(), row.count - 1) << row.name;
        EXPECT_EQ(removal.row, row.row) << row.name;
        // -1 tells selectRowStep that no row is asked for, which is the case once the list is
        // empty.
        const std::ptrdiff_t index = removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1;
        // Rows and accounts are passed equal, as a list view showing this state would have them.
        const RowSelection step =
            selectRowStep(index, state.accounts.size(), state.accounts.size());
        EXPECT_EQ(step.row, row.row) << row.name;
        EXPECT_EQ(step.enableCheckAllAtOnce, row.checkBox) << row.name;
    }

    SharedState state;
    fill(state, {makeAccount(u"a", u"mail.ru")});
    // Index 1 is out of range for a one-record list, so nothing is removed.
    EXPECT_FALSE(removeAccount(state, 1).removed);
    EXPECT_EQ(state.accounts.size(), 1u);
}

// A record removed while a check runs moves to retiredAccounts instead of being freed. The
// worker's pointer therefore stays valid until the check ends and freeRetiredAccounts runs.
TEST(RemoveAccount, KeepsTheRecordOfARunningCheckUntilTheCheckEnds) {
    SharedState state;
    fill(state, {makeAccount(u"ivan", u"mail.ru"), makeAccount(u"petr", u"bk.ru")});
    Account* checked = state.accounts[0].get();
    // checkRunning is set before the worker starts, so the removal below cannot free the record it
    // writes.
    state.checkRunning = true;

    // A worker on the record, writing as the check does, under the letters lock.
    std::atomic<bool> deleted{false};
    std::thread worker([&] {
        // Makes at least 1000 writes and keeps going until the removal has returned, so the writes
        // overlap the removal.
        for (int i = 0; !deleted.load() || i < 1000; ++i) {
            const std::lock_guard lock(state.lettersMutex);
            checked->unseenCount = i;
            checked->newestTakenAt = LocalTime{} + std::chrono::seconds{i};
        }
        state.checkRunning = false; // the worker's last step
    });
    const AccountRemoval removal = removeAccount(state, 0);
    deleted = true;
    EXPECT_TRUE(removal.removed);
    EXPECT_EQ(logins(state.accounts), std::vector<std::u16string>{u"petr"});
    ASSERT_EQ(state.retiredAccounts.size(), 1u);
    // The retired entry is the very object the worker writes, not a copy.
    EXPECT_EQ(state.retiredAccounts[0].get(), checked);
    // Joins first: until the worker sets checkRunning to false, freeRetiredAccounts would keep the
    // record.
    worker.join();

    freeRetiredAccounts(state);
    EXPECT_TRUE(state.retiredAccounts.empty());

    // Without a check the record goes at once.
    removeAccount(state, 0);
    // With checkRunning now false, the removal frees the record at once and retires nothing.
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_TRUE(state.retiredAccounts.empty());
}

// freeRetiredAccounts keeps retired records while checkRunning is true. The first operation after
// the check ends, here addAccount, frees them.
TEST(FreeRetiredAccounts, WaitsForTheCheckToEnd) {
    SharedState state;
    fill(state, {makeAccount(u"ivan", u"mail.ru")});
    state.checkRunning = true;
    removeAccount(state, 0);
    freeRetiredAccounts(state);
    EXPECT_EQ(state.retiredAccounts.size(), 1u);
    addAccount(state, accountForm(u"petr", u"bk.ru")); // any operation tries again
    EXPECT_EQ(state.retiredAccounts.size(), 1u);
    state.checkRunning = false;
    addAccount(state, accountForm(u"anna", u"bk.ru"));
    EXPECT_TRUE(state.retiredAccounts.empty());
}

// An index past the end is clamped to rows - 1, so 7 with 3 rows selects 2. The check-all box is
// enabled only when there is more than one account, judged by the account count, not the row
// count.
TEST(SelectRowStep, ClampsToTheLastRow) {
    struct Row {
        const char* name;
        std::ptrdiff_t index;
        std::size_t rows;
        std::size_t accounts;
        std::optional<std::size_t> row;
        std::optional<bool> checkBox;
    };
    const Row rows[] = {
        {"inside", 1, 3, 3, 1, true},
        {"past the end", 7, 3, 3, 2, true},
        {"one account", 0, 1, 1, 0, false},
        {"an empty list selects nothing", 0, 0, 0, std::nullopt, std::nullopt},
        {"no row asked", -1, 3, 3, std::nullopt, std::nullopt},
        {"another list's rows, the accounts decide the box", 0, 2, 1, 0, false},
    };
    for (const Row& row : rows) {
        const RowSelection step = selectRowStep(row.index, row.rows, row.accounts);
        EXPECT_EQ(step.row, row.row) << row.name;
        EXPECT_EQ(step.enableCheckAllAtOnce, row.checkBox) << row.name;
    }
}

// A first click on column 0 sorts descending and a first click on any other column sorts
// ascending. Clicking the remembered column again flips the direction.
TEST(SortAccounts, RemembersTheColumnAndTurnsTheDirection) {
    struct Click {
        int column;
        std::vector<std::u16string> logins; // after the click
        bool descending;
    };
    struct Row {
        const char* name;
        std::vector<Click> clicks;
    };
    const Row rows[] = {
        {"first click on the login sorts descending, the second ascending",
         {{0, {u"Ёлка", u"ель", u"boris", u"Anna"}, true},
          {0, {u"Anna", u"boris", u"ель", u"Ёлка"}, false},
          {0, {u"Ёлка", u"ель", u"boris", u"Anna"}, true}}},
        {"another column starts ascending",
         {{0, {u"Ёлка", u"ель", u"boris", u"Anna"}, true},
          {1, {u"ель", u"boris", u"Anna", u"Ёлка"}, false},
          {1, {u"Ёлка", u"Anna", u"boris", u"ель"}, true}}},
        {"hosts without regard to case", {{2, {u"ель", u"boris", u"Anna", u"Ёлка"}, false}}},
        {"ports as numbers", {{3, {u"Anna", u"boris", u"Ёлка", u"ель"}, false}}},
        {"a column that is not there changes nothing",
         {{4, {u"boris", u"Anna", u"Ёлка", u"ель"}, false}}},
    };
    for (const Row& row : rows) {
        // Domains, hosts and ports differ in case and length so each column's comparison shows.
        // Ports compare as numbers, 143 < 993 < 10000 < 99999, whereas as text 10000 would come
        // first.
        AccountList list = listOf({
            makeAccount(u"boris", u"Bk.ru", u"pw", u"imap.b.ru", 993),
            makeAccount(u"Anna", u"bk.ru2", u"pw", u"IMAP.C.RU", 143),
            makeAccount(u"Ёлка", u"zz.ru", u"pw", u"imap.d.ru", 10000),
            makeAccount(u"ель", u"AA.ru", u"pw", u"imap.a.ru", 99999),
        });
        // The raw pointers are taken before sorting; the check after the clicks shows that sorting
        // reorders the owning pointers without making new records.
        const std::vector<Account*> records = {list[0].get(), list[1].get(), list[2].get(),
                                               list[3].get()};
        AccountSort sort;
        for (const Click& click : row.clicks) {
            sortAccounts(list, sort, click.column);
            EXPECT_EQ(logins(list), click.logins) << row.name << ", column " << click.column;
            EXPECT_EQ(sort.descending, click.descending) << row.name;
        }
        for (Account* record : records) // the records themselves stay where they are
            EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                                    [&](const auto& a) { return a.get() == record; }));
    }

    // Sorting an empty list returns false and keeps the remembered column and direction.
    AccountList empty;
    AccountSort sort{.column = 2, .descending = true};
    EXPECT_FALSE(sortAccounts(empty, sort, 2));
    EXPECT_EQ(sort.column, 2);
    EXPECT_TRUE(sort.descending);
}

// The selected record is taken out and inserted at the target, so moving row 0 to row 2 in abcd
// gives bcad. No selection, no target, a target outside the list or the source row itself each
// move nothing and return false.
TEST(MoveAccount, MovesTheSelectedAccountToTheTargetRow) {
    struct Row {
        const char* name;
        std::size_t count;
        std::optional<std::size_t> from;
        std::optional<std::size_t> target;
        std::u16string order;
        bool moved;
    };
    const Row rows[] = {
        {"down", 4, 0, 2, u"bcad", true},
        {"up", 4, 3, 0, u"dabc", true},
        {"to the next row", 4, 1, 2, u"acbd", true},
        {"onto itself", 4, 1, 1, u"abcd", false},
        {"below the last row", 4, 1, std::nullopt, u"abcd", false},
        {"without a selection", 4, std::nullopt, 2, u"abcd", false},
        {"target outside", 4, 0, 4, u"abcd", false},
        {"one account", 1, 0, 0, u"a", false},
    };
    for (const Row& row : rows) {
        AccountList list;
        for (std::size_t i = 0; i < row.count; ++i)
            list.push_back(std::make_unique<Account>(
                makeAccount(std::u16string(1, static_cast<char16_t>(u'a' + i)), u"mail.ru")));
        EXPECT_EQ(moveAccount(list, row.from, row.target), row.moved) << row.name;
        std::u16string order;
        for (const auto& a : list)
            order += a->login;
        EXPECT_EQ(order, row.order) << row.name;
    }
}

// The minimum is ten seconds per account, floored at 30 and capped at 86400. So 4 accounts give
// 40, 100 give 1000, and 8640 already reach the cap.
TEST(ApplyCheckIntervalMinimum, TenSecondsAnAccountButAtLeastThirty) {
    const std::pair<std::size_t, std::int32_t> rows[] = {
        {0, 30}, {1, 30}, {3, 30}, {4, 40}, {100, 1000}, {8640, 86400}, {1000000, 86400}};
    for (const auto& [accounts, bound] : rows)
        EXPECT_EQ(applyCheckIntervalMinimum(accounts), bound) << accounts << " accounts";

    // The option is raised only when it is below the minimum, and the minimum is returned either
    // way. So 30 becomes 40, while 600 stays and 40 is still returned.
    Options options;
    options.checkIntervalSeconds = 30;
    EXPECT_EQ(applyMinimumCheckInterval(options, 4), 40);
    EXPECT_EQ(options.checkIntervalSeconds, 40);
    options.checkIntervalSeconds = 600;
    EXPECT_EQ(applyMinimumCheckInterval(options, 4), 40);
    EXPECT_EQ(options.checkIntervalSeconds, 600);
}

// Ports 1 to 65535 pass. Zero, negative and too-large ports each have their own problem kind.
TEST(PortProblem, OnlyTcpPortsReachTheServer) {
    const std::pair<std::int32_t, PortProblem> rows[] = {
        {0, PortProblem::Zero},         {-1, PortProblem::Negative}, {1, PortProblem::None},
        {993, PortProblem::None},       {65535, PortProblem::None},  {65536, PortProblem::TooLarge},
        {99999, PortProblem::TooLarge},
    };
    for (const auto& [port, problem] : rows) {
        EXPECT_EQ(portProblem(port), problem) << port;
        // The text is empty exactly when there is no problem.
        EXPECT_EQ(portProblemText(port, 0).empty(), problem == PortProblem::None) << port;
    }
    // The second argument picks the message language, and an unknown index such as 9 falls back to
    // index 0.
    EXPECT_EQ(portProblemText(70000, 0), u"Неверный порт IMAP: 70000 (допустимо от 1 до 65535)");
    EXPECT_EQ(portProblemText(0, 1), u"Няправільны порт IMAP: 0 (дапушчальна ад 1 да 65535)");
    EXPECT_EQ(portProblemText(0, 2), u"Неправильний порт IMAP: 0 (допустимо від 1 до 65535)");
    EXPECT_EQ(portProblemText(0, 9), portProblemText(0, 0));
}

} // namespace
} // namespace qm::core
