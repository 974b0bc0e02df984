/*
 * Drives the main window's account editor and list through their real widgets, looked up by object
 * name, and checks the shared state behind them. Helpers type an account into the editor fields
 * and click Add, click rows and header sections at their on-screen centres, and read the selection
 * and the stored login order. A ModalAnswerer catches the text of every message box the window
 * raises, and its answer decides questions such as the delete confirmation. Each test starts its
 * own window from a WindowFixture, and one restarts it to read back what Apply stored.
 */
#include "gui_support.h"
#include "notifier/core/account_password.h"
#include "notifier/core/imap_directory.h"
#include "notifier/core/state_file.h"
#include "notifier/ui/accounts_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qm::test {
namespace {

// An account as typed into the editor; a test giving only login, password and domain gets host
// imap.example.org, port 993 and an empty web mail URL.
struct Account {
    QString login;
    QString password;
    QString domain;
    QString host = QStringLiteral("imap.example.org");
    int port = 993;
    QString url{};
};

// Only fills the editor; the domain goes in through setEditText so that a domain missing from the
// drop-down list can still be typed.
void typeAccount(ui::MainWindow& form, const Account& a) {
    control<QLineEdit>(form, "loginEdit")->setText(a.login);
    control<QLineEdit>(form, "passwordEdit")->setText(a.password);
    control<QComboBox>(form, "domainCombo")->setEditText(a.domain);
    control<QLineEdit>(form, "imapHostEdit")->setText(a.host);
    control<QSpinBox>(form, "imapPortSpin")->setValue(a.port);
    control<QLineEdit>(form, "webMailUrlEdit")->setText(a.url);
}

// Fills the editor and presses Add, which may raise a message box that the caller's ModalAnswerer
// must catch.
void addAccount(ui::MainWindow& form, const Account& a) {
    typeAccount(form, a);
    control<QPushButton>(form, "addAccountButton")->click();
}

// The cell of column 0 in the given row, in the view's viewport coordinates, which are what mouse
// clicks on the viewport need.
QRect rowRect(ui::MainWindow& form, int row) {
    return control<QTreeView>(form, "accountsView")
        ->visualRect(control<QTreeView>(form, "accountsView")->model()->index(row, 0));
}

// A real mouse click on the row's centre, so selection goes through the view's own signals and
// loads the account into the editor.
void clickRow(ui::MainWindow& form, int row) {
    QTest::mouseClick(control<QTreeView>(form, "accountsView")->viewport(), Qt::LeftButton, {},
                      rowRect(form, row).center());
}

// The click point is the middle of the section, counted from the section's viewport position, so
// it still lands on the section when the header is scrolled.
void clickHeader(ui::MainWindow& form, int column) {
    QHeaderView* header = control<QTreeView>(form, "accountsView")->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Gives nullopt both when nothing is selected and when several rows are, so a test can tell a
// single selected row apart from either case.
std::optional<int> selectedRow(ui::MainWindow& form) {
    const QModelIndexList rows =
        control<QTreeView>(form, "accountsView")->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return std::nullopt;
    return rows.front().row();
}

// Reads the order of the shared state rather than of the view, so the sorting test proves that the
// accounts themselves are reordered.
QStringList logins(ui::MainWindow& form) {
    QStringList logins;
    for (const auto& a : form.sharedState().accounts)
        logins << QString::fromStdU16String(a->login);
    return logins;
}

// The first window lives in its own block so that it is destroyed before the second one starts and
// reads the stored file back.
TEST(MainWindowAccounts, AnAccountAddedInTheEditorIsShownSelectedAndSurvivesARestart) {
    WindowFixture fixture;
    ModalAnswerer answerer;
    {
        auto form = fixture.start();
        // Every field is padded with spaces to show that the editor trims them before storing. The
        // port 143 also differs from the default 993.
        addAccount(*form, {QStringLiteral("  ivan "), QStringLiteral(" тайна "),
                           QStringLiteral(" example.org"), QStringLiteral(" imap.example.org "),
                           143, QStringLiteral(" https://mail.example.org ")});
        ASSERT_EQ(control<QTreeView>(*form, "accountsView")->model()->rowCount(), 1);
        EXPECT_EQ(selectedRow(*form), 0);
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")
                      ->model()
                      ->index(0, ui::AccountsModel::Domain)
                      .data(),
                  QStringLiteral("example.org"));
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")
                      ->model()
                      ->index(0, ui::AccountsModel::ImapPort)
                      .data(),
                  QStringLiteral("143"));
        // Added is not yet stored: only applying writes the file.
        control<QPushButton>(*form, "applyMailButton")->click();
    }
    auto form = fixture.start();
    // The restart raises no message box and asks no password question, because the stored password
    // opens with the fixture's protection.
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_EQ(answerer.passwordQuestions, 0);
    ASSERT_EQ(form->sharedState().accounts.size(), 1u);
    const core::Account& a = *form->sharedState().accounts.front();
    EXPECT_EQ(a.login, u"ivan");
    // Stored protected, it still opens with the same protection to the typed text, trimmed from "
    // тайна " to "тайна".
    EXPECT_TRUE(core::isProtectedPassword(a.password)) << "the record keeps it protected";
    EXPECT_EQ(core::openPassword(a.password, &fixture.protection()), u"тайна");
    EXPECT_EQ(a.domain, u"example.org");
    EXPECT_EQ(a.imapHost, u"imap.example.org");
    EXPECT_EQ(a.imapPort, 143);
    EXPECT_EQ(a.webMailUrl, u"https://mail.example.org");
    ASSERT_EQ(control<QTreeView>(*form, "accountsView")->model()->rowCount(), 1);
    EXPECT_EQ(control<QTreeView>(*form, "accountsView")->model()->index(0, 0).data(),
              QStringLiteral("ivan"));

