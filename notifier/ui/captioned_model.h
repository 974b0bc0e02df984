#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace qm::ui {

// A table of fixed columns whose captions the language table changes: one column a caption.
class CaptionedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CaptionedTableModel(QStringList captions, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    QStringList captions_;
};

} // namespace qm::ui
