// The window's controls and their arrangement. Texts here are the Russian ones the window starts
// with; the language table replaces them when it is applied.
#include "notifier/core/language.h"
#include "notifier/core/options.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/button_images.h"
#include "notifier/ui/flag_images.h"
#include "notifier/ui/main_window.h"
#include "platform/shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace qm::ui {
namespace {

// Sets the object name and returns the same pointer, so construction, naming and assignment fit in
// one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* makeSpinBox(const char* name, int min, int max) {
    // Every spin box made here shares the 90-pixel width, so the value columns of the rows line
    // up.
    auto* spin = named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setFixedWidth(90);
    return spin;
}

QLineEdit* makeLineEdit(const char* name, int maxLength) {
    auto* edit = named(new QLineEdit, name);
    // maxLength limits what can be typed or pasted into the edit, not what the program may set in
    // it later.
    edit->setMaxLength(maxLength);
    return edit;
}

// A list view with its column captions; the models come with the lists they show.
QTreeView* listView(const char* name, const QStringList& columns) {
    auto* view = named(new QTreeView, name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A header-only model with no rows and one column for each caption; parented to the view so it
    // is deleted with it.
    auto* headers = new QStandardItemModel(0, static_cast<int>(columns.size()), view);
    headers->setHorizontalHeaderLabels(columns);
    view->setModel(headers);
    // The last column takes whatever width the others leave.
    view->header()->setStretchLastSection(true);
    return view;
}

// With stretch on, the trailing stretch pushes the widgets to the left; callers that pass false
// give the extra width to one widget through setStretch instead.
QHBoxLayout* makeRow(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (QWidget* w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    return row;
}

// Longest text the sound-file and language-file edits accept.
constexpr int kFileNameLimit = 299;
constexpr int kListsGroupHeight = 166; // the letters and the messages groups, on a roomy screen
constexpr int kFontPixels = 12;        // 9 points on a 96 dpi screen

// `accountsView`'s columns: the width they start with and the range a user may drag them to. The
// four fit the list beside a vertical scroll bar, and the port column shows its whole caption.
struct ColumnWidth {
    int width;
    int minimum;
    int maximum;
};
// Indexed by AccountsModel's column numbers, so the order of the rows must match the model's
// columns.
constexpr ColumnWidth kAccountColumns[] = {
    {140, 50, 300}, // login
    {120, 50, 300}, // domain
    {130, 50, 300}, // host
    {85, 30, 100},  // port
};

// A speed button: our picture, no text, its hint from the language table.
QPushButton* speedButton(const char* name, const QIcon& icon, const QString& hint) {
    // No text is set, so only the 20-pixel icon shows; the hint reaches the user only as the
    // tooltip.
    auto* button = named(new QPushButton, name);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setFixedWidth(34);
    return button;
}

// The Russian text a control shows until a language table is applied.
QString builtInText(int line) {
    // Copies the given line of built-in table 0; the language table's texts replace it later.
    return QString::fromStdU16String(std::u16string(core::builtInLines(0)[line]));
}

} // namespace

// Sets the shared font first and then builds the tabs, so every control created below starts out
// with it.
void MainWindow::buildControls() {
    // The window's size is fixed in pixels, so the size of its text is too: the desktop's font
    // family at the size the layout was made for, whatever size the desktop asks for (a 10 or 11
    // point desktop font would cut the longest texts off). Our dialogs share it.
    QFont font = QApplication::font();
    font.setPixelSize(kFontPixels);
    QApplication::setFont(font);
    // The window itself was made in the desktop's font; a style sheet polishes each control
    // against its parent's font as it stands then, so the window must not wait for the
    // application's font change to reach it.
    setFont(font);

    // Each tab is built completely before it is added; the language code looks the tabs up with
    // indexOf, so their positions are not hard-wired there.
    tabs = named(new QTabWidget(this), "tabs");
    mailTab = buildMailTab();
    remindersTab = buildRemindersTab();
    linksTab = buildLinksTab();
    tabs->addTab(mailTab, QStringLiteral("Почта"));
    tabs->addTab(remindersTab, QStringLiteral("Напоминания"));
    tabs->addTab(linksTab, builtInText(2));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs);
}

