#pragma once

#include "notifier/core/shared_state.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace qm::ui {

// `ListView_Pism`'s rows: ListPism, oldest first, read under the letters lock because a check
// worker may be appending to it. The row count is what the last collection set, not the list's
// live length, so rows appear together with their alert messages.
class LettersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateTime = 0, ToEmail = 1, From = 2, Subject = 3, ColumnCount = 4 };

    LettersModel(core::SharedState& state, QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    void SetRowCount(int rows);
    // What a double click on a row opens; empty strings outside the list.
    struct Target {
        QString UrlVhod;
        QString Domain;
    };
    Target LetterTarget(int row) const;

private:
    core::SharedState& state_;
    QStringList headers_;
    int rows_ = 0;
};

} // namespace qm::ui
