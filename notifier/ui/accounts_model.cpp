/*
 * Presents the account list in core::SharedState to a Qt table view, and every change to the list
 * goes through it so the view hears of inserts, removals, moves, sorts and resets as they happen.
 * Readers pass view rows through rowIndex, which rejects rows outside the list. Edits call the
 * core functions between the matching begin and end notifications. Drag and drop carries only the
 * dragged row, tagged with the process and the model that made it, and a drop turns into
 * moveAccount.
 */
#include "notifier/ui/accounts_model.h"

#include <QCoreApplication>
#include <QMimeData>
#include <algorithm>
#include <memory>
#include <vector>

namespace qm::ui {
namespace {

// Who dragged: this process and this model, so a drop from anywhere else is refused.
QByteArray dragSource(const AccountsModel* model) {
    // The tag is "pid:address"; mimeData appends ":row", so a payload reads "pid:address:row".
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(model));
}

// Maps a view row to a list index, or to nothing when it is negative or at or past the count, e.g.
// row 3 of 3 accounts.
std::optional<std::size_t> rowIndex(int row, std::size_t count) {
    if (row < 0 || static_cast<std::size_t>(row) >= count)
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

} // namespace

const QString AccountsModel::kMimeType = QStringLiteral("application/x-quorvamail-account-row");

AccountsModel::AccountsModel(core::SharedState& state, QObject* parent)
    : QAbstractTableModel(parent),
      state_(state), headers_{QStringLiteral("Логин"), QStringLiteral("Домен"),
                              QStringLiteral("Хост IMAP"), QStringLiteral("Порт IMAP")} {}

int AccountsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(state_.accounts.size());
}

int AccountsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const {
    const auto row = rowIndex(index.row(), state_.accounts.size());
    if (!index.isValid() || !row)
        return {};
    const core::Account& a = *state_.accounts[*row];
    // Alignment is answered before the display-role check so the port column is centred; every
    // other role gets an empty QVariant.
    if (role == Qt::TextAlignmentRole && index.column() == ImapPort)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Login:
        return QString::fromStdU16String(a.login);
    case Domain:
        return QString::fromStdU16String(a.domain);
    case ImapHost:
        return QString::fromStdU16String(a.imapHost);
    case ImapPort:
        return QString::number(a.imapPort);
    default:
        return {};
    }
}

QVariant AccountsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal sections 0 to 3 have captions; vertical headers get nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headers_[section];
    if (role == Qt::TextAlignmentRole && section == ImapPort)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags AccountsModel::flags(const QModelIndex& index) const {
    // The space below the rows takes no drop: such a drop has no target row.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
}

Qt::DropActions AccountsModel::supportedDragActions() const {
    return Qt::MoveAction;
}

Qt::DropActions AccountsModel::supportedDropActions() const {
    return Qt::MoveAction;
}

QStringList AccountsModel::mimeTypes() const {
    return {kMimeType};
}

QMimeData* AccountsModel::mimeData(const QModelIndexList& indexes) const {
    // Only the first valid index's row is carried, so a drag moves one account even when several
    // cells are selected.
    const auto first = std::find_if(indexes.begin(), indexes.end(),
                                    [](const QModelIndex& i) { return i.isValid(); });
    if (first == indexes.end())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(kMimeType, dragSource(this) + ':' + QByteArray::number(first->row()));
    return data.release(); // the view's drag takes it
}

bool AccountsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                    const QModelIndex&) const {
    if (!data || action != Qt::MoveAction || !data->hasFormat(kMimeType))
        return false;
    const QByteArray payload = data->data(kMimeType);
    // The trailing ':' makes the address match exactly: without it, a model whose address digits
    // begin another model's address would also pass.
    const QByteArray source = dragSource(this) + ':';
    return payload.startsWith(source);
}

