/*
 * Runs a six-page installer window: a read-me, the license acceptance, an install-folder browser,
 * the start-menu choice, the install page, and a language and launch page that appears only after
 * the install. One counter, currentPageIndex, drives the flow. Next, Back and the constructor all
 * go through advancePage and enterPage, which redo a page's entry work each time it is entered.
 * Choices pass forward through fields: directory_ becomes installFolderPath on page 3, and page 4
 * appends the product name. The install runs synchronously inside page 5's entry and keeps the
 * opened folder in installFolder_ until finish writes the language file there. Every outside
 * effect goes through the SetupEnvironment callbacks and records.
 */
#include "setup/ui/setup_wizard.h"

#include "platform/disks.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "setup/core/install.h"
#include "setup/core/wizard_rules.h"
#include "setup/ui/setup_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTextEdit>
#include <QVBoxLayout>
#include <utility>

namespace qm::ui {
namespace {

const QString kProductName = QStringLiteral("Quorva Mail");

// Paths stay QString in the window and pass as std::string in the platform and setup calls;
// QFile's file-name encoding converts them each way.
std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromLocal(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Page 4's title also serves page 5 until the install succeeds. Index 5 and any other value give
// the "completed" title.
QString pageTitle(int page) {
    switch (page) {
    case 0:
        return QStringLiteral("Описание ") + kProductName;
    case 1:
        return QStringLiteral("Лицензионное соглашение на  ") + kProductName;
    case 2:
        return QStringLiteral("Выбор каталога для  ") + kProductName;
    case 3:
        return QStringLiteral("Программа ") + kProductName + QStringLiteral(" в Пуск -> программы");
    case 4:
        return QStringLiteral("Установка  ") + kProductName;
    default:
        return QStringLiteral("Установка  ") + kProductName + QStringLiteral("  завершена.");
    }
}

// The pictures of the title band and the language buttons, drawn rather than shipped.
QPixmap picture(int size, const QColor& colour, const QString& letter) {
    // For size 60 this draws a 56×56 rounded square inset by 2 px, with a corner radius of 10 and
    // the letter 30 px high, on a transparent background.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 6.0, size / 6.0);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(size / 2);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return pixmap;
}

QLabel* pictureLabel(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    return label;
}

QTextEdit* readOnlyText(const QString& text, QWidget* parent) {
    auto* edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    edit->setPlainText(text);
    return edit;
}

// The volume a folder is on; its root stands for the drive letter.
QString volumeRoot(const QString& folder) {
    // A folder QStorageInfo cannot resolve falls back to "/", so the drive box always gets a
    // non-empty root to name.
    const QStorageInfo volume(folder);
    return volume.isValid() ? volume.rootPath() : QStringLiteral("/");
}

} // namespace

SetupWizard::SetupWizard(SetupEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setWindowTitle(QStringLiteral("Установка - Quorva Mail"));
    // The size is fixed, and showInstallTarget measures the page width from this frame.
    setFixedSize(494, 364);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    // The one light skin of the installer.
    setObjectName(QStringLiteral("setupWizard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#setupWizard { background: #f3f3f3; }"
                                 "QPushButton { background: #e1e1e1; border: 1px solid #adadad; }"
                                 "QPushButton:hover { background: #e5f1fb; border-color: #0078d7; }"
                                 "QPushButton:disabled { color: #a0a0a0; }"));
    buildPages();
    // startUp: the sheets show without tabs; the wizard starts on page 0.
    enterPage(0);
    pages->setCurrentIndex(0);
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::buildPages() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QWidget(this);
    band->setFixedHeight(60);
    band->setStyleSheet(QStringLiteral("background: white;"));
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addWidget(
        pictureLabel(picture(60, QColor(0, 120, 215), QStringLiteral("Q")), band));
    titleLabel = new QLabel(band);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    bandLayout->addWidget(titleLabel, 1);
    bandLayout->addWidget(
        pictureLabel(picture(60, QColor(0, 153, 188), QStringLiteral("@")), band));
    layout->addWidget(band);

    pages = new QStackedWidget(this);
    layout->addWidget(pages, 1);
    // Each call appends a sheet to the stack, so the order of the page() calls below fixes the
    // page indices 0 to 5 that enterPage switches on.
    const auto page = [this] {
        auto* sheet = new QWidget(pages);
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(12, 8, 12, 4);
        pages->addWidget(sheet);
        return sheetLayout;
    };

    QVBoxLayout* p0 = page();
    p0->addWidget(new QLabel(
        QStringLiteral("Обязательно прочтите. Для продолжения нажмите кнопку Далее."), this));
    p0->addWidget(readOnlyText(readMeText(), this));

    QVBoxLayout* p1 = page();
    p1->addWidget(new QLabel(QStringLiteral("Отнеситесь серьёзно."), this));
    p1->addWidget(readOnlyText(agreementText(), this));
    acceptLicenseCheckBox = new QCheckBox(
        QStringLiteral("Принимаю условия соглашения. Для продолжения нажмите кнопку Далее."), this);
    p1->addWidget(acceptLicenseCheckBox);
    // Next is enabled exactly while the box is checked; enterPage unchecks the box on each entry
    // to page 1, and that also disables Next.
    connect(acceptLicenseCheckBox, &QCheckBox::toggled, this,
            [this] { nextButton->setEnabled(acceptLicenseCheckBox->isChecked()); });

    QVBoxLayout* p2 = page();
    p2->addWidget(new QLabel(QStringLiteral("Каталог установки Quorva Mail"), this));
    installFolderEdit = new QLineEdit(this);
    installFolderEdit->setReadOnly(
        true); // it shows the path; the folder always comes from the list
    p2->addWidget(installFolderEdit);
    folderList = new QListWidget(this);
    p2->addWidget(folderList, 1);
    driveCombo = new QComboBox(this);
    p2->addWidget(driveCombo);
    freeSpaceLabel = new QLabel(this);
    freeSpaceLabel->setTextFormat(Qt::PlainText); // names a volume of this machine
    p2->addWidget(freeSpaceLabel);
    // Activating a row opens the name stored in UserRole relative to directory_, so the ".." row
    // goes up one level.
    connect(folderList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        openFolder(QDir(directory_).absoluteFilePath(item->data(Qt::UserRole).toString()));
    });
    // A single click only refreshes the target line and the free-space text for the folder already
    // open.
    connect(folderList, &QListWidget::itemClicked, this, [this] { showTargetFolder(); });
    // Choosing a drive moves the list to that volume's root; walking the list moves the drive box.
    connect(driveCombo, &QComboBox::currentIndexChanged, this,
            [this] { openFolder(driveCombo->currentText()); });

