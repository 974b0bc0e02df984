/*
 * Qt table models over the shared reminder lists. Both keep a reference to the SharedState and
 * read its vectors on every call, holding no copies. EventsModel reports a cached row count that
 * changes only through setRowCount, and each data call checks the row again against the live
 * events vector. FiredModel reports the live size and grows only through append, which announces
 * the insertion to the views.
 */
#include "notifier/ui/reminder_models.h"

#include "notifier/ui/date_text.h"
#include "platform/utf16_qstring.h"

namespace qm::ui {
EventsModel::EventsModel(core::SharedState& state, const core::LanguageTable& table,
                         QObject* parent)
    : CaptionedTableModel(
          {QStringLiteral("Время, Дата"), QStringLiteral("Событие"), QStringLiteral("Осталось")},
          parent),
      state_(state), table_(table) {}

int EventsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant EventsModel::data(const QModelIndex& index, int role) const {
    // A row the view still counts but the list has dropped since the last setRowCount gives an
    // empty value in every role.
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= state_.events.size())
        return {};
    const core::ReminderEvent& e = *state_.events[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeDate:
            // Core builds the when-text from the event and the language table; dates go through
            // the same short date format as the page's date field.
            return toQString(core::eventWhenText(
                e, table_, [](core::LocalDay day) { return shortDateText(day).toStdU16String(); }));
        case Name:
            return toQString(e.name);
        case Remaining:
            // An event that can never happen (a damaged file) has nothing to count down.
            return core::hasOccurrence(e) ? toQString(core::remainingText(e.remaining, table_))
                                          : QString();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == Remaining)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    case Qt::BackgroundRole:
        if (!core::hasOccurrence(e))
            return {};
        // Only an event with an occurrence gets a colour. Core decides from the remaining time
        // whether the row is near, past or default, and default leaves the view's own background.
        switch (core::eventRowColour(e.remaining)) {
        case core::RowColour::Near:
            return kNearColour;
        case core::RowColour::Past:
            return kPastColour;
        case core::RowColour::Default:
            return {};
        }
        return {};
    default:
        return {};
    }
}

QVariant EventsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The Remaining caption is centred like its cells; every other header request goes to the
    // captions the base class holds.
    if (role == Qt::TextAlignmentRole && section == Remaining)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return CaptionedTableModel::headerData(section, orientation, role);
}

void EventsModel::setRowCount() {
    // A full reset rather than row inserts, because the list may have grown, shrunk or been
    // replaced since the last count.
    beginResetModel();
    rows_ = static_cast<int>(state_.events.size());
    endResetModel();
}

void EventsModel::repaint() {
    // Only the display and background roles are announced, the two that move with the clock. With
    // no rows there is no valid range to announce.
    if (rows_ > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::BackgroundRole});
}

bool EventsModel::sortByColumn(int column) {
    // Core sorts state_.events in place and keeps the column and direction in sort_. The row count
    // is unchanged, so a repaint is enough.
    if (!core::sortEvents(state_.events, sort_, column))
        return false;
    repaint();
    return true;
}

FiredModel::FiredModel(core::SharedState& state, QObject* parent)
    : CaptionedTableModel({QStringLiteral("Дата, Время"), QStringLiteral("Событие")}, parent),
      state_(state) {}

int FiredModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(state_.firedReminders.size());
}

QVariant FiredModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= state_.firedReminders.size())
        return {};
    const core::FiredReminder& entry =
        *state_.firedReminders[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case DateTime:
        return dateTimeText(entry.firedAt);
    case Name:
        return toQString(entry.name);
    default:
        return {};
    }
}

void FiredModel::append(core::FiredReminder entry) {
    // The new row index is the size before the push, so beginInsertRows announces exactly the row
    // the push creates.
    const int row = static_cast<int>(state_.firedReminders.size());
    beginInsertRows({}, row, row);
    state_.firedReminders.push_back(std::make_unique<core::FiredReminder>(std::move(entry)));
    endInsertRows();
}

} // namespace qm::ui
