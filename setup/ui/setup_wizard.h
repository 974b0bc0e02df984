#pragma once

#include "platform/install_record.h"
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
    platform::InstallRecords* records = nullptr;
    QString webHost;                           // the maker's host for the finish page
    QString homeFolder;                        // proposed when nothing else is
    std::function<void(const QUrl&)> openPage; // the finish page
    std::function<void(const QString& program, const QString& folder)>
        startProgram;                     // launchNotifierCheckBox
    std::function<void()> endApplication; // Yes to cancel, finish
    // Tells what failed (plain text); a message box when unset.
    std::function<void(const QString&)> showFailure;
};

// The six-page install wizard.
class SetupWizard : public QWidget {
    Q_OBJECT
public:
    explicit SetupWizard(SetupEnvironment environment, QWidget* parent = nullptr);
    ~SetupWizard() override;

    // Wizard state.
    int currentPageIndex = 0;
    QString installFolderPath;
    QString notifierPath;
    QString startMenuFolder = QStringLiteral("Quorva Mail");
    bool createStartMenuEntries = true;
    bool createDesktopIcon = true;

    // Controls.
    QLabel* titleLabel = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QCheckBox* acceptLicenseCheckBox = nullptr;
    QLineEdit* installFolderEdit = nullptr;
    QListWidget* folderList = nullptr;
    QComboBox* driveCombo = nullptr;
    QLabel* freeSpaceLabel = nullptr;
    QLabel* startMenuLabel = nullptr;
    QLineEdit* startMenuFolderEdit = nullptr;
    QListWidget* startMenuEntries = nullptr;
    QCheckBox* startMenuCheckBox = nullptr;
    QLabel* installTargetLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QCheckBox* desktopIconCheckBox = nullptr;
    QRadioButton* russianRadio = nullptr;
    QRadioButton* belarusianRadio = nullptr;
    QRadioButton* ukrainianRadio = nullptr;
    QCheckBox* launchNotifierCheckBox = nullptr;

    // The folder open in the folder list; OpenFolder opens another (as a double click does).
    QString directory() const { return directory_; }
    void openFolder(const QString& folder);
    // What the install or the finish last failed at, as the message said it; empty when nothing.
    QString failure() const { return failure_; }

    void onNextClicked();
    void onBackClicked();
    void onCancelClicked();
    void showTargetFolder();
    int neededMegabytes() const;
    // The Yes/No question with caption "Внимание"; true on Yes.
    bool askYesNo(const QString& text, bool warning);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPages();
    void advancePage();
    void enterPage(int page);
    void updateStartMenuControls();
    void proposeFolder();
    void fillStartMenuList();
    void runInstall();
    void finish();
    void setProgress(int value);
    void fillDrives();
    void showInstallTarget();
    void listFolder(const QString& folder);
    void showDriveOf(const QString& folder);
    void endApplication();
    void showFailure(const QString& text);

    SetupEnvironment environment_;
    QString directory_;
    bool ending_ = false;
    QString failure_;
    platform::UniqueFd installFolder_; // open from the install to the finish, which writes in it
};

} // namespace qm::ui