    QVBoxLayout* p3 = page();
    startMenuLabel = new QLabel(this);
    p3->addWidget(startMenuLabel);
    startMenuFolderEdit = new QLineEdit(this);
    startMenuFolderEdit->setReadOnly(true);
    p3->addWidget(startMenuFolderEdit);
    startMenuEntries = new QListWidget(this);
    startMenuEntries->setSortingEnabled(true);
    startMenuEntries->setSelectionMode(QAbstractItemView::NoSelection);
    p3->addWidget(startMenuEntries, 1);
    startMenuCheckBox = new QCheckBox(QStringLiteral("Прописать в Пуск -> программы."), this);
    p3->addWidget(startMenuCheckBox);

    QVBoxLayout* p4 = page();
    installTargetLabel = new QLabel(this);
    installTargetLabel->setTextFormat(
        Qt::PlainText); // names the chosen folder, whatever it is called
    installTargetLabel->setWordWrap(true);
    p4->addWidget(installTargetLabel);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->hide();
    p4->addWidget(progressBar);
    p4->addStretch(1);
    desktopIconCheckBox = new QCheckBox(QStringLiteral("Поместить иконку на рабочий стол."), this);
    desktopIconCheckBox->setChecked(true);
    p4->addWidget(desktopIconCheckBox);

