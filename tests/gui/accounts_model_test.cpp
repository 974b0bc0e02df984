/*
 * Tests for AccountsModel over a SharedState whose accounts list holds the rows. The fixture
 * refills three accounts through addAccount before each test. The tests check cells, headers,
 * which view signals each add, update and remove sends, which row selectRow picks after a
 * deletion, sorting by column with the selection following the moved rows, and drag-and-drop moves
 * inside the model. Drops from another model, plain text, copies and the view's cleanup calls are
 * all refused.
 */
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/row_selection.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace qm::ui {
namespace {

// Only login, domain, host and port vary; the web mail URL is always empty and the password always
// "pw".
core::AccountForm accountForm(const char16_t* login, const char16_t* domain, const char16_t* host,
                              std::int32_t port) {
    return {.domain = domain,
            .webMailUrl = u"",
            .login = login,
            .password = u"pw",
            .imapHost = host,
            .imapPort = port};
}

class AccountsModelTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    // Three accounts afresh: boris, anna, вера.
    void reset() {
        // The list is cleared directly before reload. An ASSERT_TRUE that fails below returns only
        // from reset, so the test then runs on with fewer rows.
        state.accounts.clear();
        model.reload();
        for (const auto& e : {accountForm(u"boris", u"bk.ru", u"imap.mail.ru", 993),
                              accountForm(u"anna", u"yandex.ru", u"imap.yandex.ru", 143),
                              accountForm(u"вера", u"ukr.net", u"imap.ukr.net", 10000)})
            ASSERT_TRUE(model.addAccount(e).check.accepted());
    }

    // The display role read as a string; an index past the rows gives an invalid variant and so an
    // empty string.
    QString cell(int row, int column) const { return model.index(row, column).data().toString(); }
    QStringList logins() const {
        QStringList logins;
        for (int r = 0; r < model.rowCount(); ++r)
            logins << cell(r, AccountsModel::Login);
        return logins;
    }

    core::SharedState state;
    // The model is built from state, which is declared first and so exists when the model is
    // constructed.
    AccountsModel model{state};
};

TEST_F(AccountsModelTest, ShowsLoginDomainHostAndPort) {
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(cell(2, AccountsModel::Login), QStringLiteral("вера"));
    EXPECT_EQ(cell(2, AccountsModel::Domain), QStringLiteral("ukr.net"));
    EXPECT_EQ(cell(2, AccountsModel::ImapHost), QStringLiteral("imap.ukr.net"));
    EXPECT_EQ(cell(2, AccountsModel::ImapPort), QStringLiteral("10000"));
    EXPECT_EQ(
        model.index(0, AccountsModel::ImapPort).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
        Qt::AlignCenter);
    // Row 3 is past the three accounts: the model answers with an invalid variant.
    EXPECT_FALSE(model.index(3, 0).data().isValid());

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Логин"));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Порт IMAP"));
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    model.setHeaderTexts({QStringLiteral("Лагін"), QStringLiteral("Дамен"),
                          QStringLiteral("Хост IMAP"), QStringLiteral("Порт IMAP")});
    // All four header texts change with one headerDataChanged signal, not one signal per column.
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дамен"));
}

