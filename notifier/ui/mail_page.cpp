/*
 * Builds and runs the mail tab: the account editor above the accounts list, the check, alert,
 * sound, language and security options, and the letters list. The constructor makes and lays out
 * the widgets, then connectControls wires them. showOptions copies core::Options into the
 * controls, and takeOptions and takeSecurityOptions copy them back, each leaning on core helpers
 * for the rules. Account edits go through AccountsModel, which changes state_.accounts; each
 * accepted change reselects a row and emits accountsChanged. Messages, questions and language
 * lines come through host_.
 */
#include "notifier/ui/mail_page.h"

#include "notifier/core/imap_directory.h"
#include "notifier/core/options.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/startup_gate.h"
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/button_images.h"
#include "notifier/ui/date_text.h"
#include "notifier/ui/flag_images.h"
#include "notifier/ui/letters_model.h"
#include "notifier/ui/page_widgets.h"
#include "notifier/ui/plain_text.h"
#include "notifier/ui/row_selection.h"
#include "notifier/ui/web_pages.h"
#include "platform/utf16_qstring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace qm::ui {
namespace {

// The accounts list's columns: the width they start with and the range a user may drag them to.
// The four fit the list beside a vertical scroll bar, and the port column shows its whole
// caption.
struct ColumnWidth {
    int width;
    int minimum;
    int maximum;
};
// Indexed by AccountsModel's column numbers: login, domain, host, port. A drag of the login column
// to 400 is clamped back to 300.
constexpr ColumnWidth kAccountColumns[] = {
    {140, 50, 300}, // login
    {120, 50, 300}, // domain
    {130, 50, 300}, // host
    {85, 30, 100},  // port
};

// "Language (*.lng);;All files (*)": "*.*" names every file, with a dot in it or not.
QStringList languageNameFilters() {
    // Follows the order of core::kLanguageFileFilters, and keeps every pattern other than "*.*" as
    // written.
    QStringList filters;
    for (const core::FileFilter& f : core::kLanguageFileFilters) {
        const QString pattern = f.pattern == u"*.*" ? QStringLiteral("*") : toQString(f.pattern);
        filters << toQString(f.name) + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

} // namespace

MailPage::MailPage(core::SharedState& state, PageHost& host, FileChoosers& choosers)
    : state_(state), host_(host), choosers_(choosers) {
    // Each control gets an object name and starts with the program's own text, which applyText
    // replaces once a language's lines are applied.
    setObjectName(QStringLiteral("mailTab"));
    buildAccountEditor();

    checkIntervalLabel_ =
        named(new QLabel(QStringLiteral("Проверять каждые, сек")), "checkIntervalLabel");
    // The spin's floor starts at 30. applyCheckIntervalMinimum may raise it as accounts are added.
    checkIntervalSpin_ = makeSpinBox("checkIntervalSpin", 30, core::kMaxCheckInterval);
    checkNowButton_ =
        speedButton("checkNowButton", checkButtonImage(), QStringLiteral(" Проверить "));
    checkAllAtOnceCheckBox_ =
        named(new QCheckBox(QStringLiteral("Проверять всю почту сразу")), "checkAllAtOnceCheckBox");
    autostartCheckBox_ = named(new QCheckBox(QStringLiteral("Поместить программу в автозагрузку")),
                               "autostartCheckBox");
    startInTrayCheckBox_ = named(new QCheckBox(QStringLiteral("При запуске сворачиваться в трей")),
                                 "startInTrayCheckBox");
    showLetterTextCheckBox_ =
        named(new QCheckBox(QStringLiteral("Отображать часть текста письма в сплывающем окне")),
              "showLetterTextCheckBox");
    alertDisplayLabel_ =
        named(new QLabel(QStringLiteral("Время отображения всплывающего окна, сек")),
              "alertDisplayLabel");
    alertDisplaySpin_ = makeSpinBox("alertDisplaySpin", core::kMinAlertTime, core::kMaxAlertTime);
    mailStandardSoundCheckBox_ =
        named(new QCheckBox(QStringLiteral("Использовать стандартный звук windows")),
              "mailStandardSoundCheckBox");
    mailSoundFileEdit_ = makeLineEdit("mailSoundFileEdit", kFileNameLimit);
    chooseMailSoundButton_ =
        named(new QPushButton(QStringLiteral("Фаил")), "chooseMailSoundButton");
    repeatMailSoundCheckBox_ =
        named(new QCheckBox(QStringLiteral("Повторять звуковое уведомление, раз")),
              "repeatMailSoundCheckBox");
    mailSoundRepeatsSpin_ = makeSpinBox("mailSoundRepeatsSpin", 1, core::kMaxSoundRepeats);

    languageCombo_ = named(new QComboBox, "languageCombo");
    // The item data is the picture number, which is the language index.
    languageCombo_->addItem(languageFlag(0), QStringLiteral("  Русский"), 0);
    languageCombo_->addItem(languageFlag(1), QStringLiteral("  Беларускi"), 1);
    languageCombo_->addItem(languageFlag(2), QStringLiteral("  Український"), 2);
    // The combo's icons use the flag boxes' 3:2 size of 24 by 16.
    languageCombo_->setIconSize(kFlagIconSize);
    auto* labelLang = named(new QLabel(QStringLiteral("Язык / Language")), "Label_lang");
    languageLabel_ = named(new QLabel(QStringLiteral("Выбор языка из файла")), "languageLabel");
    languageFileEdit_ = makeLineEdit("languageFileEdit", kFileNameLimit);
    chooseLanguageFileButton_ =
        named(new QPushButton(QStringLiteral("Фаил")), "chooseLanguageFileButton");

    startupPasswordRequiredCheckBox_ =
        named(new QCheckBox(QStringLiteral("Запускать программу только по паролю")),
              "startupPasswordRequiredCheckBox");
    startupPasswordEdit_ = makeLineEdit("startupPasswordEdit", 64);
    startupPasswordEdit_->setEchoMode(QLineEdit::Password);
    startupPasswordEdit_->setFixedWidth(140);
    securityOffCheckBox_ = named(new QCheckBox(QStringLiteral("Отключить систему безопасности")),
                                 "securityOffCheckBox");
    foreignWeekRuleCheckBox_ =
        named(new QCheckBox(QStringLiteral(
                  "Включить систему безопасности, если неделю запускается не на том ПК")),
              "foreignWeekRuleCheckBox");

    skinButton_ = named(new QPushButton(QStringLiteral("Выбор скина")), "skinButton");
    helpButton_ = speedButton("helpButton", helpButtonImage(), QStringLiteral(" Инструкция "));
    thanksButton_ = speedButton("thanksButton", thankButtonImage(),
                                QStringLiteral(" Поблагодарить разработчиков "));
    applyButton_ =
        named(new QPushButton(QStringLiteral("Применить / Сохранить")), "applyMailButton");
    buildLettersList();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    // Only the account group gets stretch 1, so spare height goes to the accounts list.
    layout->addWidget(accountGroup_, 1);
    layout->addLayout(makeRow({checkIntervalLabel_, checkIntervalSpin_, checkNowButton_}));
    // Short texts share a row, so the editor above has room.
    auto* pairs = new QGridLayout;
    pairs->setHorizontalSpacing(12);
    pairs->addWidget(checkAllAtOnceCheckBox_, 0, 0);
    pairs->addWidget(startInTrayCheckBox_, 0, 1);
    pairs->setColumnStretch(1, 1);
    layout->addLayout(pairs);
    layout->addWidget(autostartCheckBox_);
    layout->addWidget(showLetterTextCheckBox_);
    layout->addLayout(makeRow({alertDisplayLabel_, alertDisplaySpin_}));
    layout->addWidget(mailStandardSoundCheckBox_);
    auto* soundRow = makeRow({mailSoundFileEdit_, chooseMailSoundButton_}, false);
    soundRow->setStretch(0, 1);
    layout->addLayout(soundRow);
    layout->addLayout(makeRow({repeatMailSoundCheckBox_, mailSoundRepeatsSpin_}));
    layout->addLayout(makeRow({labelLang, languageCombo_}));
    auto* langRow = makeRow({languageLabel_, languageFileEdit_, chooseLanguageFileButton_}, false);
    langRow->setStretch(1, 1);
    layout->addLayout(langRow);
    layout->addLayout(makeRow({startupPasswordRequiredCheckBox_, startupPasswordEdit_}));
    layout->addWidget(securityOffCheckBox_);
    layout->addWidget(foreignWeekRuleCheckBox_);
    auto* buttons = makeRow({skinButton_, helpButton_, thanksButton_}, true);
    buttons->addWidget(applyButton_);
    layout->addLayout(buttons);
    layout->addWidget(lettersGroup_);
    // Wired last, because connectControls reaches every widget made above.
    connectControls();
}

MailPage::~MailPage() {
    // The list models read the shared state, which may go before the views do; the views must
    // not ask them for rows then.
    delete accountsModel_;
    // Both models are children of this page. Deleting them here, before QWidget's destructor
    // deletes the children, also takes them off the child list, so they are not deleted twice.
    delete lettersModel_;
}

void MailPage::buildAccountEditor() {
    accountGroup_ = named(new QGroupBox(QStringLiteral("Настройки E-mail")), "accountGroup");
    domainLabel_ = named(new QLabel(builtInText(16)), "domainLabel");
    domainCombo_ = named(new QComboBox, "domainCombo");
    webMailUrlLabel_ = named(new QLabel(builtInText(48)), "webMailUrlLabel");
    webMailUrlEdit_ = named(new QLineEdit, "webMailUrlEdit");
    loginLabel_ = named(new QLabel(builtInText(19)), "loginLabel");
    loginEdit_ = named(new QLineEdit, "loginEdit");
    passwordLabel_ = named(new QLabel(builtInText(20)), "passwordLabel");
    passwordEdit_ = named(new QLineEdit, "passwordEdit");
    imapHostLabel_ = named(new QLabel(builtInText(17)), "imapHostLabel");
    imapHostEdit_ = named(new QLineEdit, "imapHostEdit");
    imapPortLabel_ = named(new QLabel(builtInText(18)), "imapPortLabel");
    imapPortSpin_ = named(new QSpinBox, "imapPortSpin");
    imapPortSpin_->setFixedWidth(90);
    // Set up as one AccountEditorControls bundle, the same bundle later used to fill and read the
    // editor.
    setUpAccountEditor(accountEditor());
    addAccountButton_ =
        speedButton("addAccountButton", addButtonImage(), QStringLiteral(" Добавить "));
    updateAccountButton_ =
        speedButton("updateAccountButton", editButtonImage(), QStringLiteral(" Редактировать "));
    deleteAccountButton_ =
        speedButton("deleteAccountButton", deleteButtonImage(), QStringLiteral(" Удалить "));

    // The fields in two label-field pairs a row, the buttons beside them, the list below.
    auto* editor = new QGridLayout;
    editor->setHorizontalSpacing(6);
    editor->setVerticalSpacing(3);
    const std::array<std::array<QWidget*, 5>, 3> cells = {{
        {domainLabel_, domainCombo_, webMailUrlLabel_, webMailUrlEdit_, addAccountButton_},
        {loginLabel_, loginEdit_, passwordLabel_, passwordEdit_, updateAccountButton_},
        {imapHostLabel_, imapHostEdit_, imapPortLabel_, imapPortSpin_, deleteAccountButton_},
    }};
    // Labels sit only in columns 0 and 2, and each takes the field to its right as its buddy, so
    // column + 1 stays inside the row's five cells.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            QWidget* cell = cells[row][column];
            // Only the port spin (row 2, column 3) is aligned left, so its fixed 90 pixels stay at
            // the left of a stretched column.
            editor->addWidget(cell, row, column,
                              column == 3 && row == 2 ? Qt::AlignLeft : Qt::Alignment());
            if (auto* label = qobject_cast<QLabel*>(cell))
                label->setBuddy(cells[row][column + 1]);
        }
    }
    // Only the field columns 1 and 3 grow; labels and buttons keep their natural width.
    editor->setColumnStretch(1, 1);
    editor->setColumnStretch(3, 1);