    QVBoxLayout* p5 = page();
    for (const char16_t* prompt :
         {u"Выберите язык для старта", u"Абярыце мову для старту", u"Виберіть мову для старту"})
        p5->addWidget(new QLabel(QString::fromUtf16(prompt), this));
    auto* languages = new QButtonGroup(this);
    const auto language = [&](const QString& text, const QColor& colour, const QString& letter) {
        auto* button = new QRadioButton(text, this);
        button->setIcon(QIcon(picture(24, colour, letter)));
        languages->addButton(button);
        p5->addWidget(button);
        return button;
    };
    russianRadio = language(QStringLiteral("Русский"), QColor(0, 57, 166), QStringLiteral("Р"));
    belarusianRadio =
        language(QStringLiteral("Беларускi"), QColor(200, 16, 46), QStringLiteral("Б"));
    ukrainianRadio =
        language(QStringLiteral("Український"), QColor(0, 87, 183), QStringLiteral("У"));
    russianRadio->setChecked(true);
    p5->addStretch(1);
    launchNotifierCheckBox = new QCheckBox(QStringLiteral("Запуск установленной программы."), this);
    launchNotifierCheckBox->setChecked(true);
    p5->addWidget(launchNotifierCheckBox);

    // The three check boxes share one handler; it reads only the start-menu box.
    for (QCheckBox* box : {startMenuCheckBox, desktopIconCheckBox, launchNotifierCheckBox})
        connect(box, &QCheckBox::toggled, this, [this] { updateStartMenuControls(); });
    // The box starts unchecked, so this emits toggled and runs updateStartMenuControls once,
    // enabling the list and the folder field.
    startMenuCheckBox->setChecked(true);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(42);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(12, 8, 12, 9);
    buttonsLayout->addStretch(1);
    backButton = new QPushButton(QStringLiteral("< Назад"), buttons);
    nextButton = new QPushButton(QStringLiteral("Далее >"), buttons);
    cancelButton = new QPushButton(QStringLiteral("Отмена"), buttons);
    for (QPushButton* button : {backButton, nextButton, cancelButton}) {
        button->setFixedSize(75, 25);
        buttonsLayout->addWidget(button);
    }
    // Page 0 has nothing before it; enterPage shows the button again from page 1 onward.
    backButton->hide();
    layout->addWidget(buttons);
    // Named after their members, so that a report of the window can tell them apart.
    const std::pair<QWidget*, const char*> names[] = {
        {titleLabel, "titleLabel"},
        {pages, "pages"},
        {backButton, "backButton"},
        {nextButton, "nextButton"},
        {cancelButton, "cancelButton"},
        {acceptLicenseCheckBox, "acceptLicenseCheckBox"},
        {installFolderEdit, "installFolderEdit"},
        {folderList, "folderList"},
        {driveCombo, "driveCombo"},
        {freeSpaceLabel, "freeSpaceLabel"},
        {startMenuLabel, "startMenuLabel"},
        {startMenuFolderEdit, "startMenuFolderEdit"},
        {startMenuEntries, "startMenuEntries"},
        {startMenuCheckBox, "startMenuCheckBox"},
        {installTargetLabel, "installTargetLabel"},
        {progressBar, "progressBar"},
        {desktopIconCheckBox, "desktopIconCheckBox"},
        {russianRadio, "russianRadio"},
        {belarusianRadio, "belarusianRadio"},
        {ukrainianRadio, "ukrainianRadio"},
        {launchNotifierCheckBox, "launchNotifierCheckBox"}};
    // Every pointer in the table has been created above, so no name falls on a null widget.
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
    connect(nextButton, &QPushButton::clicked, this, [this] { onNextClicked(); });
    connect(backButton, &QPushButton::clicked, this, [this] { onBackClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { onCancelClicked(); });
}

void SetupWizard::onNextClicked() {
    advancePage();
}

void SetupWizard::onBackClicked() {
    // Back steps two down so that advancePage's step up lands on the previous page and reruns its
    // entry. From page 3, for example, the index becomes 1, then 2, and page 2 proposes its folder
    // again. On page 0 nothing is subtracted, so the call moves forward.
    if (currentPageIndex > 0) {
        currentPageIndex -= 2;
        if (currentPageIndex == 0)
            nextButton->setEnabled(true);
    }
    advancePage();
}

void SetupWizard::onCancelClicked() {
    close(); // the close question decides
}

void SetupWizard::closeEvent(QCloseEvent* event) {
    // Once endApplication has run, any close passes without the question.
    if (ending_) {
        event->accept();
        return;
    }
    // FormCloseQuery.
    const QString question =
        QStringLiteral("Установка Quorva Mail на ваш компьютер ещё не завершена.") +
        QStringLiteral("\n\n") + QString(15, QLatin1Char(' ')) +
        QStringLiteral("Вы желаете прервать процесс установки?");
    // Only a Yes ends the application. Closing the question box any other way counts as No, and
    // the window stays open.
    if (askYesNo(question, true)) {
        event->accept();
        endApplication(); // nothing already installed is undone
    } else {
        event->ignore();
    }
}

bool SetupWizard::askYesNo(const QString& text, bool warning) {
    // The warning flag only chooses the sound; the box and its two buttons are the same either
    // way.
    platform::beep(warning ? platform::BeepKind::Exclamation : platform::BeepKind::Asterisk);
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Внимание"));
    const QString spaces(15, QLatin1Char(' '));
    // Fifteen spaces on each side widen the box around short questions.
    box.setText(spaces + text + spaces);
    box.setIconPixmap(picture(64, QColor(232, 17, 35), QStringLiteral("?")));
    QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.exec();
    // An Escape or a closed box leaves clickedButton other than Yes, so the answer is false.
    return box.clickedButton() == yes;
}

void SetupWizard::advancePage() {
    // The counter stops at 6. That value has no sheet, and entering it runs finish.
    if (currentPageIndex < 6)
        ++currentPageIndex;
    if (currentPageIndex < 4)
        nextButton->setText(QStringLiteral("Далее >"));
    // The page's entry work runs before the stack switches to it. Page 5 therefore appears only
    // after runInstall returns, and a failed install, which resets the counter to 4, keeps page 4
    // on screen.
    enterPage(currentPageIndex);
    if (currentPageIndex < pages->count())
        pages->setCurrentIndex(currentPageIndex);
}

void SetupWizard::enterPage(int page) {
    if (page < 6)
        titleLabel->setText(pageTitle(std::min(page, 4)));
    switch (page) {
    case 0:
        backButton->hide();
        nextButton->setEnabled(true);
        break;
    case 1:
        backButton->show();
        // Unchecking emits toggled, and the connected handler also disables Next; the explicit
        // call below covers the box already being unchecked.
        acceptLicenseCheckBox->setChecked(false); // accepted again on every entry
        nextButton->setEnabled(false);
        break;
    case 2:
        proposeFolder();
        break;
    case 3:
        // The folder open in the list becomes the base path here, so every pass through page 3
        // rebuilds it from directory_. Page 4 then appends the product name only to this fresh
        // copy, never twice.
        installFolderPath = directory_;
        startMenuLabel->setText(QStringLiteral("Папка ") + kProductName +
                                QStringLiteral(". Для продолжения нажмите кнопку Далее."));
        startMenuFolderEdit->setText(startMenuFolder);
        // Setting the same state emits no toggled, so the explicit update below brings the list
        // and the field in line either way.
        startMenuCheckBox->setChecked(createStartMenuEntries);
        updateStartMenuControls();
        fillStartMenuList();
        break;
    case 4:
        startMenuFolder = startMenuFolderEdit->text();
        // The base path goes through platform::withTrailingSlash and gets the product name
        // appended; for a list open at "/opt" this gives "/opt/Quorva Mail".
        installFolderPath =
            fromLocal(platform::withTrailingSlash(local(installFolderPath))) + kProductName;
        createStartMenuEntries = startMenuCheckBox->isChecked();
        showInstallTarget();
        // The check box shows the last confirmed desktop-icon choice; runInstall stores the box's
        // state back into createDesktopIcon.
        desktopIconCheckBox->setChecked(createDesktopIcon);
        nextButton->setText(QStringLiteral("Установить"));
        break;
    case 5:
        runInstall();
        break;
    default:
        finish();
        break;
    }
}

void SetupWizard::updateStartMenuControls() {
    // This handler writes the start-menu choice back to the field at every toggle, so page 4 and
    // the install read the latest state.
    createStartMenuEntries = startMenuCheckBox->isChecked();
    startMenuEntries->setEnabled(createStartMenuEntries);
    startMenuFolderEdit->setEnabled(createStartMenuEntries);
}

void SetupWizard::proposeFolder() {
    setup::FolderFacts facts;
    // The install record is read only for its uninstall command. A missing record or a missing
    // command leaves the string empty for proposeParentFolder.
    if (const auto record = environment_.records->read(setup::kRecordName))
        facts.uninstallString = record->uninstallCommand.value_or(std::string{});
    facts.sharedProgramsFolder = platform::sharedProgramsFolder();
    // No disk is set apart for data here: the proposal is the shared folder or the home.
    facts.homeFolder = platform::withTrailingSlash(local(environment_.homeFolder));
    facts.startMenuFolder = local(startMenuFolder);
    installFolderPath = fromLocal(setup::proposeParentFolder(facts));
    // A recorded folder that is gone gives way to the nearest folder that still exists.
    QString open = QDir::cleanPath(installFolderPath);
    while (!open.isEmpty() && !QFileInfo(open).isDir()) {
        const QString up = QFileInfo(open).path();
        if (up == open)
            break;
        open = up;
    }
    // If no ancestor exists as a directory, the list opens the home folder instead.
    if (!QFileInfo(open).isDir())
        open = environment_.homeFolder;
    // fillDrives must come first: showDriveOf, reached through openFolder, selects a root among
    // the combo's entries and adds that root only if it is missing.
    fillDrives();
    openFolder(open);
}

void SetupWizard::showInstallTarget() {
    // A path longer than the line loses its middle, so that it never runs past the label; the
    // tooltip keeps it whole. One that fits when wrapped at its spaces stays as it is.
    const QString prefix = QStringLiteral("Устанавливается в ");
    // The page is measured by the stack that holds it: a page not shown yet has no size of its own.
    const QMargins margins = installTargetLabel->parentWidget()->layout()->contentsMargins();
    // The label's own layout margins (12 px on each side) are taken off the stack's width.
    const int width = pages->contentsRect().width() - margins.left() - margins.right();
    const QFontMetrics metrics(installTargetLabel->font());
    const QString whole = prefix + installFolderPath;
    // The height of 10000 leaves the wrap unbounded vertically, so only the width decides whether
    // an unbreakable run of the path overflows.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, whole);
    if (wrapped.width() <= width) {
        installTargetLabel->setText(whole);
        installTargetLabel->setToolTip(QString());
        return;
    }
    installTargetLabel->setText(prefix +
                                metrics.elidedText(installFolderPath, Qt::ElideMiddle,
                                                   width - metrics.horizontalAdvance(prefix)));
    // Rich text, so that the path itself is shown as written whatever it holds.
    installTargetLabel->setToolTip(QStringLiteral("<p style='white-space:pre'>") +
                                   installFolderPath.toHtmlEscaped() + QStringLiteral("</p>"));
}

void SetupWizard::fillDrives() {
    // The combo is refilled without emitting currentIndexChanged, which would otherwise open each
    // new first root in the list.
    const QSignalBlocker quiet(driveCombo);
    driveCombo->clear();
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    roots.sort();
    driveCombo->addItems(roots);
}

void SetupWizard::openFolder(const QString& folder) {
    // The order matters: listFolder sets directory_, which showDriveOf and showTargetFolder then
    // read.
    listFolder(folder);
    showDriveOf(directory_);
    showTargetFolder();
}

void SetupWizard::showDriveOf(const QString& folder) {
    // Volumes are mounted inside one tree here: the folder walked into is the one installed
    // into, and the box names the volume it is on rather than pulling the list back.
    const QSignalBlocker quiet(driveCombo);
    const QString root = volumeRoot(folder);
    if (driveCombo->findText(root) < 0)
        driveCombo->addItem(root);
    // The root is added above if missing, so findText never returns -1 here. The blocker keeps
    // this selection from reopening the list at the volume root.
    driveCombo->setCurrentIndex(driveCombo->findText(root));
}

void SetupWizard::listFolder(const QString& folder) {
    // Relative and "."/".." paths are resolved against the current directory and cleaned before
    // being stored, so directory_ is always absolute.
    directory_ = QDir::cleanPath(QDir(folder).absolutePath());
    // The cleaned path: "/tmp/.." is the root, and the root has nothing above it.
    const QDir dir(directory_);
    folderList->clear();
    if (!dir.isRoot()) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), folderList);
        up->setData(Qt::UserRole, QStringLiteral(".."));
    }
    // Only subdirectories are listed, sorted by name; "." and ".." are excluded, and the ".." row
    // above is added by hand.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        auto* item = new QListWidgetItem(name, folderList);
        item->setData(Qt::UserRole, name);
    }
    // A new listing starts at its top, wherever the last one was scrolled to: its first row is
    // the current one (nothing selected), so the view does not scroll back to the old row.
    if (folderList->count() > 0)
        folderList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    folderList->scrollToTop();
}

