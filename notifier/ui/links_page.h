#pragma once

#include "notifier/core/language.h"
#include "notifier/ui/settings.h"

#include <QString>
#include <QWidget>

class QLabel;
class QTableWidget;

namespace qm::ui {

// The links tab: the help file and our web pages, each opened by a click on its title or its
// address.
class LinksPage : public QWidget {
    Q_OBJECT
public:
    explicit LinksPage(const ProgramSettings& settings);

    void applyText(core::LanguageUse use, const QString& text);
    void openLink(int row);

Q_SIGNALS:
    // The help file's row: the window opens it as its help button does.
    void helpAsked();

private:
    void setCell(int row, int column, const QString& text);

    const ProgramSettings& settings_;
    QLabel* headingLabel_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* footnoteLabel_ = nullptr;
};

} // namespace qm::ui