    accountsView_ = named(new QTreeView, "accountsView");
    accountsModel_ = new AccountsModel(state_, this);
    accountsView_->setModel(accountsModel_);
    accountsView_->setRootIsDecorated(false);
    accountsView_->setUniformRowHeights(true);
    accountsView_->setAlternatingRowColors(true);
    accountsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    accountsView_->setSelectionMode(QAbstractItemView::SingleSelection);
    accountsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    accountsView_->setSortingEnabled(false); // the model sorts by its own rule on a header click
    accountsView_->setDragEnabled(true);
    accountsView_->setAcceptDrops(true);
    // Rows are reordered by dragging within the list. What a drop does to state_.accounts is up to
    // AccountsModel.
    accountsView_->setDragDropMode(QAbstractItemView::InternalMove);
    accountsView_->setDragDropOverwriteMode(true);
    accountsView_->setDefaultDropAction(Qt::MoveAction);
    QHeaderView* header = accountsView_->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // The header's own floor is the smallest minimum, the port column's 30. The handler below
    // holds each column to its own range.
    header->setMinimumSectionSize(kAccountColumns[AccountsModel::ImapPort].minimum);
    for (int column = 0; column < AccountsModel::ColumnCount; ++column)
        header->resizeSection(column, kAccountColumns[column].width);
    // A clamp calls resizeSection, which emits sectionResized again with a size already in range,
    // so the handler settles after one round.
    connect(header, &QHeaderView::sectionResized, header, [header](int column, int, int size) {
        if (column < 0 || column >= AccountsModel::ColumnCount)
            return;
        const ColumnWidth& range = kAccountColumns[column];
        const int held = std::clamp(size, range.minimum, range.maximum);
        if (held != size)
            header->resizeSection(column, held);
    });