bool AccountsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    bool ok = false;
    // Reads the row after "pid:address:". A payload with no valid number there refuses the drop.
    const int from = data->data(kMimeType).mid(dragSource(this).size() + 1).toInt(&ok);
    if (!ok)
        return false;
    // The row under the drop point: the item dropped on, or the row a between-rows drop names.
    const int target = parent.isValid() ? parent.row() : row;
    return moveAccount(from, target);
}

void AccountsModel::setHeaderTexts(const QStringList& texts) {
    // Extra texts are ignored, and missing ones leave the earlier captions in place; the whole
    // header is still signalled as changed.
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i)
        headers_[i] = texts[i];
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

core::AccountChange AccountsModel::addAccount(const core::AccountForm& editor) {
    // The view may hear of a new row only when there will be one.
    const core::AccountCheck check =
        core::validateAccount(state_.accounts, editor, std::nullopt, state_.protection);
    if (!check.accepted())
        return {.check = check};
    // The new row is announced at the end of the view, at the index equal to the current count.
    const int at = rowCount();
    beginInsertRows({}, at, at);
    core::AccountChange change = core::addAccount(state_, editor);
    endInsertRows();
    return change;
}

core::AccountChange AccountsModel::updateAccount(int row, const core::AccountForm& editor) {
    const auto selected = rowIndex(row, state_.accounts.size());
    if (!selected)
        return {.check = {.verdict = core::AccountVerdict::NoSuchRow}};
    core::AccountChange change = core::updateAccount(state_, *selected, editor);
    // A rejected edit changes nothing in the list, so only an accepted one repaints the row's four
    // cells.
    if (change.check.accepted())
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return change;
}

core::AccountRemoval AccountsModel::removeAccount(int row) {
    const auto selected = rowIndex(row, state_.accounts.size());
    // An out-of-range row returns a default AccountRemoval and tells the view nothing.
    if (!selected)
        return {};
    beginRemoveRows({}, row, row);
    core::AccountRemoval removal = core::removeAccount(state_, *selected);
    endRemoveRows();
    return removal;
}

bool AccountsModel::sortByColumn(int column) {
    // An empty list or a column outside 0 to 3 returns false before any layout signal, so views
    // never see a change that was started and not finished.
    if (state_.accounts.empty() || column < 0 || column >= ColumnCount)
        return false;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (the selection among them) follow their accounts.
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes are remembered by the account they point at, not by row, because the rows
    // change under the sort.
    std::vector<const core::Account*> records;
    records.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        records.push_back(state_.accounts[static_cast<std::size_t>(i.row())].get());

    // The column and sort_ go to core::sortAccounts, and its answer is what this method returns.
    const bool sorted = core::sortAccounts(state_.accounts, sort_, column);

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const auto at = std::find_if(state_.accounts.begin(), state_.accounts.end(),
                                     [&](const auto& a) { return a.get() == records[k]; });
        // Each persistent index keeps its column and takes the row its account has after sorting;
        // e.g. a selection on an account that moves from row 0 to row 2 follows it to row 2.
        after.push_back(index(static_cast<int>(at - state_.accounts.begin()), before[k].column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return sorted;
}

bool AccountsModel::moveAccount(int from, int target) {
    const std::size_t count = state_.accounts.size();
    const auto f = rowIndex(from, count);
    const auto t = rowIndex(target, count);
    if (count < 2 || !f || !t || *f == *t)
        return false;
    // beginMoveRows counts the destination before the move: one past the target when moving down.
    const int destination = target > from ? target + 1 : target;
    // beginMoveRows refuses a move that would leave the row where it is, and then the list is not
    // touched.
    if (!beginMoveRows({}, from, from, {}, destination))
        return false;
    core::moveAccount(state_.accounts, f, t);
    endMoveRows();
    return true;
}

void AccountsModel::reload() {
    // The accounts are already replaced, so an empty reset makes the views drop every index and
    // ask for all rows anew.
    beginResetModel();
    endResetModel();
}

} // namespace qm::ui
