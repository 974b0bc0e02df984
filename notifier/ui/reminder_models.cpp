#include "notifier/ui/reminder_models.h"

#include "notifier/ui/date_text.h"

namespace qm::ui {
namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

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
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= state_.ListSob.size())
        return {};
    const core::AListSob& e = *state_.ListSob[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeDate:
            return Q(core::TextVremSob(
                e, table_, [](std::int32_t day) { return ShortDateText(day).toStdU16String(); }));
        case Name:
            return Q(e.Name);
        case Ostal:
            // An event that can never happen (a damaged file) has nothing to count down.
            return core::HasOccurrence(e) ? Q(core::TextOstal(e.Ostal, table_)) : QString();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == Ostal)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    case Qt::BackgroundRole:
        if (!core::HasOccurrence(e))
            return {};
        switch (core::SobRowColour(e.Ostal)) {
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
    if (role == Qt::TextAlignmentRole && section == Ostal)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return CaptionedTableModel::headerData(section, orientation, role);
}

void EventsModel::SetRowCount() {
    beginResetModel();
    rows_ = static_cast<int>(state_.ListSob.size());
    endResetModel();
}

void EventsModel::Repaint() {
    if (rows_ > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::BackgroundRole});
}

bool EventsModel::ColumnClick(int column) {
    if (!core::SortEvents(state_.ListSob, sort_, column))
        return false;
    Repaint();
    return true;
}

FiredModel::FiredModel(core::SharedState& state, QObject* parent)
    : CaptionedTableModel({QStringLiteral("Дата, Время"), QStringLiteral("Событие")}, parent),
      state_(state) {}

int FiredModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(state_.ListSobty.size());
}

QVariant FiredModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= state_.ListSobty.size())
        return {};
    const core::AListSobty& entry = *state_.ListSobty[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case DateTime:
        return TextDataVrem(entry.DT);
    case Name:
        return Q(entry.Name);
    default:
        return {};
    }
}

void FiredModel::Append(core::AListSobty entry) {
    const int row = static_cast<int>(state_.ListSobty.size());
    beginInsertRows({}, row, row);
    state_.ListSobty.push_back(std::make_unique<core::AListSobty>(std::move(entry)));
    endInsertRows();
}

} // namespace qm::ui