    auto* accountsLayout = new QVBoxLayout(accountGroup_);
    accountsLayout->setContentsMargins(6, 4, 6, 6);
    accountsLayout->setSpacing(4);
    accountsLayout->addLayout(editor);
    accountsLayout->addWidget(accountsView_, 1);
}

void MailPage::buildLettersList() {
    lettersGroup_ = named(new QGroupBox(QStringLiteral("Письма")), "lettersGroup");
    lettersView_ =
        listView("lettersView", {QStringLiteral("Дата, Время"), QStringLiteral("На E-mail"),
                                 QStringLiteral("От кого"), QStringLiteral("Тема")});
    auto* lettersLayout = new QVBoxLayout(lettersGroup_);
    lettersLayout->setContentsMargins(6, 4, 6, 6);
    lettersLayout->addWidget(lettersView_);
    lettersGroup_->setFixedHeight(kListsGroupHeight);

    lettersModel_ = new LettersModel(state_, this);
    // The view comes with a model of its own. That model is deleted only after setModel has moved
    // the view to the letters model, so the view never points at a deleted model.
    QAbstractItemModel* placeholder = lettersView_->model();
    lettersView_->setModel(lettersModel_);
    delete placeholder;
    lettersView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lettersView_->setSelectionMode(QAbstractItemView::SingleSelection);
    lettersView_->setAlternatingRowColors(false);
    QHeaderView* header = lettersView_->header();
    // The subject fills what the others leave, with or without a scroll bar beside it.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(50);
    // The date column is sized by dateColumnWidth from a sample date's text. The subject's 50 is
    // only a start, since the last section stretches.
    const int widths[] = {dateColumnWidth(*lettersView_, dateTimeText(kSampleDateTime), 125), 110,
                          120, 50};
    for (int column = 0; column < LettersModel::ColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    // The widest a column may be dragged: 300, the subject 500.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
        // Only an upper limit is held here; the lower one is the header's minimum of 50.
        const int widest = column == LettersModel::Subject ? 500 : 300;
        if (size > widest)
            header->resizeSection(column, widest);
    });
}

