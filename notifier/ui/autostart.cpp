/*
 * Puts a shortcut to the program into the platform's autostart folder, or deletes it, under a
 * fixed name with the platform's link extension. Nothing is done when the folder comes back empty.
 */
#include "notifier/ui/autostart.h"

#include "platform/shell.h"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace qm::ui {
namespace {

constexpr char kAutostartName[] = "Quorva Mail";

std::filesystem::path localPath(const QString& path) {
    // QFile::encodeName gives the path in the local file-system encoding, which std::filesystem
    // takes as its narrow form.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

void updateAutostartEntry(bool autostart, const std::u16string& programFolder,
                          const QString& executablePath) {
    const std::string folder = platform::withTrailingSlash(platform::autostartFolder());
    if (folder.empty())
        return;
    const std::filesystem::path link =
        localPath(QString::fromStdString(folder) + QLatin1String(kAutostartName) +
                  QLatin1String(platform::kLinkExtension));
    if (autostart) {
        if (!executablePath.isEmpty())
            platform::writeShortcut(localPath(QString::fromStdU16String(programFolder)),
                                    localPath(executablePath), kAutostartName, link);
    } else {
        // The error_code overload keeps a missing entry or a failed removal from throwing, and the
        // result is ignored.
        std::error_code ec;
        std::filesystem::remove(link, ec);
    }
}

} // namespace qm::ui
