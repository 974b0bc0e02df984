#include "setup/ui/setup_wizard.h"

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

const QString kNazvaProg = QStringLiteral("Quorva Mail");

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromLocal(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString PageTitle(int page) {
    switch (page) {
    case 0:
        return QStringLiteral("Описание ") + kNazvaProg;
    case 1:
        return QStringLiteral("Лицензионное соглашение на  ") + kNazvaProg;
    case 2:
        return QStringLiteral("Выбор каталога для  ") + kNazvaProg;
    case 3:
        return QStringLiteral("Программа ") + kNazvaProg + QStringLiteral(" в Пуск -> программы");
    case 4:
        return QStringLiteral("Установка  ") + kNazvaProg;
    default:
        return QStringLiteral("Установка  ") + kNazvaProg + QStringLiteral("  завершена.");
    }
}

// The pictures of the title band and the language buttons, drawn rather than shipped.
QPixmap Picture(int size, const QColor& colour, const QString& letter) {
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

QLabel* PictureLabel(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    return label;
}

QTextEdit* ReadOnlyText(const QString& text, QWidget* parent) {
    auto* edit = new QTextEdit(parent);
    edit->setReadOnly(true);
    edit->setPlainText(text);
    return edit;
}

// The volume a folder is on; its root stands for the drive letter.
QString VolumeRoot(const QString& folder) {
    const QStorageInfo volume(folder);
    return volume.isValid() ? volume.rootPath() : QStringLiteral("/");
}

} // namespace

TAForm1::TAForm1(SetupEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setWindowTitle(QStringLiteral("Установка - Quorva Mail"));
    setFixedSize(494, 364);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    // The one light skin of the installer.
    setStyleSheet(QStringLiteral("TAForm1 { background: #f3f3f3; }"
                                 "QPushButton { background: #e1e1e1; border: 1px solid #adadad; }"
                                 "QPushButton:hover { background: #e5f1fb; border-color: #0078d7; }"
                                 "QPushButton:disabled { color: #a0a0a0; }"));
    BuildPages();
    // FormCreate: the sheets show without tabs; the wizard starts on page 0.
    EnterPage(0);
    PageControl1->setCurrentIndex(0);
}

TAForm1::~TAForm1() = default;

void TAForm1::BuildPages() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QWidget(this);
    band->setFixedHeight(60);
    band->setStyleSheet(QStringLiteral("background: white;"));
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addWidget(
        PictureLabel(Picture(60, QColor(0, 120, 215), QStringLiteral("Q")), band));
    Label_verh = new QLabel(band);
    Label_verh->setAlignment(Qt::AlignCenter);
    QFont bold = Label_verh->font();
    bold.setBold(true);
    Label_verh->setFont(bold);
    bandLayout->addWidget(Label_verh, 1);
    bandLayout->addWidget(
        PictureLabel(Picture(60, QColor(0, 153, 188), QStringLiteral("@")), band));
    layout->addWidget(band);

    PageControl1 = new QStackedWidget(this);
    layout->addWidget(PageControl1, 1);
    const auto page = [this] {
        auto* sheet = new QWidget(PageControl1);
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(12, 8, 12, 4);
        PageControl1->addWidget(sheet);
        return sheetLayout;
    };

    QVBoxLayout* p0 = page();
    p0->addWidget(new QLabel(
        QStringLiteral("Обязательно прочтите. Для продолжения нажмите кнопку Далее."), this));
    p0->addWidget(ReadOnlyText(ReadMeText(), this));

    QVBoxLayout* p1 = page();
    p1->addWidget(new QLabel(QStringLiteral("Отнеситесь серьёзно."), this));
    p1->addWidget(ReadOnlyText(AgreementText(), this));
    Check2 = new QCheckBox(
        QStringLiteral("Принимаю условия соглашения. Для продолжения нажмите кнопку Далее."), this);
    p1->addWidget(Check2);
    connect(Check2, &QCheckBox::toggled, this,
            [this] { Button_Next->setEnabled(Check2->isChecked()); });

    QVBoxLayout* p2 = page();
    p2->addWidget(new QLabel(QStringLiteral("Каталог установки Quorva Mail"), this));
    Edit3 = new QLineEdit(this);
    Edit3->setReadOnly(true); // it shows the path; the folder always comes from the list
    p2->addWidget(Edit3);
    DirectoryListBox = new QListWidget(this);
    p2->addWidget(DirectoryListBox, 1);
    DriveComboBox = new QComboBox(this);
    p2->addWidget(DriveComboBox);
    Label_Main31 = new QLabel(this);
    Label_Main31->setTextFormat(Qt::PlainText); // names a volume of this machine
    p2->addWidget(Label_Main31);
    connect(DirectoryListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        OpenFolder(QDir(directory_).absoluteFilePath(item->data(Qt::UserRole).toString()));
    });
    connect(DirectoryListBox, &QListWidget::itemClicked, this, [this] { Catal(); });
    connect(DriveComboBox, &QComboBox::currentIndexChanged, this, [this] { Catal(); });

    QVBoxLayout* p3 = page();
    Label4 = new QLabel(this);
    p3->addWidget(Label4);
    Edit4 = new QLineEdit(this);
    Edit4->setReadOnly(true);
    p3->addWidget(Edit4);
    ListView1 = new QListWidget(this);
    ListView1->setSortingEnabled(true);
    ListView1->setSelectionMode(QAbstractItemView::NoSelection);
    p3->addWidget(ListView1, 1);
    Check4 = new QCheckBox(QStringLiteral("Прописать в Пуск -> программы."), this);
    p3->addWidget(Check4);

    QVBoxLayout* p4 = page();
    Label5 = new QLabel(this);
    Label5->setTextFormat(Qt::PlainText); // names the chosen folder, whatever it is called
    Label5->setWordWrap(true);
    p4->addWidget(Label5);
    Gauge5 = new QProgressBar(this);
    Gauge5->setRange(0, 100);
    Gauge5->setValue(0);
    Gauge5->hide();
    p4->addWidget(Gauge5);
    p4->addStretch(1);
    Check5 = new QCheckBox(QStringLiteral("Поместить иконку на рабочий стол."), this);
    Check5->setChecked(true);
    p4->addWidget(Check5);

    QVBoxLayout* p5 = page();
    for (const char16_t* prompt :
         {u"Выберите язык для старта", u"Абярыце мову для старту", u"Виберіть мову для старту"})
        p5->addWidget(new QLabel(QString::fromUtf16(prompt), this));
    auto* languages = new QButtonGroup(this);
    const auto language = [&](const QString& text, const QColor& colour, const QString& letter) {
        auto* button = new QRadioButton(text, this);
        button->setIcon(QIcon(Picture(24, colour, letter)));
        languages->addButton(button);
        p5->addWidget(button);
        return button;
    };
    Vbir_lang_rus = language(QStringLiteral("Русский"), QColor(0, 57, 166), QStringLiteral("Р"));
    Vbir_lang_bel = language(QStringLiteral("Беларускi"), QColor(200, 16, 46), QStringLiteral("Б"));
    Vbir_lang_ukr =
        language(QStringLiteral("Український"), QColor(0, 87, 183), QStringLiteral("У"));
    Vbir_lang_rus->setChecked(true);
    p5->addStretch(1);
    Check6 = new QCheckBox(QStringLiteral("Запуск установленной программы."), this);
    Check6->setChecked(true);
    p5->addWidget(Check6);

    // One click handler serves the three check boxes, as in the design.
    for (QCheckBox* box : {Check4, Check5, Check6})
        connect(box, &QCheckBox::toggled, this, [this] { Check4Click(); });
    Check4->setChecked(true);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(42);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(12, 8, 12, 9);
    buttonsLayout->addStretch(1);
    Button_Back = new QPushButton(QStringLiteral("< Назад"), buttons);
    Button_Next = new QPushButton(QStringLiteral("Далее >"), buttons);
    Button_Cancel = new QPushButton(QStringLiteral("Отмена"), buttons);
    for (QPushButton* button : {Button_Back, Button_Next, Button_Cancel}) {
        button->setFixedSize(75, 25);
        buttonsLayout->addWidget(button);
    }
    Button_Back->hide();
    layout->addWidget(buttons);
    // Named as the design names them, so that a report of the window can tell them apart.
    const std::pair<QWidget*, const char*> names[] = {{Label_verh, "Label_verh"},
                                                      {PageControl1, "PageControl1"},
                                                      {Button_Back, "Button_Back"},
                                                      {Button_Next, "Button_Next"},
                                                      {Button_Cancel, "Button_Cancel"},
                                                      {Check2, "Check2"},
                                                      {Edit3, "Edit3"},
                                                      {DirectoryListBox, "DirectoryListBox"},
                                                      {DriveComboBox, "DriveComboBox"},
                                                      {Label_Main31, "Label_Main31"},
                                                      {Label4, "Label4"},
                                                      {Edit4, "Edit4"},
                                                      {ListView1, "ListView1"},
                                                      {Check4, "Check4"},
                                                      {Label5, "Label5"},
                                                      {Gauge5, "Gauge5"},
                                                      {Check5, "Check5"},
                                                      {Vbir_lang_rus, "Vbir_lang_rus"},
                                                      {Vbir_lang_bel, "Vbir_lang_bel"},
                                                      {Vbir_lang_ukr, "Vbir_lang_ukr"},
                                                      {Check6, "Check6"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
    connect(Button_Next, &QPushButton::clicked, this, [this] { Button_NextClick(); });
    connect(Button_Back, &QPushButton::clicked, this, [this] { Button_BackClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
}

void TAForm1::Button_NextClick() {
    Button_NextClik();
}

void TAForm1::Button_BackClick() {
    if (NomerStr > 0) {
        NomerStr -= 2;
        if (NomerStr == 0)
            Button_Next->setEnabled(true);
    }
    Button_NextClik();
}

void TAForm1::Button_CancelClick() {
    close(); // the close question decides
}

void TAForm1::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    // FormCloseQuery.
    const QString question =
        QStringLiteral("Установка Quorva Mail на ваш компьютер ещё не завершена.") +
        QStringLiteral("\n\n") + QString(15, QLatin1Char(' ')) +
        QStringLiteral("Вы желаете прервать процесс установки?");
    if (Okno_mbYes_No(question, true)) {
        event->accept();
        EndApplication(); // nothing already installed is undone
    } else {
        event->ignore();
    }
}

bool TAForm1::Okno_mbYes_No(const QString& text, bool warning) {
    platform::Beep(warning ? platform::BeepKind::Exclamation : platform::BeepKind::Asterisk);
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Внимание"));
    const QString spaces(15, QLatin1Char(' '));
    box.setText(spaces + text + spaces);
    box.setIconPixmap(Picture(64, QColor(232, 17, 35), QStringLiteral("?")));
    QAbstractButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == yes;
}

void TAForm1::Button_NextClik() {
    if (NomerStr < 6)
        ++NomerStr;
    if (NomerStr < 4)
        Button_Next->setText(QStringLiteral("Далее >"));
    EnterPage(NomerStr);
    if (NomerStr < PageControl1->count())
        PageControl1->setCurrentIndex(NomerStr);
}

void TAForm1::EnterPage(int page) {
    if (page < 6)
        Label_verh->setText(PageTitle(std::min(page, 4)));
    switch (page) {
    case 0:
        Button_Back->hide();
        Button_Next->setEnabled(true);
        break;
    case 1:
        Button_Back->show();
        Check2->setChecked(false); // accepted again on every entry
        Button_Next->setEnabled(false);
        break;
    case 2:
        ProposeFolder();
        break;
    case 3:
        ss = directory_;
        Label4->setText(QStringLiteral("Папка ") + kNazvaProg +
                        QStringLiteral(". Для продолжения нажмите кнопку Далее."));
        Edit4->setText(PapkaPusk);
        Check4->setChecked(PropisatPusk);
        Check4Click();
        FillStartMenuList();
        break;
    case 4:
        PapkaPusk = Edit4->text();
        ss = FromLocal(platform::Kosaya(Local(ss))) + kNazvaProg;
        PropisatPusk = Check4->isChecked();
        Label5->setText(QStringLiteral("Устанавливается в ") + ss);
        Check5->setChecked(IkonkaStol);
        Button_Next->setText(QStringLiteral("Установить"));
        break;
    case 5:
        Install();
        break;
    default:
        Finish();
        break;
    }
}

void TAForm1::Check4Click() {
    PropisatPusk = Check4->isChecked();
    ListView1->setEnabled(PropisatPusk);
    Edit4->setEnabled(PropisatPusk);
}

void TAForm1::ProposeFolder() {
    platform::Registry& registry = *environment_.registry;
    setup::FolderFacts facts;
    facts.uninstallString = platform::WinInfo(registry, platform::Hive::CurrentUser,
                                              setup::kRegistrationKey, "UninstallString");
    facts.programFilesDir = platform::WinInfo(registry, platform::Hive::LocalMachine,
                                              platform::kCurrentVersionKey, "ProgramFilesDir");
    facts.freeMbD = 0; // there is no drive D: here
    facts.winVer = setup::GetWinVer();
    facts.systemDrive = platform::Kosaya(Local(environment_.systemDrive));
    facts.PapkaPusk = Local(PapkaPusk);
    ss = FromLocal(setup::ProposeParentFolder(facts));
    // A recorded folder that is gone gives way to the nearest folder that still exists.
    QString open = QDir::cleanPath(ss);
    while (!open.isEmpty() && !QFileInfo(open).isDir()) {
        const QString up = QFileInfo(open).path();
        if (up == open)
            break;
        open = up;
    }
    if (!QFileInfo(open).isDir())
        open = environment_.systemDrive;
    FillDrives();
    {
        const QSignalBlocker quiet(DriveComboBox);
        const QString root = VolumeRoot(open);
        if (DriveComboBox->findText(root) < 0)
            DriveComboBox->addItem(root);
        DriveComboBox->setCurrentIndex(DriveComboBox->findText(root));
    }
    OpenFolder(open);
}

void TAForm1::FillDrives() {
    const QSignalBlocker quiet(DriveComboBox);
    DriveComboBox->clear();
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    roots.sort();
    DriveComboBox->addItems(roots);
}

void TAForm1::OpenFolder(const QString& folder) {
    ListFolder(folder);
    Catal();
}

void TAForm1::ListFolder(const QString& folder) {
    const QDir dir(folder);
    directory_ = QDir::cleanPath(dir.absolutePath());
    DirectoryListBox->clear();
    if (!dir.isRoot()) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), DirectoryListBox);
        up->setData(Qt::UserRole, QStringLiteral(".."));
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        auto* item = new QListWidgetItem(name, DirectoryListBox);
        item->setData(Qt::UserRole, name);
    }
}

