/*
 * Builds the links tab: a heading, a three-column table with one row per core::kLinkRows entry,
 * and a footnote, all starting with built-in texts. A click on a title or an address calls
 * openLink. openLink either asks the window for the help file through helpAsked or opens a web
 * page whose address comes from the settings. applyText later puts in language lines, reaching the
 * table's cells by fixed row and column.
 */
#include "notifier/ui/links_page.h"

#include "notifier/ui/dialogs.h"
#include "notifier/ui/page_widgets.h"
#include "notifier/ui/plain_text.h"
#include "notifier/ui/web_pages.h"
#include "platform/shell.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>

namespace qm::ui {

LinksPage::LinksPage(const ProgramSettings& settings) : settings_(settings) {
    setObjectName(QStringLiteral("linksTab"));
    headingLabel_ = named(new QLabel(builtInText(3)), "linksHeadingLabel");
    QFont headingFont = headingLabel_->font();
    headingFont.setBold(true);
    // Scales whichever unit the font was given in. For example, 12 px becomes qRound(15.6) = 16
    // px, and 9 pt becomes 11.7 pt.
    if (headingFont.pixelSize() > 0) // the window's text has a size in pixels
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.3));
    else
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingLabel_->setFont(headingFont);
    headingLabel_->setWordWrap(true);

    const int rows = static_cast<int>(std::size(core::kLinkRows));
    table_ = named(new QTableWidget(rows, 3), "linksTable");
    table_->setHorizontalHeaderLabels({builtInText(10), builtInText(11), builtInText(12)});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(true);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < rows; ++row) {
        const core::LinkRow& link = core::kLinkRows[row];
        // The help row shows the help file's name. Every other row shows the full address that
        // webPageUrl builds from the settings and the row's path.
        const QString address = link.target == core::LinkTarget::HelpFile
                                    ? QLatin1String(platform::kHelpFileName)
                                    : webPageUrl(settings_, link.path);
        const QString texts[] = {builtInText(link.titleLine), builtInText(link.descriptionLine),
                                 address};
        // Column 0 holds the title, column 1 the description and column 2 the address; only
        // columns 0 and 2 get the link look.
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            if (column != 1) {
                // Titles and addresses open their page when clicked; underlined like links, in
                // the skin's own text colour so every skin keeps them readable.
                QFont font = item->font();
                font.setUnderline(true);
                item->setFont(font);
                item->setToolTip(address);
            }
            table_->setItem(row, column, item);
        }
    }
    // Clicks on the description column do nothing, matching the cells left without an underline or
    // tool tip.
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != 1)
            openLink(row);
    });

    footnoteLabel_ = named(new QLabel(builtInText(13)), "linksFootnoteLabel");
    footnoteLabel_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(headingLabel_);
    layout->addWidget(table_, 1);
    layout->addWidget(footnoteLabel_);
}

void LinksPage::openLink(int row) {
    // Checks the row against core::kLinkRows itself, so an out-of-range row from any caller does
    // nothing.
    if (row < 0 || row >= static_cast<int>(std::size(core::kLinkRows)))
        return;
    const core::LinkRow& link = core::kLinkRows[row];
    if (link.target == core::LinkTarget::HelpFile) {
        Q_EMIT helpAsked(); // it acknowledges the click itself
        return;
    }
    openWebPage(settings_, link.path);
    playClickSound();
}

void LinksPage::setCell(int row, int column, const QString& text) {
    // A cell the table does not have is skipped quietly.
    if (QTableWidgetItem* item = table_->item(row, column))
        item->setText(text);
}

void LinksPage::applyText(core::LanguageUse use, const QString& text) {
    using enum core::LanguageUse;
    switch (use) {
    // The cases below treat rows 0, 1 and 2 as the help, home and problem rows, so they depend on
    // that order in core::kLinkRows.
    case LinksHeading:
        setPlainLabelText(headingLabel_, text);
        break;
    case LinkHelpTitle:
        setCell(0, 0, text);
        break;
    case LinkHelpDescription:
        setCell(0, 1, text);
        break;
    case LinkHomeTitle:
        setCell(1, 0, text);
        break;
    case LinkHomeDescription:
        setCell(1, 1, text);
        break;
    case LinkProblemTitle:
        setCell(2, 0, text);
        break;
    case LinkProblemDescription:
        setCell(2, 1, text);
        break;
    case LinksColumnTitle:
        // These header items exist because setHorizontalHeaderLabels made one for each column.
        table_->horizontalHeaderItem(0)->setText(text);
        break;
    case LinksColumnDescription:
        table_->horizontalHeaderItem(1)->setText(text);
        break;
    case LinksColumnLink:
        table_->horizontalHeaderItem(2)->setText(text);
        break;
    case LinksFootnote:
        setPlainLabelText(footnoteLabel_, text);
        break;
    // Uses meant for other pages pass through untouched.
    default:
        break;
    }
}

} // namespace qm::ui
