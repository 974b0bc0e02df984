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

AListEm Account(std::u16string login, std::u16string domain, std::u16string parol = u"pw",
                std::u16string host = u"imap.example.org", std::int32_t port = 993) {
    return {.Domain = std::move(domain),
            .UrlVhod = u"",
            .Login = std::move(login),
            .Parol = std::move(parol),
            .HostIMAP = std::move(host),
            .PortIMAP = port};
}

AccountList ListOf(std::initializer_list<AListEm> accounts) {
    AccountList list;
    for (const AListEm& a : accounts)
        list.push_back(std::make_unique<AListEm>(a));
    return list;
}

void Fill(SharedState& state, std::initializer_list<AListEm> accounts) {
    state.ListEm = ListOf(accounts);
}

std::vector<std::u16string> Logins(const AccountList& list) {
    std::vector<std::u16string> logins;
    for (const auto& a : list)
        logins.push_back(a->Login);
    return logins;
}

EmEditor Editor(std::u16string login, std::u16string domain, std::u16string parol = u"pw",
                std::u16string host = u"imap.example.org", std::int32_t port = 993) {
    return {.Domain = std::move(domain),
            .UrlVhod = u"",
            .Login = std::move(login),
            .Parol = std::move(parol),
            .HostIMAP = std::move(host),
            .PortIMAP = port};
}

TEST(ProverkaEm, RefusesEmptyFieldsAndDuplicatesInAnyLetterCase) {
    struct Row {
        const char* name;
        EmEditor editor;
        std::optional<std::size_t> edited = std::nullopt;
        EmVerdict verdict = EmVerdict::Accept;
        std::size_t duplicateOf = 0;
    };
    const AccountList list = ListOf({
        Account(u"ivan", u"mail.ru", u"Secret"),
        Account(u"ёжик", u"почта.рф", u"пароль"),
        Account(u"ґалина", u"ukr.net", u"їжак"),
    });
    const Row rows[] = {
        {"new account", Editor(u"petr", u"mail.ru")},
        {"blank login", Editor(u"  ", u"mail.ru"), {}, EmVerdict::EmptyField},
        {"blank password", Editor(u"petr", u"mail.ru", u"\t"), {}, EmVerdict::EmptyField},
        {"blank domain", Editor(u"petr", u""), {}, EmVerdict::EmptyField},
        {"blank host", Editor(u"petr", u"mail.ru", u"pw", u" "), {}, EmVerdict::EmptyHost},
        {"port and web address are not checked", Editor(u"petr", u"mail.ru", u"pw", u"h", 0)},
        {"same triple", Editor(u"ivan", u"mail.ru", u"Secret"), {}, EmVerdict::Duplicate, 0},
        {"same triple in other case",
         Editor(u"IVAN", u"Mail.RU", u"sECRET"),
         {},
         EmVerdict::Duplicate,
         0},
        {"same triple with blanks around",
         Editor(u" ivan ", u"mail.ru\t", u"Secret "),
         {},
         EmVerdict::Duplicate,
         0},
        {"cyrillic login and domain in other case",
         Editor(u"ЁЖИК", u"ПОЧТА.РФ", u"ПАРОЛЬ"),
         {},
         EmVerdict::Duplicate,
         1},
        {"ukrainian letters in other case",
         Editor(u"ҐАЛИНА", u"UKR.NET", u"ЇЖАК"),
         {},
         EmVerdict::Duplicate,
         2},
        {"only the password differs", Editor(u"ivan", u"mail.ru", u"Other")},
        {"other domain", Editor(u"ivan", u"bk.ru", u"Secret")},
        {"an account is not its own duplicate",
         Editor(u"IVAN", u"mail.ru", u"secret", u"imap.mail.ru", 143), 0},
        {"an edit into another account's triple", Editor(u"Ivan", u"mail.ru", u"secret"), 1,
         EmVerdict::Duplicate, 0},
    };
    for (const Row& row : rows) {
        const EmCheck check = ProverkaEm(list, row.editor, row.edited, nullptr);
        EXPECT_EQ(check.verdict, row.verdict) << row.name;
        if (row.verdict == EmVerdict::Duplicate) {
            EXPECT_EQ(check.duplicateOf, row.duplicateOf) << row.name;
        }
    }
}

