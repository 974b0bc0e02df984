#include "notifier/ui/web_pages.h"

#include "notifier/core/accounts.h"
#include "notifier/core/language.h"
#include "platform/shell.h"
#include "platform/utf16_qstring.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qm::ui {

void openWebMail(const QString& webMailUrl, const QString& domain) {
    // Whether a browser took it is not known here; the user sees it or not.
    QDesktopServices::openUrl(QUrl::fromUserInput(
        toQString(core::webMailAddress(webMailUrl.toStdU16String(), domain.toStdU16String()))));
}

QString webPageUrl(const ProgramSettings& settings, std::u16string_view path) {
    return QString::fromStdU16String(core::webPageAddress(settings.webHost.toStdU16String(), path));
}

void openWebPage(const ProgramSettings& settings, std::u16string_view path) {
    const QString page = webPageUrl(settings, path);
    if (!page.isEmpty())
        QDesktopServices::openUrl(QUrl(page));
}

void openHelpFile() {
    // By bare name, as every way of starting the program sets its folder as the current one.
    const QString help = QDir::current().absoluteFilePath(QLatin1String(platform::kHelpFileName));
    if (QFileInfo(help).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

} // namespace qm::ui
