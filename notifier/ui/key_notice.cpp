/*
 * Builds the notice that says where the password key file lies, and has it shown in the main
 * window when the data protection reports a newly made key file. The callback only forwards the
 * path to the application's thread. There the window is checked and the text is built in the
 * window's current language.
 */
#include "notifier/ui/key_notice.h"

#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace qm::ui {

QString keyFileNoticeText(const std::filesystem::path& keyFile, int languageIndex) {
    QString text;
    // Indexes 1 and 2 pick the second and third built-in texts. Every other index, a language
    // file's included, gets the first.
    switch (languageIndex) {
    case 1:
        text = QStringLiteral(
            "Паролі ўліковых запісаў у файле стану абаронены ключом з файла\n%1\n"
            "Служба пароляў працоўнага стала не адказала або засталася заблакаванай, таму ключ "
            "захоўваецца ў гэтым файле. Без яго захаваныя паролі не адкрыюцца.");
        break;
    case 2:
        text = QStringLiteral(
            "Паролі облікових записів у файлі стану захищені ключем із файлу\n%1\n"
            "Служба паролів робочого столу не відповіла або лишилася заблокованою, тому ключ "
            "зберігається в цьому файлі. Без нього збережені паролі не відкриються.");
        break;
    default:
        text = QStringLiteral(
            "Пароли учётных записей в файле состояния защищены ключом из файла\n%1\n"
            "Служба паролей рабочего стола не ответила или осталась заблокированной, поэтому ключ "
            "хранится в этом файле. Без него сохранённые пароли не откроются.");
        break;
    }
    // The native path is in the system's 8-bit file-name encoding, and decodeName turns it into
    // the name shown in place of %1.
    return text.arg(QFile::decodeName(QByteArray::fromStdString(keyFile.native())));
}

void tellWhereTheKeyLives(MainWindow& window, platform::DataProtection* protection) {
    if (!protection)
        return;
    // Called on the key's own thread: the notice goes to the window's thread, and only while the
    // window is there (the pointer is read on that thread alone).
    const QPointer<MainWindow> target(&window);
    protection->whenKeyFileIsNew([target](const std::filesystem::path& keyFile) {
        QCoreApplication* app = QCoreApplication::instance();
        // With no application object there is nothing to carry the notice to the window's thread,
        // so the notice is dropped.
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [target, keyFile] {
                if (target)
                    target->showMessage(
                        keyFileNoticeText(keyFile, target->sharedState().options.languageIndex),
                        false);
            },
            Qt::QueuedConnection);
    });
}

} // namespace qm::ui
