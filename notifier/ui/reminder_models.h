#pragma once

#include "notifier/core/language.h"
#include "notifier/core/reminder_events.h"
#include "notifier/core/shared_state.h"
#include "notifier/ui/captioned_model.h"

#include <QColor>
#include <QStringList>

namespace qm::ui {

// `eventsView`'s rows: events in list order. Like the list view it stands for, it shows as
// many rows as it was last told (`setRowCount`), and a row past the end of the list shows
// nothing, so the list may change under it between two counts.
class EventsModel : public CaptionedTableModel {
    Q_OBJECT
public:
    enum Column { TimeDate = 0, Name = 1, Remaining = 2, ColumnCount = 3 };

    static inline const QColor kNearColour{151, 255, 173};
    static inline const QColor kPastColour{255, 0, 0};

    // `table` is the window's active language table; it must outlive the model.
    EventsModel(core::SharedState& state, const core::LanguageTable& table,
                QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The row count follows the list (after an add, a delete, a removal or a load).
    void setRowCount();
    // Every row is drawn again (the remaining times move on every tick).
    void repaint();
    // False when nothing was sorted.
    bool sortByColumn(int column);
    const core::EventSort& sortState() const { return sort_; }

private:
    core::SharedState& state_;
    const core::LanguageTable& table_;
    core::EventSort sort_;
    int rows_ = 0;
};

// `firedView`'s rows: firedReminders in firing order. Entries are only ever appended.
class FiredModel : public CaptionedTableModel {
    Q_OBJECT
public:
    enum Column { DateTime = 0, Name = 1, ColumnCount = 2 };

    explicit FiredModel(core::SharedState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(core::FiredReminder entry);

private:
    core::SharedState& state_;
};

} // namespace qm::ui
