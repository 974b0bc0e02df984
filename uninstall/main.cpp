#include "notifier/ui/automation_probe.h"
#include "platform/install_record.h"
#include "uninstall/core/uninstall.h"
#include "uninstall/question.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>

// "Uninstall_Quorva Mail": one question, then the shortcuts, the registration and the program
// folder go, and the program ends without a further word.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Uninstall_Quorva Mail"));
    // QM_UNINSTALL_ANSWER=yes|no answers the question without showing it (tests, scripts); the
    // refusal below is then printed instead of shown.
    const QString answer = qEnvironmentVariable("QM_UNINSTALL_ANSWER");
    qm::ui::startAutomationProbe();

    const auto ask = [&answer] {
        if (!answer.isEmpty())
            return answer == QLatin1String("yes");
        return qm::ui::askUninstall();
    };
    const auto tellFolderKept = [&answer] {
        const QString text =
            QStringLiteral("Папка этой программы не является папкой установки Quorva Mail. "
                           "Файлы в ней не удалены.");
        if (!answer.isEmpty())
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        else
            QMessageBox::warning(nullptr, QStringLiteral("Внимание "), text);
    };

    qm::platform::InstallRecords records;
    const auto result = qm::uninstall::runUninstall(
        records, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(), ask,
        tellFolderKept);
    return result.folderKept ? 3 : 0;
}