TEST_F(AccountsModelTest, TellsTheViewOnlyOfRealChanges) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // BORIS at BK.RU matches boris at bk.ru despite the other host and port, so the duplicate
    // check ignores letter case in login and domain. Nothing is inserted.
    EXPECT_EQ(model.addAccount(accountForm(u"BORIS", u"BK.RU", u"other", 1)).check.verdict,
              core::AccountVerdict::Duplicate);
    EXPECT_EQ(inserted.count(), 0);
    const core::AccountChange added =
        model.addAccount(accountForm(u"dima", u"mail.ru", u"imap.mail.ru", 993));
    // A new account is appended: with three rows it lands at row 3.
    EXPECT_EQ(added.row, std::optional<std::size_t>(3));
    EXPECT_EQ(inserted.count(), 1);

    // An empty host is refused before anything changes, so dataChanged stays at zero.
    EXPECT_EQ(model.updateAccount(1, accountForm(u"anna", u"yandex.ru", u"", 993)).check.verdict,
              core::AccountVerdict::EmptyHost);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.updateAccount(1, accountForm(u"anna", u"yandex.ru", u"imap.ya.ru", 993))
                    .check.accepted());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cell(1, AccountsModel::ImapHost), QStringLiteral("imap.ya.ru"));
    // Row 9 is past the four rows and is reported as NoSuchRow, not as a rule failure.
    EXPECT_EQ(model.updateAccount(9, accountForm(u"x", u"y", u"z", 1)).check.verdict,
              core::AccountVerdict::NoSuchRow);

    const core::AccountRemoval last = model.removeAccount(3);
    // Removing dima from row 3, the last row, reports row 2 as the row to select: the new last
    // row.
    EXPECT_EQ(last.row, std::optional<std::size_t>(2));
    EXPECT_EQ(removed.count(), 1);
    // Row 3 no longer exists; the call reports no removal and sends no signal.
    EXPECT_FALSE(model.removeAccount(3).removed);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(AccountsModelTest, DeletingTheLastRowSelectsTheNewLastRow) {
    QTreeView view;
    view.setModel(&model);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QCheckBox checkAllAtOnce;
    const auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& i : view.selectionModel()->selectedRows())
            rows << i.row();
        return rows;
    };

    selectRow(&view, 2, &checkAllAtOnce, state.accounts.size());
    EXPECT_EQ(selectedRows(), QList<int>{2});
    EXPECT_TRUE(checkAllAtOnce.isEnabled());

    struct Step {
        int deleted;
        QList<int> selected;
        bool checkEnabled;
    };
    // Deleting row 2 of 3 selects row 1 with two left. Deleting row 1 selects row 0 with one left.
    // Deleting row 0 selects nothing. The check box stays enabled with 3 and 2 accounts and is
    // disabled with 1 and 0.
    const Step steps[] = {{2, {1}, true}, {1, {0}, false}, {0, {}, false}};
    for (const Step& step : steps) {
        const core::AccountRemoval removal = model.removeAccount(step.deleted);
        ASSERT_TRUE(removal.removed);
        // An empty list gives no row to select; -1 asks selectRow to select nothing.
        selectRow(&view, removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1,
                  &checkAllAtOnce, state.accounts.size());
        EXPECT_EQ(selectedRows(), step.selected) << "after deleting row " << step.deleted;
        EXPECT_EQ(checkAllAtOnce.isEnabled(), step.checkEnabled)
            << "after deleting row " << step.deleted;
    }
    EXPECT_EQ(model.rowCount(), 0);

    // Past the end the step takes the last row.
    reset();
    // Row 7 is past the three rows: row 2 is selected and also made current.
    selectRow(&view, 7, &checkAllAtOnce, state.accounts.size());
    EXPECT_EQ(selectedRows(), QList<int>{2});
    EXPECT_EQ(view.currentIndex().row(), 2);
}