QWidget* MainWindow::buildMailTab() {
    auto* tab = named(new QWidget, "mailTab");

    accountGroup = named(new QGroupBox(QStringLiteral("Настройки E-mail")), "accountGroup");
    domainLabel = named(new QLabel(builtInText(16)), "domainLabel");
    domainCombo = named(new QComboBox, "domainCombo");
    webMailUrlLabel = named(new QLabel(builtInText(48)), "webMailUrlLabel");
    webMailUrlEdit = named(new QLineEdit, "webMailUrlEdit");
    loginLabel = named(new QLabel(builtInText(19)), "loginLabel");
    loginEdit = named(new QLineEdit, "loginEdit");
    passwordLabel = named(new QLabel(builtInText(20)), "passwordLabel");
    passwordEdit = named(new QLineEdit, "passwordEdit");
    imapHostLabel = named(new QLabel(builtInText(17)), "imapHostLabel");
    imapHostEdit = named(new QLineEdit, "imapHostEdit");
    imapPortLabel = named(new QLabel(builtInText(18)), "imapPortLabel");
    // No range is set on the port spin box here; only its width matches the other spin boxes.
    imapPortSpin = named(new QSpinBox, "imapPortSpin");
    imapPortSpin->setFixedWidth(90);
    // Called only once all of the editor's fields above exist.
    setUpAccountEditor(accountEditor());
    addAccountButton =
        speedButton("addAccountButton", addButtonImage(), QStringLiteral(" Добавить "));
    updateAccountButton =
        speedButton("updateAccountButton", editButtonImage(), QStringLiteral(" Редактировать "));
    deleteAccountButton =
        speedButton("deleteAccountButton", deleteButtonImage(), QStringLiteral(" Удалить "));

    // The fields in two label-field pairs a row, the buttons beside them, the list below.
    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    // Three rows of label, field, label, field, button; the labels are always in columns 0 and 2.
    const std::array<std::array<QWidget*, 5>, 3> cells = {{
        {domainLabel, domainCombo, webMailUrlLabel, webMailUrlEdit, addAccountButton},
        {loginLabel, loginEdit, passwordLabel, passwordEdit, updateAccountButton},
        {imapHostLabel, imapHostEdit, imapPortLabel, imapPortSpin, deleteAccountButton},
    }};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            QWidget* cell = cells[row][column];
            // Only the port spin box, at row 2, column 3, is aligned left in its cell; every other
            // cell uses the default alignment.
            editor->addWidget(cell, row, column,
                              column == 3 && row == 2 ? Qt::AlignLeft : Qt::Alignment());
            // Each label is paired with the field to its right, for example passwordLabel at row
            // 1, column 2 with passwordEdit at column 3; column + 1 is never past the end because
            // no label sits in the last column.
            if (auto* label = qobject_cast<QLabel*>(cell))
                label->setBuddy(cells[row][column + 1]);
        }
    }
    // The two field columns take the spare width, so labels and buttons keep their natural size.
    editor->setColumnStretch(1, 1);
    editor->setColumnStretch(3, 1);

    accountsView = named(new QTreeView, "accountsView");
    // The model works on state_ and is parented to the window.
    accountsModel_ = new AccountsModel(state_, this);
    accountsView->setModel(accountsModel_);
    accountsView->setRootIsDecorated(false);
    accountsView->setUniformRowHeights(true);
    accountsView->setAlternatingRowColors(true);
    accountsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    accountsView->setSelectionMode(QAbstractItemView::SingleSelection);
    accountsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    accountsView->setSortingEnabled(false); // the model sorts by its own rule on a header click
    // Rows can only be moved within this view; with overwrite mode on, Qt treats a drop as landing
    // on the row under the cursor instead of between rows, and the model decides what that does.
    accountsView->setDragEnabled(true);
    accountsView->setAcceptDrops(true);
    accountsView->setDragDropMode(QAbstractItemView::InternalMove);
    accountsView->setDragDropOverwriteMode(true);
    accountsView->setDefaultDropAction(Qt::MoveAction);
    QHeaderView* header = accountsView->header();
    // With no stretched section, the starting widths from kAccountColumns are kept as they are.
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // The header's global floor is the port column's minimum, the smallest of the four, so it
    // never stops a column from reaching its own minimum; each column's own floor is enforced by
    // the handler below.
    header->setMinimumSectionSize(kAccountColumns[AccountsModel::ImapPort].minimum);
    for (int column = 0; column < AccountsModel::ColumnCount; ++column)
        header->resizeSection(column, kAccountColumns[column].width);
    // Clamps a dragged column back into its range. Resizing again emits the signal once more with
    // the clamped size, which then matches, so the loop stops: dragging the login column to 350
    // sets it to 300, and the second signal with 300 changes nothing. Out-of-range columns are
    // ignored.
    connect(header, &QHeaderView::sectionResized, header, [header](int column, int, int size) {
        if (column < 0 || column >= AccountsModel::ColumnCount)
            return;
        const ColumnWidth& range = kAccountColumns[column];
        const int held = std::clamp(size, range.minimum, range.maximum);
        if (held != size)
            header->resizeSection(column, held);
    });

    // The editor comes first and the accounts list takes all the spare height of the group.
    auto* accountsLayout = new QVBoxLayout(accountGroup);
    accountsLayout->setContentsMargins(6, 4, 6, 6);
    accountsLayout->setSpacing(4);
    accountsLayout->addLayout(editor);
    accountsLayout->addWidget(accountsView, 1);

    checkIntervalLabel =
        named(new QLabel(QStringLiteral("Проверять каждые, сек")), "checkIntervalLabel");
    // The check interval runs from 30 seconds up to core::kMaxCheckInterval.
    checkIntervalSpin = makeSpinBox("checkIntervalSpin", 30, core::kMaxCheckInterval);
    checkNowButton =
        speedButton("checkNowButton", checkButtonImage(), QStringLiteral(" Проверить "));
    checkAllAtOnceCheckBox =
        named(new QCheckBox(QStringLiteral("Проверять всю почту сразу")), "checkAllAtOnceCheckBox");
    autostartCheckBox = named(new QCheckBox(QStringLiteral("Поместить программу в автозагрузку")),
                              "autostartCheckBox");
    startInTrayCheckBox = named(new QCheckBox(QStringLiteral("При запуске сворачиваться в трей")),
                                "startInTrayCheckBox");
    showLetterTextCheckBox =
        named(new QCheckBox(QStringLiteral("Отображать часть текста письма в сплывающем окне")),
              "showLetterTextCheckBox");
    alertDisplayLabel =
        named(new QLabel(QStringLiteral("Время отображения всплывающего окна, сек")),
              "alertDisplayLabel");
    alertDisplaySpin = makeSpinBox("alertDisplaySpin", core::kMinAlertTime, core::kMaxAlertTime);
    mailStandardSoundCheckBox =
        named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
              "mailStandardSoundCheckBox");
    mailSoundFileEdit = makeLineEdit("mailSoundFileEdit", kFileNameLimit);
    chooseMailSoundButton = named(new QPushButton(QStringLiteral("Фаил")), "chooseMailSoundButton");
    repeatMailSoundCheckBox =
        named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
              "repeatMailSoundCheckBox");
    mailSoundRepeatsSpin = makeSpinBox("mailSoundRepeatsSpin", 1, core::kMaxSoundRepeats);

    languageCombo = named(new QComboBox, "languageCombo");
    // The item data is the picture number, which is the language index.
    languageCombo->addItem(languageFlag(0), QStringLiteral("  Русский"), 0);
    languageCombo->addItem(languageFlag(1), QStringLiteral("  Беларускi"), 1);
    languageCombo->addItem(languageFlag(2), QStringLiteral("  Український"), 2);
    languageCombo->setIconSize(kFlagIconSize);
    // No member holds this label; the layout owns it.
    auto* labelLang = named(new QLabel(QStringLiteral("Язык / Language")), "Label_lang");
    languageLabel = named(new QLabel(QStringLiteral("Выбор языка из файла")), "languageLabel");
    languageFileEdit = makeLineEdit("languageFileEdit", kFileNameLimit);
    chooseLanguageFileButton =
        named(new QPushButton(QStringLiteral("Фаил")), "chooseLanguageFileButton");

    startupPasswordRequiredCheckBox =
        named(new QCheckBox(QStringLiteral("Запускать программу только по паролю")),
              "startupPasswordRequiredCheckBox");
    startupPasswordEdit = makeLineEdit("startupPasswordEdit", 64);
    // Password echo hides the typed characters; at most 64 can be entered.
    startupPasswordEdit->setEchoMode(QLineEdit::Password);
    startupPasswordEdit->setFixedWidth(140);
    securityOffCheckBox = named(new QCheckBox(QStringLiteral("Отключить систему безопасности")),
                                "securityOffCheckBox");
    foreignWeekRuleCheckBox =
        named(new QCheckBox(QStringLiteral(
                  "Включить систему безопасности, если неделю запускается не на том ПК")),
              "foreignWeekRuleCheckBox");

    skinButton = named(new QPushButton(QStringLiteral("Выбор скина")), "skinButton");
    helpButton = speedButton("helpButton", helpButtonImage(), QStringLiteral(" Инструкция "));
    thanksButton = speedButton("thanksButton", thankButtonImage(),
                               QStringLiteral(" Поблагодарить разработчиков "));
    applyMailButton =
        named(new QPushButton(QStringLiteral("Применить / Сохранить")), "applyMailButton");

    lettersGroup = named(new QGroupBox(QStringLiteral("Письма")), "lettersGroup");
    lettersView =
        listView("lettersView", {QStringLiteral("Дата, Время"), QStringLiteral("На E-mail"),
                                 QStringLiteral("От кого"), QStringLiteral("Тема")});
    auto* lettersLayout = new QVBoxLayout(lettersGroup);
    lettersLayout->setContentsMargins(6, 4, 6, 6);
    lettersLayout->addWidget(lettersView);
    // Starts at the full height; fitListsGroups may shrink it later.
    lettersGroup->setFixedHeight(kListsGroupHeight);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    // The account group is the only stretching widget on the tab, so it absorbs any spare height
    // or any lack of it.
    layout->addWidget(accountGroup, 1);
    layout->addLayout(makeRow({checkIntervalLabel, checkIntervalSpin, checkNowButton}));
    // Short texts share a row, so the editor above has room.
    auto* pairs = new QGridLayout;
    pairs->setHorizontalSpacing(12);
    pairs->addWidget(checkAllAtOnceCheckBox, 0, 0);
    pairs->addWidget(startInTrayCheckBox, 0, 1);
    // The second column takes the spare width, so the two check boxes stay at their natural widths
    // on the left.
    pairs->setColumnStretch(1, 1);
    layout->addLayout(pairs);
    layout->addWidget(autostartCheckBox);
    layout->addWidget(showLetterTextCheckBox);
    layout->addLayout(makeRow({alertDisplayLabel, alertDisplaySpin}));
    layout->addWidget(mailStandardSoundCheckBox);
    // No trailing stretch here; the file edit (item 0) takes the width instead, with the button
    // kept at its right.
    auto* soundRow = makeRow({mailSoundFileEdit, chooseMailSoundButton}, false);
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(makeRow({repeatMailSoundCheckBox, mailSoundRepeatsSpin}));
    layout->addLayout(makeRow({labelLang, languageCombo}));
    auto* langRow = makeRow({languageLabel, languageFileEdit, chooseLanguageFileButton}, false);
    // Item 1, the language file edit, is the one that widens.
    langRow->setStretch(1, 1);
    layout->addLayout(langRow);
    layout->addLayout(makeRow({startupPasswordRequiredCheckBox, startupPasswordEdit}));
    layout->addWidget(securityOffCheckBox);
    layout->addWidget(foreignWeekRuleCheckBox);
    // The stretch comes after the three buttons, so the apply button added next sits at the right
    // edge.
    auto* buttons = makeRow({skinButton, helpButton, thanksButton}, true);
    buttons->addWidget(applyMailButton);
    layout->addLayout(buttons);
    layout->addWidget(lettersGroup);
    return tab;
}