void TAForm1::Catal() {
    const QString drive = DriveComboBox->currentText();
    if (drive.isEmpty())
        return; // nothing to show; the field and the line stay
    if (VolumeRoot(directory_) != drive)
        ListFolder(drive); // the folder list moves to that drive
    Edit3->setText(FromLocal(platform::Kosaya(Local(directory_))) + kNazvaProg);
    const QStorageInfo volume(drive);
    const auto freeMb =
        static_cast<std::uint64_t>(std::max<qint64>(0, volume.bytesAvailable())) / 1048576;
    Label_Main31->setText(
        QStringLiteral("Программе необходимо 7 Mb. На диске  ") + drive + QStringLiteral(":  ") +
        FromLocal(setup::FormatThousands(freeMb, Local(QLocale().groupSeparator()))) +
        QStringLiteral(" Mb") + QStringLiteral(" свободно."));
}

void TAForm1::FillStartMenuList() {
    const QString programs =
        FromLocal(platform::WinInfo(*environment_.registry, platform::Hive::CurrentUser,
                                    platform::kShellFoldersKey, "Programs"));
    const auto entries = setup::ProgramsFolderEntries(Local(programs));
    if (!entries)
        return; // the list stays as it was
    ListView1->clear();
    for (const std::string& name : *entries)
        ListView1->addItem(FromLocal(name));
}

