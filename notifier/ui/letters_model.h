#pragma once

#include "notifier/core/shared_state.h"
#include "notifier/ui/captioned_model.h"

namespace qm::ui {

// `lettersView`'s rows: letters, oldest first, read under the letters lock because a check
// worker may be appending to it. The row count is what the last collection set, not the list's
// live length, so rows appear together with their alert messages.
class LettersModel : public CaptionedTableModel {
    Q_OBJECT
public:
    enum Column { DateTime = 0, ToEmail = 1, From = 2, Subject = 3, ColumnCount = 4 };

    explicit LettersModel(core::SharedState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setRowCount(int rows);
    // What a double click on a row opens; empty strings outside the list.
    struct Target {
        QString webMailUrl;
        QString domain;
    };
    Target letterTarget(int row) const;

private:
    core::SharedState& state_;
    int rows_ = 0;
};

} // namespace qm::ui