TEST_F(AccountsModelTest, ColumnClicksSortAndTheSelectionFollows) {
    // A selection model with no view. The model's moves alone have to carry anna's selection
    // through the sorts.
    QItemSelectionModel selection(&model);
    selection.select(model.index(1, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows); // anna

    // The list starts sorted by login (see the empty model below), so the first click on that
    // column sorts it descending. Cyrillic вера comes before the Latin logins, and anna moves from
    // row 1 to row 2.
    EXPECT_TRUE(model.sortByColumn(AccountsModel::Login));
    EXPECT_EQ(logins(), (QStringList{QStringLiteral("вера"), QStringLiteral("boris"),
                                     QStringLiteral("anna")}));
    EXPECT_TRUE(model.sortState().descending);
    ASSERT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(selection.selectedRows()[0].row(), 2);

    // A second click on the same column turns the order back to ascending.
    EXPECT_TRUE(model.sortByColumn(AccountsModel::Login));
    EXPECT_EQ(logins(), (QStringList{QStringLiteral("anna"), QStringLiteral("boris"),
                                     QStringLiteral("вера")}));
    EXPECT_FALSE(model.sortState().descending);

    // Clicking another column starts it ascending. The ports sort as numbers, 143, 993, 10000,
    // whereas as text "10000" would come first. Anna is back at row 0.
    EXPECT_TRUE(model.sortByColumn(AccountsModel::ImapPort));
    EXPECT_EQ(logins(), (QStringList{QStringLiteral("anna"), QStringLiteral("boris"),
                                     QStringLiteral("вера")}));
    EXPECT_EQ(model.sortState().column, AccountsModel::ImapPort);
    EXPECT_FALSE(model.sortState().descending);
    EXPECT_EQ(selection.selectedRows()[0].row(), 0);

    core::SharedState empty;
    AccountsModel none(empty);
    // With no rows, sorting reports false and the sort state keeps its default column.
    EXPECT_FALSE(none.sortByColumn(AccountsModel::Domain));
    EXPECT_EQ(none.sortState().column, AccountsModel::Login);
}

TEST_F(AccountsModelTest, DropsMoveTheDraggedAccountToTheRowUnderThePointer) {
    struct Row {
        const char* name;
        int dragged;
        // A view passes row -1 with an item parent for a drop onto that item, and a row with the
        // root parent for a drop between rows.
        int row;       // as the view passes it
        int parentRow; // -1: the root
        bool moved;
        QStringList logins;
    };
    const QString b = QStringLiteral("boris"), a = QStringLiteral("anna"),
                  v = QStringLiteral("вера");
    // The dragged account takes the target's row. Dragging boris onto вера gives anna, вера,
    // boris; a gap at row 1 puts boris at row 1. Row 3 past the end, the empty space and the
    // account's own row move nothing.
    const Row rows[] = {
        {"onto the last row", 0, -1, 2, true, {a, v, b}},
        {"onto the first row", 2, -1, 0, true, {v, b, a}},
        {"between rows", 0, 1, -1, true, {a, b, v}},
        {"below the last row", 0, 3, -1, false, {b, a, v}},
        {"onto the empty space", 0, -1, -1, false, {b, a, v}},
        {"onto itself", 1, -1, 1, false, {b, a, v}},
    };
    for (const Row& row : rows) {
        reset();
        // The index is in column 1: any cell of a row drags the whole row.
        const std::unique_ptr<QMimeData> data(model.mimeData({model.index(row.dragged, 1)}));
        ASSERT_TRUE(data) << row.name;
        const QModelIndex parent =
            row.parentRow < 0 ? QModelIndex() : model.index(row.parentRow, 0);
        // canDropMimeData accepts all of these cases, including those where dropMimeData then
        // moves nothing.
        EXPECT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, row.row, 0, parent))
            << row.name;
        EXPECT_EQ(model.dropMimeData(data.get(), Qt::MoveAction, row.row, 0, parent), row.moved)
            << row.name;
        EXPECT_EQ(logins(), row.logins) << row.name;
    }
}

TEST_F(AccountsModelTest, RefusesDropsFromElsewhereAndTheViewsCleanUp) {
    core::SharedState otherState;
    AccountsModel other(otherState);
    other.addAccount(accountForm(u"x", u"y.org", u"imap.y.org", 993));
    const std::unique_ptr<QMimeData> foreign(other.mimeData({other.index(0, 0)}));
    // Data from another model is refused, though it has the same format.
    EXPECT_FALSE(model.canDropMimeData(foreign.get(), Qt::MoveAction, -1, 0, model.index(1, 0)));
    EXPECT_FALSE(model.dropMimeData(foreign.get(), Qt::MoveAction, -1, 0, model.index(1, 0)));

    QMimeData text;
    text.setText(QStringLiteral("0"));
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::MoveAction, -1, 0, model.index(1, 0)));

    const std::unique_ptr<QMimeData> own(model.mimeData({model.index(0, 0)}));
    // Only a move is taken; the same model's own data offered as a copy is refused.
    EXPECT_FALSE(model.dropMimeData(own.get(), Qt::CopyAction, -1, 0, model.index(1, 0)));

    // What the view does to the source rows after a move must leave the list alone.
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_FALSE(model.setItemData(model.index(0, 0), {{Qt::DisplayRole, QVariant()}}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("boris"));
    // The root gives no flags, so nothing can be dropped beside the rows; items themselves can be
    // dragged.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
}

} // namespace
} // namespace qm::ui