    // A click shows the account in the editor, the password masked.
    clickRow(*form, 0);
    EXPECT_EQ(control<QLineEdit>(*form, "loginEdit")->text(), QStringLiteral("ivan"));
    EXPECT_EQ(control<QComboBox>(*form, "domainCombo")->currentText(),
              QStringLiteral("example.org"));
    // The editor holds the opened password in plain text, but the Password echo mode keeps it
    // masked on screen.
    EXPECT_EQ(control<QLineEdit>(*form, "passwordEdit")->text(), QStringLiteral("тайна"));
    EXPECT_EQ(control<QLineEdit>(*form, "passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(control<QSpinBox>(*form, "imapPortSpin")->value(), 143);
    EXPECT_EQ(control<QLineEdit>(*form, "webMailUrlEdit")->text(),
              QStringLiteral("https://mail.example.org"));
}

// Each row adds an account and says how many rows must exist afterwards and which message box, if
// any, must appear.
TEST(MainWindowAccounts, TheEditorRefusesDuplicatesEmptyFieldsAndBadPorts) {
    WindowFixture fixture;
    auto form = fixture.start();
    struct Row {
        const char* name;
        Account account;
        int rowsAfter;
        // An empty message means the add is refused, or accepted, without any box. For instance,
        // no password or no host leaves the count at 2 and shows nothing.
        QString message; // trimmed; empty: no box at all
    } rows[] = {
        {"a first account",
         {QStringLiteral("Ivan"), QStringLiteral("Secret"), QStringLiteral("example.org")},
         1,
         {}},
        {"the same login and domain with another password",
         {QStringLiteral("ivan"), QStringLiteral("other"), QStringLiteral("example.org")},
         2,
         {}},
        {"the same triple in other case",
         {QStringLiteral(" IVAN"), QStringLiteral("SECRET"), QStringLiteral("Example.ORG")},
         2,
         QStringLiteral("IVAN@Example.ORG уже существует в списке")},
        {"no password",
         {QStringLiteral("petr"), QStringLiteral("   "), QStringLiteral("example.org")},
         2,
         {}},
        {"no host",
         {QStringLiteral("petr"), QStringLiteral("pw"), QStringLiteral("example.org"),
          QStringLiteral(" ")},
         2,
         {}},
        {"port 0",
         {QStringLiteral("petr"), QStringLiteral("pw"), QStringLiteral("example.org"),
          QStringLiteral("imap.example.org"), 0},
         2,
         QStringLiteral("Неверный порт IMAP: 0 (допустимо от 1 до 65535)")},
        {"a port above 65535",
         {QStringLiteral("petr"), QStringLiteral("pw"), QStringLiteral("example.org"),
          QStringLiteral("imap.example.org"), 70000},
         2,
         QStringLiteral("Неверный порт IMAP: 70000 (допустимо от 1 до 65535)")},
    };
    // The rows run in order on one window, so every row after the first meets the accounts that
    // earlier rows added.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh answerer for each row, so its texts hold only the boxes that this row's add
        // raised.
        ModalAnswerer answerer;
        addAccount(*form, row.account);
        // Row 2 is accepted although login and domain repeat, because its password differs. Row 3
        // is refused because " IVAN"/"SECRET"/"Example.ORG", trimmed and compared without case,
        // matches "Ivan"/"Secret"/"example.org". Its message quotes the trimmed login and the
        // domain as typed.
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")->model()->rowCount(), row.rowsAfter);
        EXPECT_EQ(static_cast<int>(form->sharedState().accounts.size()), row.rowsAfter);
        if (row.message.isEmpty()) {
            EXPECT_TRUE(answerer.texts.isEmpty());
        } else {
            // The port rows expect exactly one box naming the typed value, 0 or 70000, against the
            // range 1 to 65535.
            ASSERT_EQ(answerer.texts.size(), 1);
            EXPECT_EQ(answerer.texts.front().trimmed(), row.message);
        }
    }

    // Editing the second account into the first one's triple is refused alike.
    clickRow(*form, 1);
    // Row 1 is ivan/other. The password "secret" makes it match row 0's Ivan/Secret without case,
    // so Update is refused.
    control<QLineEdit>(*form, "passwordEdit")->setText(QStringLiteral("secret"));
    {
        ModalAnswerer answerer;
        control<QPushButton>(*form, "updateAccountButton")->click();
        ASSERT_EQ(answerer.texts.size(), 1);
        EXPECT_EQ(answerer.texts.front().trimmed(),
                  QStringLiteral("ivan@example.org уже существует в списке"));
    }
    // After the refusal the stored password is still the old "other", so nothing of the refused
    // edit reached the record.
    EXPECT_EQ(core::openPassword(form->sharedState().accounts[1]->password, &fixture.protection()),
              u"other");

    // A password of its own, or a new host for the first one, is accepted.
    ModalAnswerer answerer;
    // "third" matches no other account, so Update accepts it.
    control<QLineEdit>(*form, "passwordEdit")->setText(QStringLiteral("third"));
    control<QPushButton>(*form, "updateAccountButton")->click();
    // The password is protected at the moment Update stores it, not only when the file is written.
    EXPECT_TRUE(core::isProtectedPassword(form->sharedState().accounts[1]->password))
        << "protected as soon as it goes into the record";
    EXPECT_EQ(core::openPassword(form->sharedState().accounts[1]->password, &fixture.protection()),
              u"third");
    // The host is changed on row 0, and afterwards both the shared state and the view's ImapHost
    // column show the new value.
    clickRow(*form, 0);
    control<QLineEdit>(*form, "imapHostEdit")->setText(QStringLiteral("imap2.example.org"));
    control<QPushButton>(*form, "updateAccountButton")->click();
    EXPECT_EQ(form->sharedState().accounts[0]->imapHost, u"imap2.example.org");
    EXPECT_EQ(control<QTreeView>(*form, "accountsView")
                  ->model()
                  ->index(0, ui::AccountsModel::ImapHost)
                  .data(),
              QStringLiteral("imap2.example.org"));
    // Update keeps row 0 selected and adds no account. No box appears for either accepted update.
    EXPECT_EQ(selectedRow(*form), 0);
    EXPECT_EQ(form->sharedState().accounts.size(), 2u);
    EXPECT_TRUE(answerer.texts.isEmpty());
}

// The three accounts sit in rows 0, 1 and 2 as anna, boris and vera, and the test deletes the
// last, the first and the only one in turn.
TEST(MainWindowAccounts, DeletingAsksFirstAndSelectsTheRowThatTakesItsPlace) {
    WindowFixture fixture;
    auto form = fixture.start();
    for (const char* login : {"anna", "boris", "vera"})
        addAccount(*form,
                   {QLatin1String(login), QStringLiteral("pw"), QStringLiteral("example.org")});
    ASSERT_EQ(form->sharedState().accounts.size(), 3u);

    clickRow(*form, 2);
    {
        // Answering no to the confirmation leaves all three accounts. The question names the
        // account as login@domain.
        ModalAnswerer no(false);
        control<QPushButton>(*form, "deleteAccountButton")->click();
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_EQ(no.texts.front().trimmed(),
                  QStringLiteral("Вы действительно хотите удалить E-mail: vera@example.org ?"));
    }
    EXPECT_EQ(logins(*form), (QStringList{QStringLiteral("anna"), QStringLiteral("boris"),
                                          QStringLiteral("vera")}));

    // From here every confirmation is answered yes, and yes.texts counts the three questions asked
    // in all.
    ModalAnswerer yes;
    control<QPushButton>(*form, "deleteAccountButton")
        ->click(); // the last row: the new last row is selected
    EXPECT_EQ(logins(*form), (QStringList{QStringLiteral("anna"), QStringLiteral("boris")}));
    EXPECT_EQ(selectedRow(*form), 1);
    EXPECT_EQ(control<QLineEdit>(*form, "loginEdit")->text(), QStringLiteral("boris"));
    // Two accounts remain, so check-all-at-once stays enabled. With one account or none it is
    // disabled.
    EXPECT_TRUE(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")->isEnabled());

    // Deleting row 0 moves boris up into row 0, and that row becomes the selection.
    clickRow(*form, 0);
    control<QPushButton>(*form, "deleteAccountButton")
        ->click(); // the first row: the next one moves up into it
    EXPECT_EQ(logins(*form), QStringList{QStringLiteral("boris")});
    EXPECT_EQ(selectedRow(*form), 0);
    EXPECT_FALSE(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")->isEnabled());

    control<QPushButton>(*form, "deleteAccountButton")->click();
    EXPECT_TRUE(form->sharedState().accounts.empty());
    EXPECT_EQ(control<QTreeView>(*form, "accountsView")->model()->rowCount(), 0);
    EXPECT_FALSE(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")->isEnabled());
    EXPECT_EQ(yes.texts.size(), 3);

    // Nothing selected: no question, nothing happens.
    control<QPushButton>(*form, "deleteAccountButton")->click();
    control<QPushButton>(*form, "updateAccountButton")->click();
    EXPECT_EQ(yes.texts.size(), 3);
    EXPECT_TRUE(form->sharedState().accounts.empty());
}

// The accounts are boris on c.example, Vera on a.example and anna on b.example, and boris stays
// selected while the header is clicked.
TEST(MainWindowAccounts, HeaderClicksSortTheAccountsAndTheSelectionFollows) {
    WindowFixture fixture;
    auto form = fixture.start();
    ModalAnswerer answerer;
    addAccount(*form, {QStringLiteral("boris"), QStringLiteral("pw"), QStringLiteral("c.example")});
    addAccount(*form, {QStringLiteral("Vera"), QStringLiteral("pw"), QStringLiteral("a.example")});
    addAccount(*form, {QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("b.example")});
    clickRow(*form, 0); // boris

    struct Row {
        const char* name;
        int column;
        QStringList logins;
        Qt::SortOrder indicator;
    } rows[] = {
        {"the first click on the login sorts descending",
         ui::AccountsModel::Login,
         {QStringLiteral("Vera"), QStringLiteral("boris"), QStringLiteral("anna")},
         Qt::DescendingOrder},
        {"a second click ascending",
         ui::AccountsModel::Login,
         {QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("Vera")},
         Qt::AscendingOrder},
        {"another column ascending",
         ui::AccountsModel::Domain,
         {QStringLiteral("Vera"), QStringLiteral("anna"), QStringLiteral("boris")},
         Qt::AscendingOrder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clickHeader(*form, row.column);
        // The shared state itself follows each sort, and the header shows the column and direction
        // that were just used.
        EXPECT_EQ(logins(*form), row.logins);
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")->header()->sortIndicatorSection(),
                  row.column);
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")->header()->sortIndicatorOrder(),
                  row.indicator);
        // The selection stays on boris wherever the sort moves him, found through the shared state
        // at the selected row.
        const auto selected = selectedRow(*form);
        ASSERT_TRUE(selected);
        EXPECT_EQ(form->sharedState().accounts[static_cast<std::size_t>(*selected)]->login,
                  u"boris");
    }
    EXPECT_TRUE(answerer.texts.isEmpty());
}

// The interval 30 is applied first. Each added account then checks the interval spin box's minimum
// and value, the stored option and the check-all switch.
TEST(MainWindowAccounts, AccountsAddedRaiseTheIntervalsLowerBound) {
    WindowFixture fixture;
    auto form = fixture.start();
    control<QSpinBox>(*form, "checkIntervalSpin")->setValue(30);
    control<QPushButton>(*form, "applyMailButton")->click();
    struct Step {
        int minimum;
        int value;
        bool checkAllEnabled;
    } steps[] = {{30, 30, false}, {30, 30, true}, {30, 30, true}, {40, 40, true}, {50, 50, true}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i + 1);
        addAccount(*form, {QStringLiteral("user%1").arg(i), QStringLiteral("pw"),
                           QStringLiteral("example.org")});
        ASSERT_EQ(form->sharedState().accounts.size(), i + 1);
        EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->minimum(), steps[i].minimum);
        EXPECT_EQ(control<QSpinBox>(*form, "checkIntervalSpin")->value(), steps[i].value);
        EXPECT_EQ(form->sharedState().options.checkIntervalSeconds, steps[i].value);
        // Check-all-at-once is enabled from the second account on.
        EXPECT_EQ(control<QCheckBox>(*form, "checkAllAtOnceCheckBox")->isEnabled(),
                  steps[i].checkAllEnabled);
    }
}

// The domain drop-down lists exactly the built-in IMAP directory, in its order, and the shared
// state's directory holds the same number of entries.
TEST(MainWindowAccounts, TheDomainBoxHoldsTheBuiltInDirectoryAndFillsHostAndPort) {
    WindowFixture fixture; // its directory address is refused at once
    auto form = fixture.start();
    const std::vector<core::ImapDirectoryEntry> builtIn = core::builtInImapEntries();
    ASSERT_GE(builtIn.size(), 2u);
    ASSERT_EQ(control<QComboBox>(*form, "domainCombo")->count(), static_cast<int>(builtIn.size()));
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        EXPECT_EQ(control<QComboBox>(*form, "domainCombo")
                      ->itemText(static_cast<int>(i))
                      .toStdU16String(),
                  builtIn[i].domain);
    EXPECT_EQ(form->sharedState().imapDirectory.size(), builtIn.size());
    // No domain is chosen at start, so the editor opens with an empty domain.
    EXPECT_TRUE(control<QComboBox>(*form, "domainCombo")->currentText().isEmpty());

    // Choosing the second domain with the keyboard, as from the drop-down.
    control<QLineEdit>(*form, "webMailUrlEdit")->setText(QStringLiteral("https://web.example"));
    // Index 0 is set first so that one Down key from the focused box lands on entry 1.
    control<QComboBox>(*form, "domainCombo")->setCurrentIndex(0);
    control<QComboBox>(*form, "domainCombo")->setFocus();
    QTest::keyClick(control<QComboBox>(*form, "domainCombo"), Qt::Key_Down);
    EXPECT_EQ(control<QComboBox>(*form, "domainCombo")->currentText().toStdU16String(),
              builtIn[1].domain);
    // Choosing a domain fills host and port from its directory entry, but leaves the web mail URL
    // that was typed.
    EXPECT_EQ(control<QLineEdit>(*form, "imapHostEdit")->text().toStdU16String(), builtIn[1].host);
    EXPECT_EQ(control<QSpinBox>(*form, "imapPortSpin")->value(), builtIn[1].port);
    EXPECT_EQ(control<QLineEdit>(*form, "webMailUrlEdit")->text(),
              QStringLiteral("https://web.example"));
}

// A double click on a row opens that account's web mail, and UrlCatcher records the URLs asked
// for, in order.
TEST(MainWindowAccounts, ADoubleClickOpensTheWebMail) {
    WindowFixture fixture;
    auto form = fixture.start();
    ModalAnswerer answerer;
    addAccount(*form,
               {QStringLiteral("ivan"), QStringLiteral("pw"), QStringLiteral(" example.org ")});
    addAccount(*form, {QStringLiteral("olga"), QStringLiteral("pw"), QStringLiteral("example.net"),
                       QStringLiteral("imap.example.net"), 993,
                       QStringLiteral("https://mail.example.net/inbox")});
    UrlCatcher catcher;
    for (int row : {0, 1}) {
        const QPoint at = rowRect(*form, row).center();
        // A single click first selects the row, and the double click at the same point then opens
        // it.
        QTest::mouseClick(control<QTreeView>(*form, "accountsView")->viewport(), Qt::LeftButton, {},
                          at);
        QTest::mouseDClick(control<QTreeView>(*form, "accountsView")->viewport(), Qt::LeftButton,
                           {}, at);
    }
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("http://example.org")),
                                         QUrl(QStringLiteral("https://mail.example.net/inbox"))}));
}