int SetupWizard::neededMegabytes() const {
    // What the install folder takes: the programs with everything they carry, not a figure of
    // the first version's eight files.
    std::uint64_t bytes = 0;
    // Only entries marked as installed count toward the total.
    for (const setup::PayloadEntry& entry : environment_.table.entries)
        if (entry.installed())
            bytes += entry.byteCount();
    // The byte total is rounded up to whole MiB, with at least 1. For example, 0 bytes gives 1,
    // 1048576 gives 1, and 1048577 gives 2.
    return static_cast<int>(std::max<std::uint64_t>(1, (bytes + 1048575) / 1048576));
}

void SetupWizard::showTargetFolder() {
    // An empty combo text means no volume was found; the line and the label then keep their last
    // text.
    const QString drive = driveCombo->currentText();
    if (drive.isEmpty())
        return; // nothing to show; the field and the line stay
    installFolderEdit->setText(fromLocal(platform::withTrailingSlash(local(directory_))) +
                               kProductName);
    const std::uint64_t freeMb =
        platform::freeBytesOnDiskOf(local(directory_)).value_or(0) / 1048576;
    QString disk = fromLocal(platform::diskDisplayNameOf(local(directory_)));
    // Without a display name the disk is shown as its mount root in guillemets.
    if (disk.isEmpty())
        disk = QStringLiteral("«") + drive + QStringLiteral("»");
    freeSpaceLabel->setText(
        QStringLiteral("Программе необходимо %1 Mb. На диске ").arg(neededMegabytes()) + disk +
        QStringLiteral(": ") +
        fromLocal(setup::formatThousands(freeMb, local(QLocale().groupSeparator()))) +
        QStringLiteral(" Mb") + QStringLiteral(" свободно."));
}