// For each lower group the height is 166 less the shortfall, floored at the smaller of its minimum
// size hint and 166. With a hint of 100, a shortfall of 40 gives max(126, 100) = 126, a shortfall
// of 100 gives max(66, 100) = 100, and a negative shortfall counts as 0 and gives 166. Capping the
// floor at 166 means a group is never set taller than that.
void MainWindow::fitListsGroups(int shortfall) {
    // The lower lists give first, down to what shows their captions and a couple of rows; the
    // lists above (accounts, events) stretch and give the rest.
    for (QGroupBox* group : {lettersGroup, firedGroup}) {
        const int least = std::min(group->minimumSizeHint().height(), kListsGroupHeight);
        group->setFixedHeight(std::max(kListsGroupHeight - std::max(shortfall, 0), least));
    }
}

QWidget* MainWindow::buildRemindersTab() {
    auto* tab = named(new QWidget, "remindersTab");

    eventGroup = named(new QGroupBox(QStringLiteral("Настройки событий")), "eventGroup");
    eventsView = listView("eventsView", {QStringLiteral("Время, Дата"), QStringLiteral("Событие"),
                                         QStringLiteral("Осталось")});
    auto* eventsLayout = new QVBoxLayout(eventGroup);
    eventsLayout->setContentsMargins(6, 4, 6, 6);
    // The event editor goes in above the events list, which is added next.
    buildEventEditor(eventsLayout);
    eventsLayout->addWidget(eventsView);

    warningLeadLabel =
        named(new QLabel(QStringLiteral("За сколько минут предупредить")), "warningLeadLabel");
    // A lead of 0 minutes is allowed.
    warningLeadSpin = makeSpinBox("warningLeadSpin", 0, core::kMaxWarningMinutes);
    showTodaysPastCheckBox =
        named(new QCheckBox(QStringLiteral("Показать сегодняшние события, которые прошли")),
              "showTodaysPastCheckBox");
    removePastCheckBox =
        named(new QCheckBox(QStringLiteral("Удалять из списка события, которые прошли")),
              "removePastCheckBox");
    reminderStandardSoundCheckBox =
        named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
              "reminderStandardSoundCheckBox");
    reminderSoundFileEdit = makeLineEdit("reminderSoundFileEdit", kFileNameLimit);
    chooseReminderSoundButton =
        named(new QPushButton(QStringLiteral("Фаил")), "chooseReminderSoundButton");
    repeatReminderSoundCheckBox =
        named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
              "repeatReminderSoundCheckBox");
    reminderSoundRepeatsSpin = makeSpinBox("reminderSoundRepeatsSpin", 1, core::kMaxSoundRepeats);
    applyRemindersButton =
        named(new QPushButton(QStringLiteral("Применить / Сохранить")), "applyRemindersButton");

    firedGroup = named(new QGroupBox(QStringLiteral("События")), "firedGroup");
    firedView = listView("firedView", {QStringLiteral("Дата, Время"), QStringLiteral("Событие")});
    auto* firedLayout = new QVBoxLayout(firedGroup);
    firedLayout->setContentsMargins(6, 4, 6, 6);
    firedLayout->addWidget(firedView);
    firedGroup->setFixedHeight(kListsGroupHeight);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    // As on the mail tab, only the group at the top stretches; the fired-events group below keeps
    // its fixed height.
    layout->addWidget(eventGroup, 1);
    layout->addLayout(makeRow({warningLeadLabel, warningLeadSpin}));
    layout->addWidget(showTodaysPastCheckBox);
    layout->addWidget(removePastCheckBox);
    layout->addWidget(reminderStandardSoundCheckBox);
    auto* soundRow = makeRow({reminderSoundFileEdit, chooseReminderSoundButton}, false);
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(makeRow({repeatReminderSoundCheckBox, reminderSoundRepeatsSpin}));
    // The leading stretch puts the apply button at the right edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyRemindersButton);
    layout->addLayout(buttons);
    layout->addWidget(firedGroup);
    return tab;
}