// Language 1 is applied through the combo's item data. The test then checks the translated labels,
// the button tooltips (which keep their surrounding spaces) and the model's header texts.
TEST(MainWindowAccounts, TheEditorSpeaksTheAppliedLanguageAndItsColumnsStayInRange) {
    WindowFixture fixture;
    auto form = fixture.start();
    control<QComboBox>(*form, "languageCombo")
        ->setCurrentIndex(control<QComboBox>(*form, "languageCombo")->findData(1));
    control<QPushButton>(*form, "applyMailButton")->click();
    EXPECT_EQ(control<QLabel>(*form, "domainLabel")->text(), QStringLiteral("Дамен"));
    EXPECT_EQ(control<QLabel>(*form, "webMailUrlLabel")->text(), QStringLiteral("URL уваходных"));
    EXPECT_EQ(control<QLabel>(*form, "loginLabel")->text(), QStringLiteral("Лагін"));
    EXPECT_EQ(control<QPushButton>(*form, "addAccountButton")->toolTip(),
              QStringLiteral(" Дадаць "));
    EXPECT_EQ(control<QPushButton>(*form, "deleteAccountButton")->toolTip(),
              QStringLiteral(" Выдаліць "));
    const QAbstractItemModel* model = control<QTreeView>(*form, "accountsView")->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Лагін"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дамен"));

    // Each row resizes one column to the wanted width and expects the width the view keeps.
    struct Row {
        int column;
        int wanted;
        int held;
    } rows[] = {{ui::AccountsModel::Login, 400, 300},
                {ui::AccountsModel::Domain, 10, 50},
                {ui::AccountsModel::ImapHost, 200, 200},
                {ui::AccountsModel::ImapPort, 150, 100},
                {ui::AccountsModel::ImapPort, 5, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wanted);
        control<QTreeView>(*form, "accountsView")->header()->resizeSection(row.column, row.wanted);
        EXPECT_EQ(control<QTreeView>(*form, "accountsView")->header()->sectionSize(row.column),
                  row.held);
    }
}