void TAForm1::Install() {
    Button_Next->setText(QStringLiteral("Установка"));
    Gauge5->show();
    IkonkaStol = Check5->isChecked();
    Check5->setEnabled(false);
    Gauge5->repaint();

    setup::InstallChoice choice;
    choice.ss = Local(ss);
    choice.PapkaPusk = Local(PapkaPusk);
    choice.PropisatPusk = PropisatPusk;
    choice.IkonkaStol = IkonkaStol;
    failure_.clear();
    setup::InstallResult result =
        setup::Ustanov(choice, environment_.table, Local(environment_.installerPath),
                       *environment_.registry, [this](int value) { GaugeObnov(value); });
    if (!result.installed) {
        // Nothing stays installed: say what failed and stay on the install page, where the user
        // may go back for another folder or try again.
        ShowFailure(QStringLiteral("Не удалось установить Quorva Mail: ") +
                    QString::fromUtf8(result.problem) + QStringLiteral("."));
        NomerStr = 4;
        Button_Next->setText(QStringLiteral("Установить"));
        Gauge5->hide();
        Check5->setEnabled(true);
        return;
    }
    installFolder_ = std::move(result.folder);
    MP = FromLocal(result.MP);
    Button_Next->setText(QStringLiteral("Готово"));
    Label_verh->setText(PageTitle(5));
    Button_Cancel->hide();
    Button_Back->hide();
    Gauge5->hide();
}

