// The window's controls and their arrangement. Texts here are the Russian ones the window starts
// with; the language table replaces them when it is applied.
#include "notifier/core/language.h"
#include "notifier/core/options.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/button_images.h"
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

template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* Spin(const char* name, int min, int max) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setFixedWidth(90);
    return spin;
}

QLineEdit* Edit(const char* name, int maxLength) {
    auto* edit = Named(new QLineEdit, name);
    edit->setMaxLength(maxLength);
    return edit;
}

// A list view with its column captions; the models come with the lists they show.
QTreeView* ListView(const char* name, const QStringList& columns) {
    auto* view = Named(new QTreeView, name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* headers = new QStandardItemModel(0, static_cast<int>(columns.size()), view);
    headers->setHorizontalHeaderLabels(columns);
    view->setModel(headers);
    view->header()->setStretchLastSection(true);
    return view;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (QWidget* w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    return row;
}

constexpr int kFileNameLimit = 299;
constexpr int kListsGroupHeight = 166; // the letters and the messages groups, on a roomy screen
constexpr int kFontPixels = 12;        // 9 points on a 96 dpi screen

// `ListView_Em`'s columns: the width they start with and the range a user may drag them to. The
// four fit the list beside a vertical scroll bar, and the port column shows its whole caption.
struct ColumnWidth {
    int width;
    int minimum;
    int maximum;
};
constexpr ColumnWidth kAccountColumns[] = {
    {140, 50, 300}, // login
    {120, 50, 300}, // domain
    {130, 50, 300}, // host
    {85, 30, 100},  // port
};

// A speed button: our picture, no text, its hint from the language table.
QPushButton* SpeedButton(const char* name, const QIcon& icon, const QString& hint) {
    auto* button = Named(new QPushButton, name);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setFixedWidth(34);
    return button;
}

// The Russian text a control shows until a language table is applied.
QString Russian(int line) {
    return QString::fromStdU16String(std::u16string(core::BuiltInLines(0)[line]));
}

} // namespace

void TAAForm1::BuildControls() {
    // The window's size is fixed in pixels, so the size of its text is too: the desktop's font
    // family at the size the layout was made for, whatever size the desktop asks for (a 10 or 11
    // point desktop font would cut the longest texts off). Our dialogs share it.
    QFont font = QApplication::font();
    font.setPixelSize(kFontPixels);
    QApplication::setFont(font);

    PageControl = Named(new QTabWidget(this), "PageControl");
    TabSheet_NOsn = BuildMailTab();
    TabSheet_Budilnik = BuildRemindersTab();
    TabSheet_Links = BuildLinksTab();
    PageControl->addTab(TabSheet_NOsn, QStringLiteral("Почта"));
    PageControl->addTab(TabSheet_Budilnik, QStringLiteral("Напоминания"));
    PageControl->addTab(TabSheet_Links, Russian(2));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl);
}

