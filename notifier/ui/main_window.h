#pragma once

#include <QWidget>

namespace qm::ui {

class TAAForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TAAForm1(QWidget* parent = nullptr);
};

} // namespace qm::ui