QWidget* MainWindow::buildLinksTab() {
    auto* tab = named(new QWidget, "linksTab");
    linksHeadingLabel = named(new QLabel(builtInText(3)), "linksHeadingLabel");
    QFont headingFont = linksHeadingLabel->font();
    headingFont.setBold(true);
    // Scales the heading by 1.3 in whichever unit the font is set in: a 12-pixel font becomes
    // qRound(15.6) = 16 pixels, otherwise the point size is multiplied.
    if (headingFont.pixelSize() > 0) // the window's text has a size in pixels
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.3));
    else
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    linksHeadingLabel->setFont(headingFont);
    linksHeadingLabel->setWordWrap(true);

    const int rows = static_cast<int>(std::size(core::kLinkRows));
    // One row for each entry of core::kLinkRows, with columns for the title, the description and
    // the address.
    linksTable = named(new QTableWidget(rows, 3), "linksTable");
    linksTable->setHorizontalHeaderLabels({builtInText(10), builtInText(11), builtInText(12)});
    linksTable->verticalHeader()->hide();
    linksTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linksTable->setSelectionMode(QAbstractItemView::NoSelection);
    linksTable->setFocusPolicy(Qt::NoFocus);
    linksTable->setWordWrap(true);
    // Title and address fit their contents, the description takes the rest of the width, and each
    // row grows to fit its wrapped text.
    linksTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    linksTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    linksTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    linksTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < rows; ++row) {
        const core::LinkRow& link = core::kLinkRows[row];
        // The help file is shown by its bare name; every other row shows the web address that
        // openLink builds from the same host and path.
        const QString address =
            link.target == core::LinkTarget::HelpFile
                ? QLatin1String(platform::kHelpFileName)
                : QString::fromStdU16String(core::webPageAddress(
                      environment_.settings.webHost.toStdU16String(), link.path));
        const QString texts[] = {builtInText(link.titleLine), builtInText(link.descriptionLine),
                                 address};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Column 1, the description, is neither underlined nor given a tooltip, matching the
            // click handler below, which ignores it.
            if (column != 1) {
                // Titles and addresses open their page when clicked; underlined like links, in
                // the skin's own text colour so every skin keeps them readable.
                QFont font = item->font();
                font.setUnderline(true);
                item->setFont(font);
                item->setToolTip(address);
            }
            linksTable->setItem(row, column, item);
        }
    }
    // Clicks on the title or address call openLink, which checks the row against core::kLinkRows.
    connect(linksTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != 1)
            openLink(row);
    });

    // Like the heading, it wraps, so long texts from the language table stay within the tab's
    // width.
    linksFootnoteLabel = named(new QLabel(builtInText(13)), "linksFootnoteLabel");
    linksFootnoteLabel->setWordWrap(true);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(linksHeadingLabel);
    layout->addWidget(linksTable, 1);
    layout->addWidget(linksFootnoteLabel);
    return tab;
}

} // namespace qm::ui
