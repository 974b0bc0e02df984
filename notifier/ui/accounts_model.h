#pragma once

#include "notifier/core/accounts.h"
#include "notifier/core/shared_state.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace qm::ui {

// `accountsView`'s rows: accounts, one account a row, in list (and check) order. Changes to the
// list go through this model so the view follows them. The columns show only what the window's
// thread alone writes (login, domain, host, port), so reading them needs no letters lock.
//
// Sorting follows the list's own rule (the remembered column; the first click on "Логин" sorts
// descending): connect the header's sectionClicked to sortByColumn and leave the view's own
// sorting off. Reordering by drag and drop: the view in InternalMove mode with overwrite mode on,
// so a drop lands on the row under the pointer; the model moves the account there itself and
// refuses removing and clearing rows, so the view's clean-up after a move does nothing.
class AccountsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Login = 0, Domain = 1, ImapHost = 2, ImapPort = 3, ColumnCount = 4 };

    explicit AccountsModel(core::SharedState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Column captions: language lines 19, 16, 17 and 18 in column order.
    void setHeaderTexts(const QStringList& texts);

    // The editor's operations; each returns the core's verdict and the row to select.
    core::AccountChange addAccount(const core::AccountForm& editor);
    core::AccountChange updateAccount(int row, const core::AccountForm& editor);
    core::AccountRemoval removeAccount(int row);

    // `sortAccountsByColumn`; false when nothing was sorted (an empty list).
    bool sortByColumn(int column);
    const core::AccountSort& sortState() const { return sort_; }

    // A drag and drop in the list: the account at `from` to the row `target`.
    bool moveAccount(int from, int target);

    // After accounts was replaced wholesale (the state file was read).
    void reload();

    static const QString kMimeType;

private:
    core::SharedState& state_;
    core::AccountSort sort_;
    QStringList headers_;
};

} // namespace qm::ui