void SetupWizard::fillStartMenuList() {
    const QString programs = fromLocal(platform::applicationsMenuFolder());
    const auto entries = setup::programsFolderEntries(local(programs));
    // If the applications menu folder cannot be listed, the previous entries stay in the list.
    if (!entries)
        return; // the list stays as it was
    startMenuEntries->clear();
    for (const std::string& name : *entries)
        startMenuEntries->addItem(fromLocal(name));
}

void SetupWizard::runInstall() {
    nextButton->setText(QStringLiteral("Установка"));
    progressBar->show();
    createDesktopIcon = desktopIconCheckBox->isChecked();
    desktopIconCheckBox->setEnabled(false);
    // The install runs on this thread without returning to the event loop, so the bar and button
    // changes are painted now or not at all.
    progressBar->repaint();

    setup::InstallChoice choice;
    choice.installFolder = local(installFolderPath);
    choice.startMenuFolder = local(startMenuFolder);
    choice.createStartMenuEntries = createStartMenuEntries;
    choice.createDesktopIcon = createDesktopIcon;
    // A stale message from an earlier attempt is cleared, so failure() reports only this attempt.
    failure_.clear();
    setup::InstallResult result =
        setup::install(choice, environment_.table, local(environment_.installerPath),
                       *environment_.records, [this](int value) { setProgress(value); });
    if (!result.installed) {
        // Nothing stays installed: say what failed and stay on the install page, where the user
        // may go back for another folder or try again.
        showFailure(QStringLiteral("Не удалось установить Quorva Mail: ") +
                    QString::fromUtf8(result.problem) + QStringLiteral("."));
        // With the counter back at 4 and the button reading Install again, the next click
        // re-enters page 5 and reruns the install; Back reaches page 3.
        currentPageIndex = 4;
        nextButton->setText(QStringLiteral("Установить"));
        progressBar->hide();
        desktopIconCheckBox->setEnabled(true);
        return;
    }
    // The open install folder is kept for finish, which writes the language file through it.
    installFolder_ = std::move(result.folder);
    notifierPath = fromLocal(result.notifierPath);
    nextButton->setText(QStringLiteral("Готово"));
    // Page 5 gets its "completed" title only here; the counter stays 5, so the Ready click enters
    // 6 and runs finish.
    titleLabel->setText(pageTitle(5));
    cancelButton->hide();
    backButton->hide();
    progressBar->hide();
}