TEST(ProverkaEm, MessagesNameTheUntrimmedFields) {
    const EmEditor editor = Editor(u" ivan", u"mail.ru ");
    EXPECT_EQ(DuplicateMessage(editor, u"уже существует в списке"),
              u" ivan@mail.ru  уже существует в списке");
    EXPECT_EQ(DeleteQuestion(editor, u"Вы действительно хотите удалить E-mail"),
              u"Вы действительно хотите удалить E-mail:  ivan@mail.ru  ?");
    EXPECT_EQ(AdresEm(u"", u""), u"@");
    EXPECT_EQ(ImyaPolz(Account(u"ivan", u"mail.ru")), u"ivan@mail.ru");
}

TEST(WebMailAddress, FallsBackToTheDomain) {
    EXPECT_EQ(WebMailAddress(u"", u"  mail.ru "), u"http://mail.ru");
    EXPECT_EQ(WebMailAddress(u"https://e.mail.ru/inbox", u"mail.ru"), u"https://e.mail.ru/inbox");
}

TEST(DobavEm, AppendsATrimmedAccountOrNothing) {
    SharedState state;
    Fill(state, {Account(u"ivan", u"mail.ru")});

    EmEditor editor = Editor(u" petr ", u" bk.ru", u" pw ", u" imap.mail.ru ", 143);
    editor.UrlVhod = u" https://e.mail.ru ";
    const EmChange added = DobavEm(state, editor);
    ASSERT_TRUE(added.check.accepted());
    EXPECT_EQ(added.row, std::optional<std::size_t>(1));
    ASSERT_EQ(state.ListEm.size(), 2u);
    const AListEm& a = *state.ListEm[1];
    EXPECT_EQ(a.Login, u"petr");
    EXPECT_EQ(a.Domain, u"bk.ru");
    EXPECT_EQ(a.Parol, u"pw");
    EXPECT_EQ(a.HostIMAP, u"imap.mail.ru");
    EXPECT_EQ(a.UrlVhod, u"https://e.mail.ru");
    EXPECT_EQ(a.PortIMAP, 143);

    const EmChange refused = DobavEm(state, Editor(u"PETR", u"BK.RU", u"PW"));
    EXPECT_EQ(refused.check.verdict, EmVerdict::Duplicate);
    EXPECT_FALSE(refused.row);
    EXPECT_EQ(Logins(state.ListEm), (std::vector<std::u16string>{u"ivan", u"petr"}));
}