QWidget* TAAForm1::BuildMailTab() {
    auto* tab = Named(new QWidget, "TabSheet_NOsn");

    GroupBox_NastrEm = Named(new QGroupBox(QStringLiteral("Настройки E-mail")), "GroupBox_NastrEm");
    Label_PNDomain = Named(new QLabel(Russian(16)), "Label_PNDomain");
    Combo_PNDomain = Named(new QComboBox, "Combo_PNDomain");
    Label_UrlVhod = Named(new QLabel(Russian(48)), "Label_UrlVhod");
    Edit_UrlVhod = Named(new QLineEdit, "Edit_UrlVhod");
    Label_PNLogin = Named(new QLabel(Russian(19)), "Label_PNLogin");
    Edit_PNLogin = Named(new QLineEdit, "Edit_PNLogin");
    Label_PNParol = Named(new QLabel(Russian(20)), "Label_PNParol");
    PasswordEdit_PNParol = Named(new QLineEdit, "PasswordEdit_PNParol");
    Label_PNHostIMAP = Named(new QLabel(Russian(17)), "Label_PNHostIMAP");
    Edit_PNHostIMAP = Named(new QLineEdit, "Edit_PNHostIMAP");
    Label_PNPortIMAP = Named(new QLabel(Russian(18)), "Label_PNPortIMAP");
    Spin_PNPortIMAP = Named(new QSpinBox, "Spin_PNPortIMAP");
    Spin_PNPortIMAP->setFixedWidth(90);
    SetUpAccountEditor(AccountEditor());
    Button_Dobav = SpeedButton("Button_Dobav", AddButtonImage(), QStringLiteral(" Добавить "));
    Button_Redakt =
        SpeedButton("Button_Redakt", EditButtonImage(), QStringLiteral(" Редактировать "));
    Button_Udal = SpeedButton("Button_Udal", DeleteButtonImage(), QStringLiteral(" Удалить "));

    // The fields in two label-field pairs a row, the buttons beside them, the list below.
    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    const std::array<std::array<QWidget*, 5>, 3> cells = {{
        {Label_PNDomain, Combo_PNDomain, Label_UrlVhod, Edit_UrlVhod, Button_Dobav},
        {Label_PNLogin, Edit_PNLogin, Label_PNParol, PasswordEdit_PNParol, Button_Redakt},
        {Label_PNHostIMAP, Edit_PNHostIMAP, Label_PNPortIMAP, Spin_PNPortIMAP, Button_Udal},
    }};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            QWidget* cell = cells[row][column];
            editor->addWidget(cell, row, column,
                              column == 3 && row == 2 ? Qt::AlignLeft : Qt::Alignment());
            if (auto* label = qobject_cast<QLabel*>(cell))
                label->setBuddy(cells[row][column + 1]);
        }
    }
    editor->setColumnStretch(1, 1);
    editor->setColumnStretch(3, 1);

    ListView_Em = Named(new QTreeView, "ListView_Em");
    accountsModel_ = new AccountsModel(state_, this);
    ListView_Em->setModel(accountsModel_);
    ListView_Em->setRootIsDecorated(false);
    ListView_Em->setUniformRowHeights(true);
    ListView_Em->setAlternatingRowColors(true);
    ListView_Em->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Em->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_Em->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Em->setSortingEnabled(false); // the model sorts by its own rule on a header click
    ListView_Em->setDragEnabled(true);
    ListView_Em->setAcceptDrops(true);
    ListView_Em->setDragDropMode(QAbstractItemView::InternalMove);
    ListView_Em->setDragDropOverwriteMode(true);
    ListView_Em->setDefaultDropAction(Qt::MoveAction);
    QHeaderView* header = ListView_Em->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(kAccountColumns[AccountsModel::PortIMAP].minimum);
    for (int column = 0; column < AccountsModel::ColumnCount; ++column)
        header->resizeSection(column, kAccountColumns[column].width);
    connect(header, &QHeaderView::sectionResized, header, [header](int column, int, int size) {
        if (column < 0 || column >= AccountsModel::ColumnCount)
            return;
        const ColumnWidth& range = kAccountColumns[column];
        const int held = std::clamp(size, range.minimum, range.maximum);
        if (held != size)
            header->resizeSection(column, held);
    });

    auto* emLayout = new QVBoxLayout(GroupBox_NastrEm);
    emLayout->setContentsMargins(6, 4, 6, 6);
    emLayout->setSpacing(4);
    emLayout->addLayout(editor);
    emLayout->addWidget(ListView_Em, 1);

    Label_ProvEmSek = Named(new QLabel(QStringLiteral("Проверять каждые, сек")), "Label_ProvEmSek");
    Spin_ProvEmSek = Spin("Spin_ProvEmSek", 30, core::kMaxCheckInterval);
    Button_ProvEml =
        SpeedButton("Button_ProvEml", CheckButtonImage(), QStringLiteral(" Проверить "));
    Check_ProvVseSrazu =
        Named(new QCheckBox(QStringLiteral("Проверять всю почту сразу")), "Check_ProvVseSrazu");
    Check_AutoZagr = Named(new QCheckBox(QStringLiteral("Поместить программу в автозагрузку")),
                           "Check_AutoZagr");
    Check_VTray =
        Named(new QCheckBox(QStringLiteral("При запуске сворачиваться в трей")), "Check_VTray");
    Check_OtobrTextEm =
        Named(new QCheckBox(QStringLiteral("Отображать часть текста письма в сплывающем окне")),
              "Check_OtobrTextEm");
    Label_VremPokVspOkn =
        Named(new QLabel(QStringLiteral("Время отображения всплывающего окна, сек")),
              "Label_VremPokVspOkn");
    Spin_VremPokVspOkn = Spin("Spin_VremPokVspOkn", core::kMinAlertTime, core::kMaxAlertTime);
    Check_IspZvuk = Named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
                          "Check_IspZvuk");
    Edit_FZvuk = Edit("Edit_FZvuk", kFileNameLimit);
    Button_FZvuk = Named(new QPushButton(QStringLiteral("Фаил")), "Button_FZvuk");
    Check_PovtorZvuk = Named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
                             "Check_PovtorZvuk");
    Spin_PovtorZvukI = Spin("Spin_PovtorZvukI", 1, core::kMaxSoundRepeats);

    OfficeComboBox_lang = Named(new QComboBox, "OfficeComboBox_lang");
    // The item data is the picture number, which is the language index.
    OfficeComboBox_lang->addItem(QStringLiteral("  Русский"), 0);
    OfficeComboBox_lang->addItem(QStringLiteral("  Беларускi"), 1);
    OfficeComboBox_lang->addItem(QStringLiteral("  Український"), 2);
    auto* labelLang = Named(new QLabel(QStringLiteral("Язык / Language")), "Label_lang");
    LabelS_lang = Named(new QLabel(QStringLiteral("Выбор языка из файла")), "LabelS_lang");
    Edit_lang = Edit("Edit_lang", kFileNameLimit);
    Button_lang = Named(new QPushButton(QStringLiteral("Фаил")), "Button_lang");

    Check_ZapuskPass = Named(new QCheckBox(QStringLiteral("Запускать программу только по паролю")),
                             "Check_ZapuskPass");
    Edit_PassZapusk = Edit("Edit_PassZapusk", 64);
    Edit_PassZapusk->setEchoMode(QLineEdit::Password);
    Edit_PassZapusk->setFixedWidth(140);
    Check_OtklSystBezop = Named(new QCheckBox(QStringLiteral("Отключить систему безопасности")),
                                "Check_OtklSystBezop");
    Check_VklSystBezop =
        Named(new QCheckBox(QStringLiteral(
                  "Включить систему безопасности, если неделю запускается не на том ПК")),
              "Check_VklSystBezop");

    Button_Skin = Named(new QPushButton(QStringLiteral("Выбор скина")), "Button_Skin");
    Button_Help = SpeedButton("Button_Help", HelpButtonImage(), QStringLiteral(" Инструкция "));
    Poblagodar = SpeedButton("Poblagodar", ThankButtonImage(),
                             QStringLiteral(" Поблагодарить разработчиков "));
    Button_Prim = Named(new QPushButton(QStringLiteral("Применить / Сохранить")), "Button_Prim");

    GroupBox_Pism = Named(new QGroupBox(QStringLiteral("Письма")), "GroupBox_Pism");
    ListView_Pism =
        ListView("ListView_Pism", {QStringLiteral("Дата, Время"), QStringLiteral("На E-mail"),
                                   QStringLiteral("От кого"), QStringLiteral("Тема")});
    auto* pismLayout = new QVBoxLayout(GroupBox_Pism);
    pismLayout->setContentsMargins(6, 4, 6, 6);
    pismLayout->addWidget(ListView_Pism);
    GroupBox_Pism->setFixedHeight(kListsGroupHeight);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    layout->addWidget(GroupBox_NastrEm, 1);
    layout->addLayout(Row({Label_ProvEmSek, Spin_ProvEmSek, Button_ProvEml}));
    // Short texts share a row, so the editor above has room.
    auto* pairs = new QGridLayout;
    pairs->setHorizontalSpacing(12);
    pairs->addWidget(Check_ProvVseSrazu, 0, 0);
    pairs->addWidget(Check_VTray, 0, 1);
    pairs->setColumnStretch(1, 1);
    layout->addLayout(pairs);
    layout->addWidget(Check_AutoZagr);
    layout->addWidget(Check_OtobrTextEm);
    layout->addLayout(Row({Label_VremPokVspOkn, Spin_VremPokVspOkn}));
    layout->addWidget(Check_IspZvuk);
    auto* soundRow = Row({Edit_FZvuk, Button_FZvuk}, false);
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(Row({Check_PovtorZvuk, Spin_PovtorZvukI}));
    layout->addLayout(Row({labelLang, OfficeComboBox_lang}));
    auto* langRow = Row({LabelS_lang, Edit_lang, Button_lang}, false);
    langRow->setStretch(1, 1);
    layout->addLayout(langRow);
    layout->addLayout(Row({Check_ZapuskPass, Edit_PassZapusk}));
    layout->addWidget(Check_OtklSystBezop);
    layout->addWidget(Check_VklSystBezop);
    auto* buttons = Row({Button_Skin, Button_Help, Poblagodar}, true);
    buttons->addWidget(Button_Prim);
    layout->addLayout(buttons);
    layout->addWidget(GroupBox_Pism);
    return tab;
}

