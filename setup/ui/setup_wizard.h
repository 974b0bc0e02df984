#pragma once

#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "setup/core/payload_table.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;

namespace qm::ui {

// What the wizard needs from outside; main() fills it for the real run, tests with their own
// folders and catchers.
struct SetupEnvironment {
    QString installerPath;     // the file the payload is read from (its payload already checked)
    setup::PayloadTable table; // that file's constant block
    platform::Registry* registry = nullptr;
    QString webHost;                           // the maker's host for the finish page
    QString systemDrive;                       // what stands for "C:\": the user's home
    std::function<void(const QUrl&)> openPage; // the finish page
    std::function<void(const QString& program, const QString& folder)> startProgram; // Check6
    std::function<void()> endApplication; // Yes to cancel, finish
    // Tells what failed (plain text); a message box when unset.
    std::function<void(const QString&)> showFailure;
};

// `TAForm1`: the six-page install wizard.
class TAForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TAForm1(SetupEnvironment environment, QWidget* parent = nullptr);
    ~TAForm1() override;

    // Wizard state.
    int NomerStr = 0;
    QString ss;
    QString MP;
    QString PapkaPusk = QStringLiteral("Quorva Mail");
    bool PropisatPusk = true;
    bool IkonkaStol = true;

    // Controls, named as the design names them.
    QLabel* Label_verh = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QPushButton* Button_Back = nullptr;
    QPushButton* Button_Next = nullptr;
    QPushButton* Button_Cancel = nullptr;
    QCheckBox* Check2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QListWidget* DirectoryListBox = nullptr;
    QComboBox* DriveComboBox = nullptr;
    QLabel* Label_Main31 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QListWidget* ListView1 = nullptr;
    QCheckBox* Check4 = nullptr;
    QLabel* Label5 = nullptr;
    QProgressBar* Gauge5 = nullptr;
    QCheckBox* Check5 = nullptr;
    QRadioButton* Vbir_lang_rus = nullptr;
    QRadioButton* Vbir_lang_bel = nullptr;
    QRadioButton* Vbir_lang_ukr = nullptr;
    QCheckBox* Check6 = nullptr;

    // The folder open in the folder list; OpenFolder opens another (as a double click does).
    QString Directory() const { return directory_; }
    void OpenFolder(const QString& folder);
    // What the install or the finish last failed at, as the message said it; empty when nothing.
    QString Failure() const { return failure_; }

    void Button_NextClick();
    void Button_BackClick();
    void Button_CancelClick();
    void Catal();
    // `Okno_mbYes_No`: the Yes/No question with caption "Внимание"; true on Yes.
    bool Okno_mbYes_No(const QString& text, bool warning);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPages();
    void Button_NextClik();
    void EnterPage(int page);
    void Check4Click();
    void ProposeFolder();
    void FillStartMenuList();
    void Install();
    void Finish();
    void GaugeObnov(int value);
    void FillDrives();
    void ListFolder(const QString& folder);
    void EndApplication();
    void ShowFailure(const QString& text);

    SetupEnvironment environment_;
    QString directory_;
    bool ending_ = false;
    QString failure_;
    platform::UniqueFd installFolder_; // open from the install to the finish, which writes in it
};

} // namespace qm::ui
