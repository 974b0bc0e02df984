#pragma once

#include <QString>

namespace qm::ui {

// The values the state file has no room for, read once at start from QuorvaMail.ini beside the
// executable (INI format; a missing file or key gives the default).
struct ProgramSettings {
    QString webHost;            // the maker's web site: thank-you page, links tab
    QString timeServer;         // "host" or "host:port"
    QString timeServerFallback; // asked when the first gives no usable date
    QString directoryUrl;       // the IMAP server directory
    bool push = true;           // idle on the servers that can (Push=false: poll only)
};

inline constexpr char kSettingsFileName[] = "QuorvaMail.ini";
inline constexpr char kDefaultWebHost[] = "quorva-mail.github.io";

// Blank values count as missing. The directory defaults to a page below the web host.
ProgramSettings loadProgramSettings(const QString& iniPath);

} // namespace qm::ui