void TAAForm1::FitListsGroups(int shortfall) {
    // The lower lists give first, down to what shows their captions and a couple of rows; the
    // lists above (accounts, events) stretch and give the rest.
    for (QGroupBox* group : {GroupBox_Pism, GroupBox_Sobty}) {
        const int least = std::min(group->minimumSizeHint().height(), kListsGroupHeight);
        group->setFixedHeight(std::max(kListsGroupHeight - std::max(shortfall, 0), least));
    }
}

QWidget* TAAForm1::BuildRemindersTab() {
    auto* tab = Named(new QWidget, "TabSheet_Budilnik");

    GroupBox_NastrSob =
        Named(new QGroupBox(QStringLiteral("Настройки событий")), "GroupBox_NastrSob");
    ListView_Sob =
        ListView("ListView_Sob", {QStringLiteral("Время, Дата"), QStringLiteral("Событие"),
                                  QStringLiteral("Осталось")});
    auto* sobLayout = new QVBoxLayout(GroupBox_NastrSob);
    sobLayout->setContentsMargins(6, 4, 6, 6);
    BuildEventEditor(sobLayout);
    sobLayout->addWidget(ListView_Sob);

    Label_ZaSkolkPredupr =
        Named(new QLabel(QStringLiteral("За сколько минут предупредить")), "Label_ZaSkolkPredupr");
    Spin_ZaSkolkPredupr = Spin("Spin_ZaSkolkPredupr", 0, core::kMaxWarningMinutes);
    Check_PokSegodSob =
        Named(new QCheckBox(QStringLiteral("Показать сегодняшние события, которые прошли")),
              "Check_PokSegodSob");
    Check_UdalProshSob =
        Named(new QCheckBox(QStringLiteral("Удалять из списка события, которые прошли")),
              "Check_UdalProshSob");
    Check_IspZvukN = Named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
                           "Check_IspZvukN");
    Edit_FZvukN = Edit("Edit_FZvukN", kFileNameLimit);
    Button_FZvukN = Named(new QPushButton(QStringLiteral("Фаил")), "Button_FZvukN");
    Check_PovtorZvukN = Named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
                              "Check_PovtorZvukN");
    Spin_PovtorZvukIN = Spin("Spin_PovtorZvukIN", 1, core::kMaxSoundRepeats);
    Button_PrimN = Named(new QPushButton(QStringLiteral("Применить / Сохранить")), "Button_PrimN");

    GroupBox_Sobty = Named(new QGroupBox(QStringLiteral("События")), "GroupBox_Sobty");
    ListView_Sobty =
        ListView("ListView_Sobty", {QStringLiteral("Дата, Время"), QStringLiteral("Событие")});
    auto* sobtyLayout = new QVBoxLayout(GroupBox_Sobty);
    sobtyLayout->setContentsMargins(6, 4, 6, 6);
    sobtyLayout->addWidget(ListView_Sobty);
    GroupBox_Sobty->setFixedHeight(kListsGroupHeight);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    layout->addWidget(GroupBox_NastrSob, 1);
    layout->addLayout(Row({Label_ZaSkolkPredupr, Spin_ZaSkolkPredupr}));
    layout->addWidget(Check_PokSegodSob);
    layout->addWidget(Check_UdalProshSob);
    layout->addWidget(Check_IspZvukN);
    auto* soundRow = Row({Edit_FZvukN, Button_FZvukN}, false);
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(Row({Check_PovtorZvukN, Spin_PovtorZvukIN}));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_PrimN);
    layout->addLayout(buttons);
    layout->addWidget(GroupBox_Sobty);
    return tab;
}

