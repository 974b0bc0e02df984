/*
 * Reads program settings from an INI file through QSettings and treats blank or whitespace-only
 * values as missing, so each field falls back to its default.
 */
#include "notifier/ui/settings.h"

#include "notifier/core/language.h"
#include "notifier/core/sntp.h"

#include <QSettings>

namespace qm::ui {
namespace {

QString stringValue(const QSettings& ini, const char* key, const QString& fallback) {
    const QString value = ini.value(QLatin1String(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

// Off only when said so: "false", "no", "off" or "0" in any case; anything else keeps it on.
bool switchValue(const QSettings& ini, const char* key) {
    // An input of " OFF " trims and lowers to "off" and turns the switch off, while an absent key
    // reads as an empty string, matches none of the four words and stays on.
    const QString value = ini.value(QLatin1String(key)).toString().trimmed().toLower();
    return value != QLatin1String("false") && value != QLatin1String("no") &&
           value != QLatin1String("off") && value != QLatin1String("0");
}

} // namespace

ProgramSettings loadProgramSettings(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    ProgramSettings s;
    s.webHost = stringValue(ini, "WebHost", QLatin1String(kDefaultWebHost));
    s.timeServer =
        stringValue(ini, "TimeServer", QString::fromStdU16String(core::kDefaultPrimaryTimeServer));
    s.timeServerFallback = stringValue(ini, "TimeServerFallback",
                                       QString::fromStdU16String(core::kDefaultFallbackTimeServer));
    // The default is built from the web host already read, so a custom WebHost also moves the
    // directory page; webHost must be assigned before this line.
    s.directoryUrl = stringValue(ini, "DirectoryUrl",
                                 QString::fromStdU16String(core::webPageAddress(
                                     s.webHost.toStdU16String(), u"download/quorvamailimap.txt")));
    s.push = switchValue(ini, "Push");
    return s;
}

} // namespace qm::ui
