#pragma once

// What several benchmarks set up alike: letters for the Dovecot fixture and a program folder
// holding a copy of the notifier.

#include <QDir>
#include <QFile>
#include <QString>
#include <ctime>
#include <stdexcept>
#include <string>

namespace qm::bench {

// A short plain letter numbered `account`.`index`, dated `sent`.
inline std::string Letter(int account, int index, std::time_t sent) {
    char date[64];
    std::tm utc{};
    gmtime_r(&sent, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    const std::string id = std::to_string(account) + "." + std::to_string(index);
    return "From: Sender " + id + " <sender@localhost>\r\nSubject: Letter " + id +
           "\r\nDate: " + date + "\r\nMessage-ID: <" + id +
           "@localhost>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello, " + id + ".\r\n";
}

// Makes `programDir` with a copy of the notifier and its settings: the time servers given, the
// directory server refused at once on loopback. Returns the copy's path.
inline QString PrepareProgramFolder(const QString& executable, const QString& programDir,
                                    const QString& timeServer) {
    QDir().mkpath(programDir);
    const QString copy = programDir + QStringLiteral("/QuorvaMail");
    if (!QFile::copy(executable, copy))
        throw std::runtime_error("cannot copy the executable");
    QFile ini(programDir + QStringLiteral("/QuorvaMail.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings");
    ini.write(QStringLiteral("[General]\nTimeServer=%1\nTimeServerFallback=%1\n"
                             "DirectoryUrl=https://127.0.0.1:1/none.txt\n")
                  .arg(timeServer)
                  .toUtf8());
    ini.close();
    return copy;
}

} // namespace qm::bench
