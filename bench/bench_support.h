#pragma once

// What several benchmarks set up alike: letters for the Dovecot fixture, a program folder
// holding a copy of the notifier and a time server on loopback.

#include "notifier/core/records.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qm::bench {

// A short plain letter numbered `account`.`index`, dated `sent`.
inline std::string makeLetter(int account, int index, std::time_t sent) {
    char date[64];
    std::tm utc{};
    gmtime_r(&sent, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    const std::string id = std::to_string(account) + "." + std::to_string(index);
    return "From: Sender " + id + " <sender@localhost>\r\nSubject: Letter " + id +
           "\r\nDate: " + date + "\r\nMessage-ID: <" + id +
           "@localhost>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello, " + id + ".\r\n";
}

// Account `a` of the Dovecot fixture listening on `port`.
inline std::unique_ptr<core::Account> fixtureAccount(int a, int port) {
    auto account = std::make_unique<core::Account>();
    account->login = core::fromUtf8("user" + std::to_string(a));
    account->domain = u"localhost";
    account->password = u"secret";
    account->imapHost = u"localhost";
    account->imapPort = port;
    return account;
}

// Writes `state` as the state file of `programDir`, through the program's own save.
inline void saveState(const QString& programDir, core::SharedState& state,
                      platform::DataProtection& protection) {
    const std::filesystem::path file =
        QDir(programDir).filePath(QLatin1String(core::kStateFileName)).toStdString();
    const core::SaveResult saved = core::saveStateFile(state, file, protection);
    if (saved.status != core::SaveResult::Status::Saved)
        throw std::runtime_error("state file not written: " + core::toUtf8(saved.error));
}

// Makes `programDir` with a copy of the notifier and its settings: the time servers given, the
// directory server refused at once on loopback. Returns the copy's path.
inline QString prepareProgramFolder(const QString& executable, const QString& programDir,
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

// Seconds between 1900 (NTP) and 1970 (Unix).
inline constexpr std::uint64_t kNtpToUnix = 2208988800ULL;

// A UDP socket on 127.0.0.1. Silent unless `answer` is set: then every request gets a valid
// server answer with the current time at once.
class LoopbackTimeServer {
public:
    explicit LoopbackTimeServer(bool answer) : answer_(answer) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(address.sin_port);
        if (answer_)
            thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackTimeServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    LoopbackTimeServer(const LoopbackTimeServer&) = delete;
    LoopbackTimeServer& operator=(const LoopbackTimeServer&) = delete;

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            std::array<std::uint8_t, 512> request{};
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = ::recvfrom(fd_, request.data(), request.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &size);
            if (got < 48)
                continue;
            ++requests_;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto seconds = static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::seconds>(now).count() + kNtpToUnix);
            std::array<std::uint8_t, 48> answer{};
            answer[0] = (0 << 6) | (4 << 3) | 4; // no leap warning, version 4, server
            answer[1] = 2;                       // stratum
            for (std::size_t i = 0; i < 8; ++i)  // originate := the request's transmit time
                answer[24 + i] = request[40 + i];
            for (std::size_t i = 0; i < 4; ++i)
                answer[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
            ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     size);
        }
    }

    bool answer_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

} // namespace qm::bench