// Every control of the mail tab whole, inside the tab and clear of the others, in each language.
TEST(MainWindowAccounts, TheMailTabFitsTheWindowInEveryLanguage) {
    // Each language gets its own fixture and window, so no state carries over from the language
    // before.
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        WindowFixture fixture;
        auto form = fixture.start();
        control<QComboBox>(*form, "languageCombo")
            ->setCurrentIndex(control<QComboBox>(*form, "languageCombo")->findData(language));
        control<QPushButton>(*form, "applyMailButton")->click();
        // Events are processed so that the relayout after the language change settles before any
        // geometry is read. The window size is fixed at 535 by 642.
        QApplication::processEvents();
        ASSERT_EQ(form->size(), QSize(535, 642));

        QWidget* tab = control<QWidget>(*form, "mailTab");
        std::vector<QWidget*> controls;
        // Only visible direct children of the tab or of the account group are checked, and Qt's
        // internal widgets named with "qt_" are skipped.
        for (QWidget* w : tab->findChildren<QWidget*>()) {
            const bool ours = w->parentWidget() == tab ||
                              w->parentWidget() == control<QGroupBox>(*form, "accountGroup");
            if (ours && w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
                controls.push_back(w);
        }
        // More than 40 controls must be found, so that an empty or short collection cannot pass
        // the checks below without testing anything.
        ASSERT_GT(controls.size(), 40u);
        for (QWidget* w : controls) {
            SCOPED_TRACE(w->objectName().toStdString());
            // Every box is mapped into tab coordinates, so controls inside the account group are
            // compared on the same footing as the tab's own controls.
            const QRect box(w->mapTo(tab, QPoint(0, 0)), w->size());
            EXPECT_TRUE(tab->rect().contains(box));
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* button = qobject_cast<QAbstractButton*>(w);
            if ((label && !label->text().isEmpty()) || (button && !button->text().isEmpty())) {
                // A label or button with text must be at least as wide as its size hint.
                EXPECT_GE(w->width(), w->sizeHint().width()); // the text is not cut
            }
            for (QWidget* other : controls) {
                // A widget and its ancestors always overlap, such as the account group and the
                // controls inside it, so those pairs are skipped.
                if (other == w || w->isAncestorOf(other) || other->isAncestorOf(w))
                    continue;
                const QRect otherBox(other->mapTo(tab, QPoint(0, 0)), other->size());
                EXPECT_FALSE(box.intersects(otherBox)) << other->objectName().toStdString();
            }
        }
    }
}

} // namespace
} // namespace qm::test