void MailPage::connectControls() {
    connect(addAccountButton_, &QPushButton::clicked, this, &MailPage::addAccount);
    connect(updateAccountButton_, &QPushButton::clicked, this, &MailPage::updateAccount);
    connect(deleteAccountButton_, &QPushButton::clicked, this, &MailPage::deleteAccount);
    // A click on a row, and every other way the selection moves (keys, the buttons' own
    // selection), shows the selected account.
    connect(accountsView_, &QAbstractItemView::clicked, this, &MailPage::showSelectedAccount);
    connect(accountsView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MailPage::showSelectedAccount);
    connect(accountsView_, &QAbstractItemView::doubleClicked, this,
            &MailPage::openSelectedAccountMail);
    connect(accountsView_->header(), &QHeaderView::sectionClicked, this,
            &MailPage::sortAccountsByColumn);
    // activated fires only on a user's choice, so filling the combo from code never overwrites the
    // editor's fields with a directory entry.
    connect(domainCombo_, &QComboBox::activated, this, [this](int index) {
        applyDirectoryEntry(accountEditor(), state_.imapDirectory, index);
    });
    connect(lettersView_, &QTreeView::doubleClicked, this, &MailPage::openSelectedLetterMail);
    connect(mailStandardSoundCheckBox_, &QCheckBox::toggled, this, &MailPage::updateSoundControls);
    connect(chooseMailSoundButton_, &QPushButton::clicked, this, &MailPage::chooseMailSound);
    // Both boxes use clicked, not toggled, so setting them from code in showOptions does not run
    // these handlers; showOptions calls updateSecurityControls itself.
    connect(securityOffCheckBox_, &QCheckBox::clicked, this, &MailPage::updateSecurityControls);
    connect(foreignWeekRuleCheckBox_, &QCheckBox::clicked, this, &MailPage::onWeekRuleToggled);
    connect(chooseLanguageFileButton_, &QPushButton::clicked, this, &MailPage::chooseLanguageFile);
    connect(applyButton_, &QPushButton::clicked, this, &MailPage::applyClicked);
    connect(checkNowButton_, &QPushButton::clicked, this, &MailPage::checkNowClicked);
    connect(skinButton_, &QPushButton::clicked, this, &MailPage::skinClicked);
    connect(helpButton_, &QPushButton::clicked, this, &MailPage::helpClicked);
    connect(thanksButton_, &QPushButton::clicked, this, &MailPage::thanksClicked);
}

// ---- Options ----