QWidget* TAAForm1::BuildLinksTab() {
    auto* tab = Named(new QWidget, "TabSheet_Links");
    Label_LinksHeading = Named(new QLabel(Russian(3)), "Label_LinksHeading");
    QFont headingFont = Label_LinksHeading->font();
    headingFont.setBold(true);
    if (headingFont.pixelSize() > 0) // the window's text has a size in pixels
        headingFont.setPixelSize(qRound(headingFont.pixelSize() * 1.3));
    else
        headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    Label_LinksHeading->setFont(headingFont);
    Label_LinksHeading->setWordWrap(true);

    const int rows = static_cast<int>(std::size(core::kLinkRows));
    ListView_Links = Named(new QTableWidget(rows, 3), "ListView_Links");
    ListView_Links->setHorizontalHeaderLabels({Russian(10), Russian(11), Russian(12)});
    ListView_Links->verticalHeader()->hide();
    ListView_Links->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Links->setSelectionMode(QAbstractItemView::NoSelection);
    ListView_Links->setFocusPolicy(Qt::NoFocus);
    ListView_Links->setWordWrap(true);
    ListView_Links->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ListView_Links->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    ListView_Links->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    ListView_Links->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < rows; ++row) {
        const core::LinkRow& link = core::kLinkRows[row];
        const QString address =
            link.target == core::LinkTarget::HelpFile
                ? QLatin1String(platform::kHelpFileName)
                : QString::fromStdU16String(core::WebPageAddress(
                      environment_.settings.webHost.toStdU16String(), link.path));
        const QString texts[] = {Russian(link.titleLine), Russian(link.descriptionLine), address};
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
            ListView_Links->setItem(row, column, item);
        }
    }
    connect(ListView_Links, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != 1)
            OpenLink(row);
    });

    Label_LinksFootnote = Named(new QLabel(Russian(13)), "Label_LinksFootnote");
    Label_LinksFootnote->setWordWrap(true);

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(Label_LinksHeading);
    layout->addWidget(ListView_Links, 1);
    layout->addWidget(Label_LinksFootnote);
    return tab;
}

} // namespace qm::ui