void TAForm1::GaugeObnov(int value) {
    if (Gauge5->value() == value)
        return;
    Gauge5->setValue(value);
    Gauge5->repaint(); // the copy processes no events
}

void TAForm1::Finish() {
    const QString folder = MP.left(MP.lastIndexOf(QLatin1Char('/')) + 1);
    std::int32_t index = 0;
    if (Vbir_lang_rus->isChecked())
        index = 0;
    if (Vbir_lang_bel->isChecked())
        index = 1;
    if (Vbir_lang_ukr->isChecked())
        index = 2;
    if (!setup::WriteYazik(installFolder_.get(), index))
        ShowFailure(QStringLiteral("Не удалось записать выбор языка: файл «") + folder +
                    QStringLiteral("yazik.txt» не записан."));
    const QString page =
        QString::fromStdString(setup::FinishPageAddress(environment_.webHost.toStdString()));
    if (!page.isEmpty() && environment_.openPage)
        environment_.openPage(QUrl(page));
    if (Check6->isChecked() && environment_.startProgram)
        environment_.startProgram(MP, folder);
    EndApplication();
}

void TAForm1::ShowFailure(const QString& text) {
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

void TAForm1::EndApplication() {
    ending_ = true;
    hide();
    if (environment_.endApplication)
        environment_.endApplication();
}

} // namespace qm::ui