void MailPage::showOptions() {
    const core::Options& o = state_.options;
    // Refilled on every showing from state_.imapDirectory, so the combo follows whatever directory
    // the state holds at that moment.
    fillDomainCombo(domainCombo_, state_.imapDirectory);

    const int languageItem = languageCombo_->findData(o.languageIndex);
    // A language index with no matching item leaves the combo's current choice as it was.
    if (languageItem >= 0)
        languageCombo_->setCurrentIndex(languageItem);
    languageFileEdit_->setText(toQString(o.languageFile));

    // A box set from code gets what a user's click gives it.
    securityOffCheckBox_->setChecked(o.securityOff);
    foreignWeekRuleCheckBox_->setChecked(o.foreignWeekRule);
    // Called only after both boxes are set, because it reads both to decide which security
    // controls are enabled.
    updateSecurityControls();
    startupPasswordRequiredCheckBox_->setChecked(o.startupPasswordRequired);
    // The field shows core::startupPasswordFieldText of the options, not a stored password. What
    // it holds is read back through core::takeStartupPasswordField.
    startupPasswordEdit_->setText(toQString(core::startupPasswordFieldText(o)));

    checkIntervalSpin_->setValue(o.checkIntervalSeconds);
    checkAllAtOnceCheckBox_->setChecked(o.checkAllAtOnce);
    // Enabled only with two or more accounts, the same rule that applyCheckIntervalMinimum keeps
    // after each add or delete.
    checkAllAtOnceCheckBox_->setEnabled(state_.accounts.size() >= 2);
    autostartCheckBox_->setChecked(o.autostart);
    startInTrayCheckBox_->setChecked(o.startInTray);
    showLetterTextCheckBox_->setChecked(o.showLetterText);
    alertDisplaySpin_->setValue(o.alertDisplaySeconds);
    mailStandardSoundCheckBox_->setChecked(o.mailStandardSound);
    mailSoundFileEdit_->setText(toQString(o.mailSoundFile));
    repeatMailSoundCheckBox_->setChecked(o.repeatMailSound);
    mailSoundRepeatsSpin_->setValue(o.mailSoundRepeats);
}

void MailPage::takeOptions() {
    core::Options& o = state_.options;
    // Copies only the general options. Security goes through takeSecurityOptions, and the language
    // through chosenLanguageIndex and chosenLanguageFile.
    o.checkIntervalSeconds = checkIntervalSpin_->value();
    o.checkAllAtOnce = checkAllAtOnceCheckBox_->isChecked();
    o.autostart = autostartCheckBox_->isChecked();
    o.startInTray = startInTrayCheckBox_->isChecked();
    o.showLetterText = showLetterTextCheckBox_->isChecked();
    o.alertDisplaySeconds = alertDisplaySpin_->value();
    o.mailStandardSound = mailStandardSoundCheckBox_->isChecked();
    // The sound path is stored without surrounding white space.
    o.mailSoundFile = core::trimmed(toU16String(mailSoundFileEdit_->text()));
    o.repeatMailSound = repeatMailSoundCheckBox_->isChecked();
    o.mailSoundRepeats = mailSoundRepeatsSpin_->value();
}

void MailPage::takeSecurityOptions() {
    core::Options& o = state_.options;
    // The three boxes are taken whatever the password field's change turns out to be.
    o.startupPasswordRequired = startupPasswordRequiredCheckBox_->isChecked();
    o.securityOff = securityOffCheckBox_->isChecked();
    o.foreignWeekRule = foreignWeekRuleCheckBox_->isChecked();

    const core::StartupPasswordChange change =
        core::takeStartupPasswordField(startupPasswordEdit_->text().toStdU16String());
    switch (change.kind) {
    // Keep leaves both the stored value and the field untouched.
    case core::StartupPasswordChange::Kind::Keep:
        return;
    case core::StartupPasswordChange::Kind::Remove:
        o.storedStartupPassword.clear();
        startupPasswordEdit_->clear();
        return;
    case core::StartupPasswordChange::Kind::Set: {
        // Only the hash is stored. The field then shows the options' field text rather than the
        // password just typed.
        const std::u16string hashed = core::hashStartupPassword(change.password);
        if (hashed.empty())
            return; // no random salt to be had: keep what was there rather than store it weakly
        o.storedStartupPassword = hashed;
        startupPasswordEdit_->setText(QString::fromStdU16String(core::startupPasswordFieldText(o)));
        return;
    }
    }
}