// With the user's key the records hold the password protected from the moment it leaves the
// editor; the editor and the duplicate test see it opened.
TEST(DobavEm, PasswordGoesIntoTheRecordProtected) {
    std::string folder = (std::filesystem::temp_directory_path() / "qm-acc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    platform::DataProtection protection(std::filesystem::path(folder) / "key", false);
    SharedState state;
    state.protection = &protection;

    ASSERT_TRUE(DobavEm(state, Editor(u"petr", u"bk.ru", u" Secret-пароль ")).check.accepted());
    AListEm& record = *state.ListEm.at(0);
    EXPECT_TRUE(IsProtectedPassword(record.Parol)) << "not in the clear";
    EXPECT_EQ(OpenPassword(record.Parol, &protection), u"Secret-пароль");
    EXPECT_EQ(EditorFromAccount(record, &protection).Parol, u"Secret-пароль");

    EXPECT_EQ(DobavEm(state, Editor(u"PETR", u"BK.RU", u"SECRET-ПАРОЛЬ")).check.verdict,
              EmVerdict::Duplicate);
    EXPECT_TRUE(DobavEm(state, Editor(u"petr", u"bk.ru", u"other")).check.accepted());

    // An edit that keeps the password it was shown protects it anew; one that did not open
    // (another user's) is kept as it is, not protected twice.
    ASSERT_TRUE(RedaktEm(state, 0, EditorFromAccount(record, &protection)).check.accepted());
    EXPECT_EQ(OpenPassword(record.Parol, &protection), u"Secret-пароль");
    platform::DataProtection other(std::filesystem::path(folder) / "other", false);
    const std::u16string foreign = record.Parol;
    ASSERT_TRUE(RedaktEm(state, 0, EditorFromAccount(record, &other)).check.accepted());
    EXPECT_EQ(record.Parol, foreign);
    std::filesystem::remove_all(folder);
}

TEST(RedaktEm, FillsTheSameRecordAndStartsItsLettersAgain) {
    SharedState state;
    Fill(state, {Account(u"ivan", u"mail.ru"), Account(u"petr", u"bk.ru")});
    AListEm* record = state.ListEm[1].get();
    record->ProvEm = 45000.5;
    record->KolEm = 7;

    const EmChange edited = RedaktEm(state, 1, Editor(u"petr", u"bk.ru", u"pw", u"imap.bk.ru"));
    ASSERT_TRUE(edited.check.accepted());
    EXPECT_EQ(edited.row, std::optional<std::size_t>(1));
    EXPECT_EQ(state.ListEm[1].get(), record);
    EXPECT_EQ(record->HostIMAP, u"imap.bk.ru");
    EXPECT_EQ(record->ProvEm, 0);
    EXPECT_EQ(record->KolEm, 0);

    record->KolEm = 3;
    const EmChange refused = RedaktEm(state, 1, Editor(u"Ivan", u"Mail.ru"));
    EXPECT_EQ(refused.check.verdict, EmVerdict::Duplicate);
    EXPECT_EQ(record->Login, u"petr");
    EXPECT_EQ(record->KolEm, 3);

    EXPECT_EQ(RedaktEm(state, 2, Editor(u"x", u"y")).check.verdict, EmVerdict::NoSuchRow);
    EXPECT_EQ(state.ListEm.size(), 2u);
}

TEST(UdalEm, SelectsTheSameIndexOrTheNewLastRow) {
    struct Row {
        const char* name;
        std::size_t count;
        std::size_t removed;
        std::optional<std::size_t> row;
        std::optional<bool> checkBox; // Check_ProvVseSrazu after the row-selection step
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
            state.ListEm.push_back(std::make_unique<AListEm>(
                Account(std::u16string(1, static_cast<char16_t>(u'a' + i)), u"mail.ru")));
        const EmRemoval removal = UdalEm(state, row.removed);
        EXPECT_TRUE(removal.removed) << row.name;
        EXPECT_EQ(state.ListEm.size(), row.count - 1) << row.name;
        EXPECT_EQ(removal.row, row.row) << row.name;
        const std::ptrdiff_t index = removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1;
        const RowSelection step = SelectRowStep(index, state.ListEm.size(), state.ListEm.size());
        EXPECT_EQ(step.row, row.row) << row.name;
        EXPECT_EQ(step.enableCheckProvVseSrazu, row.checkBox) << row.name;
    }

    SharedState state;
    Fill(state, {Account(u"a", u"mail.ru")});
    EXPECT_FALSE(UdalEm(state, 1).removed);
    EXPECT_EQ(state.ListEm.size(), 1u);
}

TEST(UdalEm, KeepsTheRecordOfARunningCheckUntilTheCheckEnds) {
    SharedState state;
    Fill(state, {Account(u"ivan", u"mail.ru"), Account(u"petr", u"bk.ru")});
    AListEm* checked = state.ListEm[0].get();
    state.ProverkaIdet = true;

    // A worker on the record, writing as the check does, under the letters lock.
    std::atomic<bool> deleted{false};
    std::thread worker([&] {
        for (int i = 0; !deleted.load() || i < 1000; ++i) {
            const std::lock_guard lock(state.LettersLock);
            checked->KolEm = i;
            checked->ProvEm = 45000 + i;
        }
        state.ProverkaIdet = false; // the worker's last step
    });
    const EmRemoval removal = UdalEm(state, 0);
    deleted = true;
    EXPECT_TRUE(removal.removed);
    EXPECT_EQ(Logins(state.ListEm), std::vector<std::u16string>{u"petr"});
    ASSERT_EQ(state.RetiredAccounts.size(), 1u);
    EXPECT_EQ(state.RetiredAccounts[0].get(), checked);
    worker.join();

    FreeRetiredAccounts(state);
    EXPECT_TRUE(state.RetiredAccounts.empty());

    // Without a check the record goes at once.
    UdalEm(state, 0);
    EXPECT_TRUE(state.ListEm.empty());
    EXPECT_TRUE(state.RetiredAccounts.empty());
}

TEST(FreeRetiredAccounts, WaitsForTheCheckToEnd) {
    SharedState state;
    Fill(state, {Account(u"ivan", u"mail.ru")});
    state.ProverkaIdet = true;
    UdalEm(state, 0);
    FreeRetiredAccounts(state);
    EXPECT_EQ(state.RetiredAccounts.size(), 1u);
    DobavEm(state, Editor(u"petr", u"bk.ru")); // any operation tries again
    EXPECT_EQ(state.RetiredAccounts.size(), 1u);
    state.ProverkaIdet = false;
    DobavEm(state, Editor(u"anna", u"bk.ru"));
    EXPECT_TRUE(state.RetiredAccounts.empty());
}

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
        const RowSelection step = SelectRowStep(row.index, row.rows, row.accounts);
        EXPECT_EQ(step.row, row.row) << row.name;
        EXPECT_EQ(step.enableCheckProvVseSrazu, row.checkBox) << row.name;
    }
}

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
        AccountList list = ListOf({
            Account(u"boris", u"Bk.ru", u"pw", u"imap.b.ru", 993),
            Account(u"Anna", u"bk.ru2", u"pw", u"IMAP.C.RU", 143),
            Account(u"Ёлка", u"zz.ru", u"pw", u"imap.d.ru", 10000),
            Account(u"ель", u"AA.ru", u"pw", u"imap.a.ru", 99999),
        });
        const std::vector<AListEm*> records = {list[0].get(), list[1].get(), list[2].get(),
                                               list[3].get()};
        EmSort sort;
        for (const Click& click : row.clicks) {
            SortAccounts(list, sort, click.column);
            EXPECT_EQ(Logins(list), click.logins) << row.name << ", column " << click.column;
            EXPECT_EQ(sort.descending, click.descending) << row.name;
        }
        for (AListEm* record : records) // the records themselves stay where they are
            EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                                    [&](const auto& a) { return a.get() == record; }));
    }

    AccountList empty;
    EmSort sort{.column = 2, .descending = true};
    EXPECT_FALSE(SortAccounts(empty, sort, 2));
    EXPECT_EQ(sort.column, 2);
    EXPECT_TRUE(sort.descending);
}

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
            list.push_back(std::make_unique<AListEm>(
                Account(std::u16string(1, static_cast<char16_t>(u'a' + i)), u"mail.ru")));
        EXPECT_EQ(MoveAccount(list, row.from, row.target), row.moved) << row.name;
        std::u16string order;
        for (const auto& a : list)
            order += a->Login;
        EXPECT_EQ(order, row.order) << row.name;
    }
}