void SetupWizard::setProgress(int value) {
    if (progressBar->value() == value)
        return;
    progressBar->setValue(value);
    progressBar->repaint(); // the copy processes no events
}

void SetupWizard::finish() {
    // The folder is the part of notifierPath up to and including its last '/'. For "/opt/Quorva
    // Mail/x" that is "/opt/Quorva Mail/"; a path without '/' gives an empty string.
    const QString folder = notifierPath.left(notifierPath.lastIndexOf(QLatin1Char('/')) + 1);
    std::int32_t index = 0;
    // The three buttons share one exclusive group, so at most one check matches; index 0 stays
    // when none does.
    if (russianRadio->isChecked())
        index = 0;
    if (belarusianRadio->isChecked())
        index = 1;
    if (ukrainianRadio->isChecked())
        index = 2;
    // A failed write is reported, but the finish continues: the page is opened, the program is
    // started and the application ends.
    if (!setup::writeStartupLanguageFile(installFolder_.get(), index))
        showFailure(QStringLiteral("Не удалось записать выбор языка: файл «") + folder +
                    QStringLiteral("yazik.txt» не записан."));
    const QString page =
        QString::fromStdString(setup::finishPageAddress(environment_.webHost.toStdString()));
    // An empty address or an unset callback skips the finish page.
    if (!page.isEmpty() && environment_.openPage)
        environment_.openPage(QUrl(page));
    // The program starts with its own folder as the working folder, and only when the box is
    // checked and a starter is set.
    if (launchNotifierCheckBox->isChecked() && environment_.startProgram)
        environment_.startProgram(notifierPath, folder);
    endApplication();
}

void SetupWizard::showFailure(const QString& text) {
    // The message is stored before it is shown, so failure() returns it even when a callback
    // replaces the box.
    failure_ = text;
    if (environment_.showFailure) {
        environment_.showFailure(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Внимание"), QString(), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText); // paths come from outside
    box.setText(text);
    box.exec();
}

void SetupWizard::endApplication() {
    // The flag is set before anything else, so any later close, including one the callback causes,
    // skips the question.
    ending_ = true;
    hide();
    if (environment_.endApplication)
        environment_.endApplication();
}

} // namespace qm::ui