void MailPage::updateSecurityControls() {
    // core decides from state_ and both boxes which controls may be used; the page only applies
    // the three answers.
    const core::SecurityControls enabled = core::onSecurityOffToggled(
        state_, securityOffCheckBox_->isChecked(), foreignWeekRuleCheckBox_->isChecked());
    foreignWeekRuleCheckBox_->setEnabled(enabled.foreignWeekRule);
    startupPasswordRequiredCheckBox_->setEnabled(enabled.startupPasswordRequired);
    startupPasswordEdit_->setEnabled(enabled.storedStartupPassword);
}

void MailPage::onWeekRuleToggled() {
    // Only the password field depends on the week rule box.
    startupPasswordEdit_->setEnabled(core::onWeekRuleToggled(
        state_, securityOffCheckBox_->isChecked(), foreignWeekRuleCheckBox_->isChecked()));
}

void MailPage::applyCheckIntervalMinimum() {
    // The spin raises its own value with its minimum, as the option was raised.
    checkIntervalSpin_->setMinimum(
        core::applyMinimumCheckInterval(state_.options, state_.accounts.size()));
    // Called after adds and deletes only, since an update leaves the account count unchanged.
    checkAllAtOnceCheckBox_->setEnabled(state_.accounts.size() >= 2);
}

void MailPage::reloadAccounts() {
    accountsModel_->reload();
}

std::uint8_t MailPage::chosenLanguageIndex() const {
    // The item data is the language index 0, 1 or 2, so the cast to uint8_t keeps it as is.
    return static_cast<std::uint8_t>(languageCombo_->currentData().toInt());
}

std::u16string MailPage::chosenLanguageFile() const {
    return toU16String(languageFileEdit_->text());
}

void MailPage::showLanguageFile(const std::u16string& file) {
    languageFileEdit_->setText(toQString(file));
}

void MailPage::disableApply() {
    applyButton_->setEnabled(false);
}

void MailPage::updateSoundControls() {
    const core::SoundControlsEnabled enabled =
        core::soundControls(mailStandardSoundCheckBox_->isChecked(), false);
    mailSoundFileEdit_->setEnabled(enabled.mailSoundFile);
    chooseMailSoundButton_->setEnabled(enabled.chooseMailSoundButton);
}

void MailPage::chooseMailSound() {
    // A chooser set in choosers_.sound takes the place of the dialog. Otherwise a sound dialog is
    // made on this window with the host's texts.
    mailSoundFileEdit_->setText(chooseSoundFile(
        mailSoundFileEdit_->text(), toQString(state_.programFolder), state_.options,
        choosers_.sound ? choosers_.sound : soundDialogChooser(window(), host_.texts())));
}

void MailPage::chooseLanguageFile() {
    const core::DialogStart start =
        core::languageDialogStart(languageFileEdit_->text().toStdU16String(), state_.programFolder);
    // The dialog starts in the folder and file that core::languageDialogStart derives from the
    // field and the program folder. Its title comes from the language lines.
    const FileChoice choice{host_.languageLine(core::kLanguageDialogTitleLine),
                            languageNameFilters(), toQString(start.folder),
                            toQString(start.fileName)};
    // The click sound plays both before the dialog opens and after it closes, cancelled or not.
    playClickSound();
    // choosers_.file, when set, takes the place of the file dialog in the same way.
    const QString chosen = choosers_.file ? choosers_.file(choice)
                                          : chooseExistingFile(window(), choice, host_.texts());
    playClickSound();
    // A cancelled dialog, or a path that is not an existing regular file once cleaned, leaves the
    // field as it was.
    if (chosen.isEmpty())
        return;
    const QString path = QDir::cleanPath(chosen);
    if (!QFileInfo(path).isFile())
        return;
    // The stored form is what core::languageFileSetting makes of the path together with the
    // program folder.
    languageFileEdit_->setText(
        toQString(core::languageFileSetting(path.toStdU16String(), state_.programFolder)));
}

// ---- The accounts ----

AccountEditorControls MailPage::accountEditor() const {
    return {.domainCombo = domainCombo_,
            .webMailUrlEdit = webMailUrlEdit_,
            .loginEdit = loginEdit_,
            .passwordEdit = passwordEdit_,
            .imapHostEdit = imapHostEdit_,
            .imapPortSpin = imapPortSpin_};
}

std::optional<int> MailPage::selectedAccountRow() const {
    // With single selection the first selected row is the only one. It is still checked against
    // state_.accounts, because a selection can name a row the list no longer has.
    const QModelIndexList rows = accountsView_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= state_.accounts.size())
        return std::nullopt;
    return row;
}

void MailPage::setAccountColumnCaption(int column, const QString& text) {
    // The model takes all captions at once, so the others are read back from it unchanged and only
    // the given column's caption is replaced.
    QStringList captions;
    for (int c = 0; c < AccountsModel::ColumnCount; ++c)
        captions << (c == column ? text : accountsModel_->headerData(c, Qt::Horizontal).toString());
    accountsModel_->setHeaderTexts(captions);
}