TEST(MinSekProvEm, TenSecondsAnAccountButAtLeastThirty) {
    const std::pair<std::size_t, std::int32_t> rows[] = {
        {0, 30}, {1, 30}, {3, 30}, {4, 40}, {100, 1000}, {8640, 86400}, {1000000, 86400}};
    for (const auto& [accounts, bound] : rows)
        EXPECT_EQ(MinSekProvEm(accounts), bound) << accounts << " accounts";

    Options options;
    options.Spin_ProvEmSek = 30;
    EXPECT_EQ(ApplyMinSekProvEm(options, 4), 40);
    EXPECT_EQ(options.Spin_ProvEmSek, 40);
    options.Spin_ProvEmSek = 600;
    EXPECT_EQ(ApplyMinSekProvEm(options, 4), 40);
    EXPECT_EQ(options.Spin_ProvEmSek, 600);
}

TEST(ProverkaPorta, OnlyTcpPortsReachTheServer) {
    const std::pair<std::int32_t, PortProblem> rows[] = {
        {0, PortProblem::Zero},         {-1, PortProblem::Negative}, {1, PortProblem::None},
        {993, PortProblem::None},       {65535, PortProblem::None},  {65536, PortProblem::TooLarge},
        {99999, PortProblem::TooLarge},
    };
    for (const auto& [port, problem] : rows) {
        EXPECT_EQ(ProverkaPorta(port), problem) << port;
        EXPECT_EQ(PortProblemText(port, 0).empty(), problem == PortProblem::None) << port;
    }
    EXPECT_EQ(PortProblemText(70000, 0), u"Неверный порт IMAP: 70000 (допустимо от 1 до 65535)");
    EXPECT_EQ(PortProblemText(0, 1), u"Няправільны порт IMAP: 0 (дапушчальна ад 1 да 65535)");
    EXPECT_EQ(PortProblemText(0, 2), u"Неправильний порт IMAP: 0 (допустимо від 1 до 65535)");
    EXPECT_EQ(PortProblemText(0, 9), PortProblemText(0, 0));
}

} // namespace
} // namespace qm::core