void MailPage::showSelectedAccount() {
    // Reached both by a click and by a selection change, so one click can fill the editor twice
    // with the same account. Without a valid selection, nothing happens.
    if (const auto row = selectedAccountRow())
        showInAccountEditor(accountEditor(), core::editorFromAccount(
                                                 *state_.accounts[static_cast<std::size_t>(*row)],
                                                 state_.protection));
}

void MailPage::openSelectedAccountMail() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    const core::Account& account = *state_.accounts[static_cast<std::size_t>(*row)];
    openWebMail(toQString(account.webMailUrl), toQString(account.domain));
    playClickSound();
}

void MailPage::sortAccountsByColumn(int column) {
    // The model reports whether it sorted. A column it does not sort by changes nothing, not even
    // the header.
    if (!accountsModel_->sortByColumn(column))
        return;
    const core::AccountSort& sort = accountsModel_->sortState();
    QHeaderView* header = accountsView_->header();
    // The indicator is hidden at setup and shown from the first successful sort on, following the
    // model's own sort state.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sort.column,
                             sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    playClickSound();
}

bool MailPage::showRefusal(const core::AccountCheck& check, const core::AccountForm& editor) {
    // Only the duplicate and bad-port verdicts get a message. For every other verdict it returns
    // false and the caller decides.
    switch (check.verdict) {
    case core::AccountVerdict::Duplicate:
        // The duplicate message is the language's duplicate line filled from the editor's fields.
        host_.showMessage(toQString(core::duplicateMessage(
                              editor, host_.languageLine(core::kLineDuplicate).toStdU16String())),
                          true);
        return true;
    case core::AccountVerdict::BadPort:
        // The port text is chosen by the options' language index, not taken from a language line.
        host_.showMessage(
            toQString(core::portProblemText(editor.imapPort, state_.options.languageIndex)), true);
        return true;
    default:
        return false;
    }
}

void MailPage::addAccount() {
    const core::AccountForm editor = readAccountEditor(accountEditor());
    const core::AccountChange change = accountsModel_->addAccount(editor);
    if (showRefusal(change.check, editor))
        return;
    // Reached for verdicts other than those two. An accepted change that reports no row is dropped
    // as well.
    if (!change.check.accepted() || !change.row)
        return; // an empty field: refused without a word
    playClickSound();
    selectRow(accountsView_, static_cast<std::ptrdiff_t>(*change.row), checkAllAtOnceCheckBox_,
              state_.accounts.size());
    // The minimum check interval is recomputed for the new account count, and the spin and the
    // check-all box follow at once.
    applyCheckIntervalMinimum();
    Q_EMIT accountsChanged();
}

void MailPage::updateAccount() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    const core::AccountForm editor = readAccountEditor(accountEditor());
    // The model gets the selected row and the edited fields, and reports the row where the account
    // ends up.
    const core::AccountChange change = accountsModel_->updateAccount(*row, editor);
    if (showRefusal(change.check, editor))
        return;
    if (!change.check.accepted() || !change.row)
        return;
    playClickSound();
    selectRow(accountsView_, static_cast<std::ptrdiff_t>(*change.row), checkAllAtOnceCheckBox_,
              state_.accounts.size());
    Q_EMIT accountsChanged();
}

void MailPage::deleteAccount() {
    const auto row = selectedAccountRow();
    if (!row)
        return;
    // The question is worded from the editor's fields through the language's delete line, and
    // nothing is removed unless the user agrees.
    const QString question = toQString(
        core::deleteQuestion(readAccountEditor(accountEditor()),
                             host_.languageLine(core::kLineDeleteQuestion).toStdU16String()));
    if (!host_.askQuestion(question, true))
        return;
    const core::AccountRemoval removal = accountsModel_->removeAccount(*row);
    if (!removal.removed)
        return;
    // When the removal reports no row, -1 is passed as the row to select.
    selectRow(accountsView_, removal.row ? static_cast<std::ptrdiff_t>(*removal.row) : -1,
              checkAllAtOnceCheckBox_, state_.accounts.size());
    // The minimum interval is recomputed for the smaller count, and the check-all box is disabled
    // below two accounts.
    applyCheckIntervalMinimum();
    Q_EMIT accountsChanged();
    playClickSound();
}

// ---- The letters ----

void MailPage::setLettersShown(bool shown) {
    lettersGroup_->setVisible(shown);
}

bool MailPage::lettersShown() const {
    return lettersGroup_->isVisible();
}

void MailPage::fitLetters(int shortfall) {
    fitListsGroup(lettersGroup_, shortfall);
}

void MailPage::setLetterRows(int rows) {
    // The model resets and re-reads every row. The count comes from the caller's collection, not
    // from the list's length.
    lettersModel_->setRowCount(rows);
}

void MailPage::openSelectedLetterMail() {
    const QModelIndex current = lettersView_->currentIndex();
    if (!current.isValid())
        return;
    const LettersModel::Target target = lettersModel_->letterTarget(current.row());
    // Both strings empty means the row lay outside the list by the time it was read.
    if (target.webMailUrl.isEmpty() && target.domain.isEmpty())
        return;
    openWebMail(target.webMailUrl, target.domain);
    playClickSound();
}

// ---- Texts ----

void MailPage::applyText(core::LanguageUse use, const QString& text) {
    using enum core::LanguageUse;
    // Labels and tool tips would take a line that looks like HTML for markup; the other controls
    // here show their texts as written anyway.
    switch (use) {
    case AccountGroup:
        accountGroup_->setTitle(text);
        break;
    // Editor labels also rename the matching column of the accounts list. The web mail and
    // password labels have no column, so they change only the label.
    case DomainLabel:
        setPlainLabelText(domainLabel_, text);
        setAccountColumnCaption(AccountsModel::Domain, text);
        break;
    case WebMailUrlLabel:
        setPlainLabelText(webMailUrlLabel_, text);
        break;
    case LoginLabel:
        setPlainLabelText(loginLabel_, text);
        setAccountColumnCaption(AccountsModel::Login, text);
        break;
    case PasswordLabel:
        setPlainLabelText(passwordLabel_, text);
        break;
    case ImapHostLabel:
        setPlainLabelText(imapHostLabel_, text);
        setAccountColumnCaption(AccountsModel::ImapHost, text);
        break;
    case ImapPortLabel:
        setPlainLabelText(imapPortLabel_, text);
        setAccountColumnCaption(AccountsModel::ImapPort, text);
        break;
    case HintAdd:
        setPlainToolTip(addAccountButton_, text);
        break;
    case HintEdit:
        setPlainToolTip(updateAccountButton_, text);
        break;
    case HintDelete:
        setPlainToolTip(deleteAccountButton_, text);
        break;
    case SecurityOffCheckBox:
        securityOffCheckBox_->setText(text);
        break;
    case WeekRuleCheckBox:
        foreignWeekRuleCheckBox_->setText(text);
        break;
    case StartupPasswordCheckBox:
        startupPasswordRequiredCheckBox_->setText(text);
        break;
    case LanguageLabel:
        setPlainLabelText(languageLabel_, text);
        break;
    // One line serves both file buttons.
    case ButtonFile:
        chooseLanguageFileButton_->setText(text);
        chooseMailSoundButton_->setText(text);
        break;
    case CheckIntervalLabel:
        setPlainLabelText(checkIntervalLabel_, text);
        break;
    case HintCheck:
        setPlainToolTip(checkNowButton_, text);
        break;
    case HintHelp:
        setPlainToolTip(helpButton_, text);
        break;
    case HintThank:
        setPlainToolTip(thanksButton_, text);
        break;
    case CheckAllAtOnceCheckBox:
        checkAllAtOnceCheckBox_->setText(text);
        break;
    case AutostartCheckBox:
        autostartCheckBox_->setText(text);
        break;
    case StartInTrayCheckBox:
        startInTrayCheckBox_->setText(text);
        break;
    case LetterTextCheckBox:
        showLetterTextCheckBox_->setText(text);
        break;
    case AlertDisplayLabel:
        setPlainLabelText(alertDisplayLabel_, text);
        break;
    case StandardSoundCheckBox:
        mailStandardSoundCheckBox_->setText(text);
        break;
    case RepeatSoundCheckBox:
        repeatMailSoundCheckBox_->setText(text);
        break;
    case ButtonSkin:
        skinButton_->setText(text);
        break;
    case ApplyButton:
        applyButton_->setText(text);
        break;
    case LettersGroup:
        lettersGroup_->setTitle(text);
        break;
    // Letters columns are reached by number, in LettersModel's order: date, to, from, subject.
    case ColumnDateTime:
        setColumnCaption(lettersView_, 0, text);
        break;
    case ColumnToEmail:
        setColumnCaption(lettersView_, 1, text);
        break;
    case ColumnFrom:
        setColumnCaption(lettersView_, 2, text);
        break;
    case ColumnSubject:
        setColumnCaption(lettersView_, 3, text);
        break;
    // Uses for other pages are ignored here.
    default:
        break;
    }
}

} // namespace qm::ui
